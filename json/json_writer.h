// The JSON face of a scan: the listener that writes every fact of one file as one JSON object
// (json/quarvel-json.schema.json describes it), and the lines of JSON Lines built on it.
//
// An object's members, in this order:
//   path [path_bytes], version [version_bytes], screen {..., color_table},
//   extensions [{offset, code, data_bytes, kind, ...what it says}],
//   images [{offset, left, top, width, height, interlaced, local_color_table, bits_per_pixel,
//            color_table, lzw_min_code_size, data_bytes, possible_bytes, control, lzw}],
//   unexpected [{bytes, before}], warnings [...], findings [...], animation, playback,
//   complete, cost, terminator, bytes, status [, read_error] [, verdict]
// `color_table` only with `colors`, `lzw` only with `verify`, `verdict` only with limits; with `summary` the arrays of
// images, extensions and unexpected bytes are counts, with totals beside them (image_data_bytes,
// possible_bytes, extension_data_bytes, unexpected_bytes), and the warnings and findings are
// the first `summary_first` of each (and the fatal message), with warning_count after the
// warnings and finding_counts, the count of each code, after the findings: a summary is a few
// hundred bytes for any file.
//
// Facts arrive in file order, images and extensions interleaved, while each goes to its own
// array. The extensions go straight into the output as each one ends, with what it says: a
// comment's text is escaped from the very bytes the scan read, so that the input is read once
// and no text waits anywhere, however many there are. The images, warnings and findings are
// kept on the side as compact records and written once the scan has ended; a side that grows
// past `side_limit` moves to a temporary file, so that a file of millions of blocks costs no
// more memory than a small one.
#pragma once

#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "gate/cost.h"
#include "gate/verdict.h"
#include "json/image_records.h"
#include "json/json_meaning.h"
#include "json/json_playback.h"
#include "json/json_text.h"
#include "json/spill_log.h"
#include "output/output_buffer.h"
#include "scan/blocks.h"
#include "scan/byte_source.h"
#include "scan/composed_scan.h"
#include "scan/facts.h"
#include "scan/listener.h"
#include "lzw/lzw_facts.h"
#include "lzw/lzw_listener.h"
#include "meaning/meaning.h"
#include "meaning/meaning_facts.h"
#include "scan/scan.h"
#include "scan/scan_state.h"

namespace quarvel {

// The warnings and findings a summary gives in full, the first in file order: enough to see what
// is wrong with a file, while a file of a million Graphic Controls made a summary of 151 MB.
inline constexpr std::uint64_t summary_first = 16;

struct json_options {
  bool colors = false;
  bool summary = false;
  // Each image's LZW codes checked (lzw/lzw_listener.h): its `lzw` member, and a finding for
  // each fault.
  bool verify = false;
  std::size_t side_limit = quarvel::side_limit;  // less, for a test that moves them
  // Bytes of a comment's or plain text's text written, at most; 0 for no limit.
  std::size_t text_limit = 4096;
  // The limits each file is held to, for its `verdict`; none without. Not a copy: the options
  // are copied for each file.
  const limits* gate = nullptr;
};

// An image's members from `interlaced` to `bits_per_pixel`, for each of 1 to 8 bits a pixel:
// entry 4 * (bits - 1) + 2 * interlaced + local_color_table.
inline constexpr auto image_flag_pieces = [] {
  std::array<text_piece<64>, 32> pieces{};
  for (unsigned entry = 0; entry < pieces.size(); ++entry) {
    pieces[entry].add((entry & 2) != 0 ? ",\"interlaced\":true" : ",\"interlaced\":false");
    pieces[entry].add((entry & 1) != 0 ? ",\"local_color_table\":true"
                                       : ",\"local_color_table\":false");
    pieces[entry].add(",\"bits_per_pixel\":");
    pieces[entry].add_number(entry / 4 + 1);
  }
  return pieces;
}();

// `before`, each value of a byte, then `after`: an entry for each value.
constexpr std::array<text_piece<32>, 256> byte_pieces(std::string_view before,
                                                      std::string_view after) {
  std::array<text_piece<32>, 256> pieces{};
  for (unsigned value = 0; value < pieces.size(); ++value) {
    pieces[value].add(before);
    pieces[value].add_number(value);
    pieces[value].add(after);
  }
  return pieces;
}

// `,"lzw_min_code_size":` and each value of the byte.
inline constexpr auto code_size_pieces = byte_pieces(",\"lzw_min_code_size\":", "");

// What stands between an extension's offset and its data bytes, for each function code.
inline constexpr auto extension_code_pieces = byte_pieces(",\"code\":", ",\"data_bytes\":");

struct json_listener : listener_base {
  // `input`, when given, is the scan's: memory for the records kept aside that cannot be had
  // ends it (see json_side) rather than the scan by std::bad_alloc.
  json_listener(output_buffer& out, std::string_view path, const json_options& options,
                byte_source* input = nullptr);

