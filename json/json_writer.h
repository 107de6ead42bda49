// The JSON face of a scan: the listener that writes every fact of one file as one JSON object
// (json/quarvel-json.schema.json describes it), and the lines of JSON Lines built on it.
//
// An object's members, in this order:
//   path [path_bytes], version [version_bytes], screen {..., color_table},
//   images [{offset, left, top, width, height, interlaced, local_color_table, bits_per_pixel,
//            color_table, lzw_min_code_size, data_bytes, possible_bytes}],
//   extensions [{offset, code, data_bytes}], unexpected [{bytes, before}], warnings [...],
//   terminator, bytes, status [, read_error]
// `color_table` only with `colors`; with `summary` the three arrays are counts, with totals
// beside them (image_data_bytes, possible_bytes, extension_data_bytes, unexpected_bytes).
//
// Facts arrive in file order, images and extensions interleaved, while each goes to its own
// array. The images go straight into the output as they come; the other arrays are gathered
// on the side and follow once the scan has ended. A side that grows past `side_limit` moves to
// a temporary file, so that a file of millions of blocks costs no more memory than a small one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "report/report.h"
#include "scan/blocks.h"
#include "scan/byte_source.h"
#include "scan/facts.h"
#include "scan/scan_state.h"

namespace quarvel {

struct json_options {
  bool colors = false;
  bool summary = false;
};

// Members gathered apart from the output: in a string, then in a temporary file once they pass
// `side_limit`. A write that fails (a full disk) latches `failed` in its report.
inline constexpr std::size_t side_limit = 1 << 20;

struct json_side {
  report out;
  std::string text;
  std::FILE* spill = nullptr;
  bool any = false;  // a member has been written: the next needs a ',' first

  json_side() { attach_text(out, text); }
  ~json_side();
  json_side(const json_side&) = delete;
  json_side& operator=(const json_side&) = delete;
};

// Moves `side` to a temporary file once its text has passed `side_limit`; where no temporary
// file can be made it stays in memory.
void settle(json_side& side);

// Starts the next member of `side`'s array: a ',' unless it is the first. Returns its report.
inline report& next_member(json_side& side) {
  if (side.any) put(side.out, ",");
  side.any = true;
  return side.out;
}

// Hands everything `side` holds, if there is one, to `out`; false when its temporary file
// failed.
bool copy_side(json_side* side, report& out);

struct json_listener {
  json_listener(report& out, std::string_view path, const json_options& options);

  void header(const header_facts& header);
  void color_table(const color_table_facts& table);

  void image(const image_facts& image) {
    if (screen_open_) close_screen();
    ++images_;
    possible_ = packed_size_estimate(image.width, image.height, image.bits_per_pixel);
    if (options_.summary) return;
    constexpr std::string_view offset_key = "{\"offset\":";
    constexpr std::string_view left_key = ",\"left\":";
    constexpr std::string_view top_key = ",\"top\":";
    constexpr std::string_view width_key = ",\"width\":";
    constexpr std::string_view height_key = ",\"height\":";
    constexpr std::string_view interlaced_key = ",\"interlaced\":";
    constexpr std::string_view local_key = ",\"local_color_table\":";
    constexpr std::string_view bits_key = ",\"bits_per_pixel\":";
    constexpr std::size_t room = 1 + offset_key.size() + left_key.size() + top_key.size() +
                                 width_key.size() + height_key.size() + interlaced_key.size() +
                                 local_key.size() + bits_key.size() + 6 * number_room + 10;
    char* at = reserve(out_, room);
    if (images_ != 1) *at++ = ',';
    at = write_number(write_text(at, offset_key), image.offset, 0);
    at = write_number(write_text(at, left_key), image.left, 0);
    at = write_number(write_text(at, top_key), image.top, 0);
    at = write_number(write_text(at, width_key), image.width, 0);
    at = write_number(write_text(at, height_key), image.height, 0);
    at = write_text(write_text(at, interlaced_key), image.interlaced ? "true" : "false");
    at = write_text(write_text(at, local_key), image.local_color_table ? "true" : "false");
    at = write_number(write_text(at, bits_key), static_cast<unsigned>(image.bits_per_pixel), 0);
    commit(out_, at);
    image_open_ = true;
  }

  void code_size(const code_size_facts& code) {
    if (options_.summary) return;
    constexpr std::string_view key = ",\"lzw_min_code_size\":";
    char* const room = reserve(out_, key.size() + number_room);
    commit(out_, write_number(write_text(room, key), code.code_size, 0));
  }

  void image_data(const image_data_facts& data) {
    image_data_bytes_ += data.data_bytes;
    possible_bytes_ += data.possible_bytes;
    if (!options_.summary) close_image(data.data_bytes, data.possible_bytes);
  }

  void extension(const extension_facts& extension) {
    ++extensions_;
    code_ = extension.code;
    extension_offset_ = extension.offset;
  }

  void extension_data(const extension_data_facts& data) {
    extension_data_bytes_ += data.data_bytes;
    if (!options_.summary) put_extension(data.data_bytes);
  }

  void stray_bytes(const stray_run&) {}
  void terminator(const terminator_facts&) { terminator_seen_ = true; }
  void warning(const warning_facts& warning);
  void fatal(const fatal_facts& fatal);
  void end(const scan_end& end);

  // The scan's status as the console program gives it: 6 when a read failed. Set by `end`.
  exit_status status() const { return status_; }
  // False once a side's temporary file could not be written: the object is incomplete.
  bool complete() const { return complete_; }

 private:
  void close_screen();
  void close_image(std::uint64_t data_bytes, std::uint32_t possible_bytes);
  void put_extension(std::uint64_t data_bytes);
  void put_unexpected(std::uint64_t bytes, std::int64_t place);
  void put_warning_words(std::string_view message);

  report& out_;
  std::string_view path_;
  json_options options_;
  json_side& side(std::size_t which);

  // Extensions, runs of unexpected bytes, warnings; apart from `out_` (see above). Each made
  // when its first member comes, on the heap: a report buffer is more than a thread's stack
  // should hold.
  std::unique_ptr<json_side> sides_[3];
  bool header_seen_ = false;
  bool screen_open_ = false;
  bool image_open_ = false;
  bool terminator_seen_ = false;
  bool complete_ = true;
  exit_status status_ = exit_ok;
  std::uint8_t code_ = 0;
  std::uint64_t extension_offset_ = 0;
  std::uint32_t possible_ = 0;  // of the image open, for a chain the end of the file cuts short
  std::uint64_t images_ = 0;
  std::uint64_t extensions_ = 0;
  std::uint64_t image_data_bytes_ = 0;
  std::uint64_t possible_bytes_ = 0;
  std::uint64_t extension_data_bytes_ = 0;
  std::uint64_t unexpected_runs_ = 0;
  std::uint64_t unexpected_bytes_ = 0;
};

// Scans `in` and writes the object of the file named `path` and "\n" to `out`; returns the
// scan's status, exit_read_failed when a read failed, or exit_report_not_written when a
// temporary file of the object could not be written (the line is then incomplete).
exit_status write_json_line(byte_source& in, std::string_view path, const json_options& options,
                            report& out);

// The object of a file that could not be opened, with the system's words for `error` (an
// errno value), and "\n".
void write_json_error_line(std::string_view path, int error, report& out);

// The same with words of the caller's own, for what has no errno value.
void write_json_error_line(std::string_view path, std::string_view words, report& out);

}  // namespace quarvel