  void header(const header_info& header);
  void color_table(const color_table_info& table);

  // An image's figures wait for its data, and its record then waits for the scan's end: packed
  // at once into the words that tell a layout from the last one's.
  void image(const image_info& image) {
    if (screen_open_) close_screen();
    ++images_;
    open_offset_ = image.offset;
    open_geometry_ = image_geometry(image.left, image.top, image.width, image.height);
    open_form_ = image_form(image.bits_per_pixel, image.interlaced, image.local_color_table);
    open_held_ = image.held;
    if (options_.summary) return;
    image_open_ = true;
  }

  void code_size(const code_size_info& code) {
    code_size_ = code.code_size;
    code_size_seen_ = code.held;  // past the end of the input it is none
  }

  // Kept for the image's close, which comes next; only under `lzw_checking`.
  void lzw(const lzw_info& lzw);

  void image_data(const image_data_info& data) {
    image_data_bytes_ += data.data_bytes;
    // Of a descriptor that the input cuts short there is no estimate, only 0xFF bytes.
    if (open_held_ == image_descriptor_size) possible_bytes_ += data.possible_bytes;
    if (!options_.summary) keep_image(data.data_bytes, data.possible_bytes);
  }

  void extension(const extension_info& extension) {
    if (screen_open_) close_screen();
    ++extensions_;
    code_ = extension.code;
    code_held_ = extension.held;
    extension_offset_ = extension.offset;
    // Not the whole struct: a clear of its 200 bytes at every block was a fifth of the walk.
    meaning_.control_given = false;
    meaning_.said = extension_said::nothing;
  }

  void extension_data(const extension_data_info& data) {
    extension_data_bytes_ += data.data_bytes;
    if (!options_.summary) put_extension(data.data_bytes);
  }

  // What the blocks say (meaning/meaning.h), from the meaning decoder in front of this listener.
  // An extension's come before its end, which writes them.
  void pixel_aspect(const pixel_aspect_info& aspect) { put_pixel_aspect(out_, aspect); }

  void image_control(const image_control_info& control) {
    image_control_ = control.fields;
    image_control_given_ = true;
  }

  void graphic_control(const graphic_control_info& control) {
    meaning_.control = control.fields;
    meaning_.control_given = control.complete;
  }

  // Their texts and identifiers are the decoder's, valid until the extension's end.
  void comment(const comment_info& comment) {
    meaning_.said = extension_said::comment;
    meaning_.text = comment.text;
  }
  void plain_text(const plain_text_info& text) {
    meaning_.said = extension_said::plain_text;
    meaning_.plain_text = text;
  }
  void application(const application_info& application) {
    meaning_.said = extension_said::application;
    meaning_.application = application;
  }

  void finding(const finding_info& finding) {
    const auto kind = static_cast<std::size_t>(finding.type);
    if (kind < finding_counts_.size()) ++finding_counts_[kind];
    if (options_.summary && ++findings_ > summary_first) return;
    keep_finding(finding);
  }
  void animation(const animation_info& animation) { animation_ = animation; }

  // The file as browsers play it (meaning/playback.h): each frame kept aside as the images are,
  // and all of it written after the animation.
  void played_frame(const played_frame_info& frame) {
    if (!options_.summary) frames_.keep(frame);
  }
  void playback(const playback_info& played) { playback_ = played; }

  void warning(const warning_info& warning);
  void fatal(const fatal_info& fatal);
  void end(const scan_end& end);

  // Bytes of the records kept aside so far, which `end` writes out: their JSON takes about 15
  // (an image) to 40 (a warning) times as many.
  std::uint64_t kept_bytes() const {
    return image_side_.spilled + image_side_.used + warning_side_.spilled + warning_side_.used +
           finding_side_.spilled + finding_side_.used + frames_.side.spilled + frames_.side.used;
  }

  // Images whose LZW check found a fault that loses pixels (lzw/lzw_facts.h, loses_pixels):
  // a file with one does not show whole. Those that every decoder shows whole are findings
  // alone.
  std::uint64_t lzw_faults() const { return lzw_faults_; }

  // What the file is judged on, which the gate stage in front fills just before `end`.
  gate_figures& figures() { return figures_; }
  // Refused by the run's limits; set by `end`. A file whose read failed is not judged.
  bool refused() const { return refused_; }

  // The scan's status as the console program gives it: 6 when a read failed. Set by `end`.
  exit_status status() const { return status_; }
  // False once records of a side's temporary file could not be read back, or the memory that
  // the words of a warning or finding take could not be had: the arrays stop short, and the
  // object has status 6 with `read_error` naming the temporary file, or the memory. Set by `end`.
  bool complete() const { return complete_; }
  // The errno value of that failure, 0 while complete.
  int side_error() const { return side_error_; }
  // What failed, for a line on standard error: the words before those of side_error(), which
  // come from a heap that may have none left, so they are the caller's to make.
  std::string_view failure_prefix() const {
    return words_failed_ ? "" : "a temporary file could not be read back: ";
  }

 private:
  void close_screen();
  std::uint32_t estimate_of_open_image() const;

  // An image's record (json/image_records.h), then its LZW check's and its colour table's.
  void keep_image(std::uint64_t data_bytes, std::uint64_t possible_bytes) {
    image_figures figures;
    figures.offset = open_offset_;
    figures.geometry = open_geometry_;
    figures.form = with_code_size(open_form_, code_size_seen_, code_size_);
    figures.data_bytes = data_bytes;
    figures.possible_bytes = possible_bytes;
    figures.control = image_control_given_ ? &image_control_ : nullptr;
    figures.lzw = lzw_open_;
    figures.colors = table_colors_;
    image_records_.keep(image_side_, figures);
    code_size_seen_ = false;
    image_control_given_ = false;
    if (lzw_open_) [[unlikely]] keep_lzw();
    if (table_colors_ != 0) [[unlikely]] keep_table();
    image_open_ = false;
  }

  void keep_lzw();
  void keep_table();
  void put_images();
  void put_image_lzw(const lzw_info& lzw);
  void put_extension(std::uint64_t data_bytes);
  void keep_warning(std::uint8_t tag, std::uint64_t value, std::int64_t place);
  void keep_finding(const finding_info& finding);
  void put_finding_counts();
  void put_unexpected_runs(std::uint64_t unreported_bytes);
  void put_warnings();
  void put_findings();
  // `finding`'s words into `words`; false, with `words_failed_` set, when their memory cannot
  // be had.
  bool words_of(const finding_info& finding, std::string& words);

  output_buffer& out_;
  std::string_view path_;
  json_options options_;
  // The images, the warnings with the fatal message (which also give the runs of unexpected
  // bytes), and the findings, as records apart from `out_` (see above).
  json_side image_side_;
  json_side warning_side_;
  json_side finding_side_;
  extension_meaning meaning_;  // of the extension being read
  // Of the image being read: its offset, and its layout packed (image_geometry, image_form).
  std::uint64_t open_offset_ = 0;
  std::uint64_t open_geometry_ = 0;
  std::uint64_t open_form_ = 1 << 16;
  std::uint8_t open_held_ = image_descriptor_size;  // of its descriptor's bytes, in the input
  control_info image_control_;  // of the image open, when given
  bool image_control_given_ = false;
  // The local colour table of the image open, kept with `colors`; 0 colours without one.
  std::array<unsigned char, 3 * 256> table_{};
  int table_colors_ = 0;
  std::size_t table_held_ = 0;  // of its bytes, those the input holds
  // Of the header: its bytes that the input holds, and where it ends with its global table.
  std::uint8_t header_held_ = screen_header_size;
  std::uint64_t header_end_ = 0;
  bool code_held_ = true;  // of the extension open
  animation_info animation_;
  image_record_writer image_records_;  // of the images kept, each against the one before
  bool header_seen_ = false;
  bool screen_open_ = false;
  bool image_open_ = false;
  bool extension_put_ = false;  // one at least: the next one comes after a ','
  bool complete_ = true;
  // No memory for the words of a warning or finding; after `end`, only when no temporary
  // file failed too.
  bool words_failed_ = false;
  int side_error_ = 0;
  exit_status status_ = exit_ok;
  std::uint8_t code_ = 0;
  std::uint8_t code_size_ = 0;  // of the open image, once seen
  bool code_size_seen_ = false;
  std::uint64_t extension_offset_ = 0;
  std::uint64_t images_ = 0;
  std::uint64_t extensions_ = 0;
  std::uint64_t image_data_bytes_ = 0;
  std::uint64_t possible_bytes_ = 0;
  std::uint64_t extension_data_bytes_ = 0;
  std::uint64_t unexpected_runs_ = 0;
  std::uint64_t unexpected_bytes_ = 0;
  std::uint64_t warnings_ = 0;  // but the fatal message
  bool fatal_told_ = false;  // the fatal message came, which a summary always keeps
  std::uint64_t findings_ = 0;  // with `summary`: kept only up to summary_first
  // By kind, one count each: a new kind of finding takes its row in the table alone.
  std::array<std::uint64_t, finding_type_count> finding_counts_{};
  gate_figures figures_;
  bool refused_ = false;
  lzw_info lzw_;  // of the open image, when `lzw_open_`
  bool lzw_open_ = false;
  std::uint64_t lzw_faults_ = 0;
  std::uint64_t lzw_checked_ = 0;  // images whose check came: every image's, for `complete`
  played_frame_records frames_;
  playback_info playback_;
};

// Scans `in` and writes the object of the file named `path` and "\n" to `out`; returns the
// object's status: the scan's, or exit_read_failed when a read of the file, or of a temporary
// file of the object, failed.
exit_status write_json_line(byte_source& in, std::string_view path, const json_options& options,
                            output_buffer& out);

// The same, the one path from a scan to its line for the program's jobs, the library and the
// fuzz target: the scan goes through the meaning decoder to the listener that `around(listener)`
// makes of the JSON listener, one that passes every fact on to it and does something of its own
// with a few (the jobs' spill, the library's result). With `options.verify` each image's LZW
// check comes first (lzw/lzw_listener.h).
template <typename Around>
exit_status write_json_line(byte_source& in, std::string_view path, const json_options& options,
                            output_buffer& out, Around&& around) {
  json_listener listener(out, path, options, &in);
  decltype(auto) outer = around(listener);
  gate_stage<std::remove_reference_t<decltype(outer)>> gate(outer, listener.figures(),
                                                              options.verify);
  run_composed_scan(in, gate,
                    {.meaning = true,
                     .verify = options.verify,
                     .text_limit = options.text_limit,
                     .texts_wanted = !options.summary});
  put(out, "\n");
  return listener.status();
}

// The object of a file that could not be opened, with the system's words for `error` (an
// errno value), and "\n".
void write_json_error_line(std::string_view path, int error, output_buffer& out);

// The same with words of the caller's own, for what has no errno value.
void write_json_error_line(std::string_view path, std::string_view words, output_buffer& out);

}  // namespace quarvel
