#include "json/json_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "words/findings.h"
#include "json/json_gate.h"
#include "json/json_text.h"
#include "lzw/lzw_finding.h"
#include "words/system_words.h"
#include "words/message_words.h"
#include "meaning/meaning.h"
#include "scan/scan.h"

namespace quarvel {

namespace {

void put_member_number_or_null(output_buffer& out, std::string_view key, std::uint64_t value,
                               bool held) {
  if (held) {
    put_number_member(out, key, value);
  } else {
    put(out, key);
    put(out, "null");
  }
}

// The entries of a table whose first `held` bytes the input holds: those entries alone, the
// last one cut short with null for each component it lacks.
void put_color_array(output_buffer& out, const unsigned char* entries, int colors,
                     std::size_t held) {
  held = std::min(held, 3 * static_cast<std::size_t>(colors));
  put(out, ",\"color_table\":[");
  for (std::size_t entry = 0; 3 * entry < held; ++entry) {
    char* at = reserve(out, 3 * number_room + 6);
    if (entry != 0) *at++ = ',';
    *at++ = '[';
    for (std::size_t component = 3 * entry; component < 3 * entry + 3; ++component) {
      if (component != 3 * entry) *at++ = ',';
      at = component < held ? write_uint(at, entries[component]) : write_text(at, "null");
    }
    *at++ = ']';
    commit(out, at);
  }
  put(out, "]");
}

// The members from "left" to "bits_per_pixel" of an image whose descriptor the input cuts
// short after `held` of its 9 bytes: null for each field whose bytes it lacks.
char* write_cut_layout(char* at, unsigned held, std::uint64_t left, std::uint64_t top,
                       std::uint64_t width, std::uint64_t height) {
  const std::pair<std::string_view, std::uint64_t> fields[] = {
      {",\"left\":", left}, {",\"top\":", top}, {",\"width\":", width}, {",\"height\":", height}};
  unsigned end = 2;
  for (const auto& [key, value] : fields) {
    at = write_text(at, key);
    at = held >= end ? write_uint(at, value) : write_text(at, "null");
    end += 2;
  }
  return write_text(at, ",\"interlaced\":null,\"local_color_table\":null,\"bits_per_pixel\":null");
}

}  // namespace

json_listener::json_listener(output_buffer& out, std::string_view path, const json_options& options,
                             byte_source* input)
    : out_(out), path_(path), options_(options) {
  image_side_.limit = warning_side_.limit = finding_side_.limit = options.side_limit;
  image_side_.input = warning_side_.input = finding_side_.input = input;
  frames_.side.limit = std::min(options.side_limit, frame_side_limit);
  frames_.side.input = input;
  put(out_, "{");
  put_text_member(out_, "path", path_);
}

void json_listener::header(const header_info& header) {
  header_seen_ = true;
  put(out_, ",");
  put_text_member(out_, "version", header.version);
  // A field the input lacks, which reads 0xFF bytes, is null: the width at 6 and 7, the
  // height at 8 and 9, the flags at 10 and what they give, the background at 11.
  header_held_ = header.held;
  const bool flags = header.held > 10;
  put_member_number_or_null(out_, ",\"screen\":{\"width\":", header.width, header.held > 7);
  put_member_number_or_null(out_, ",\"height\":", header.height, header.held > 9);
  put(out_, !flags                      ? ",\"global_color_table\":null"
            : header.global_color_table ? ",\"global_color_table\":true"
                                        : ",\"global_color_table\":false");
  put_member_number_or_null(
      out_, ",\"color_resolution\":", static_cast<unsigned>(header.color_resolution), flags);
  put_member_number_or_null(out_, ",\"background\":", header.background, header.held > 11);
  put_member_number_or_null(
      out_, ",\"bits_per_pixel\":", static_cast<unsigned>(header.bits_per_pixel), flags);
  put_member_number_or_null(out_, ",\"colors\":", static_cast<unsigned>(header.colors), flags);
  // A file that ends before its header and global table do is cut short, though the report
  // reads the rest as 0xFF bytes and goes on to its end with status 0.
  header_end_ = screen_header_size +
                (flags && header.global_color_table ? 3 * std::uint64_t(header.colors) : 0);
  screen_open_ = true;
}

void json_listener::color_table(const color_table_info& table) {
  if (!options_.colors) return;
  // The global table belongs to the screen, which is still open; a local one to its image,
  // which waits for its data.
  // A table that flags past the end of the input declare is no table of the file.
  if (table.type == table_type::global) {
    if (header_held_ > 10) put_color_array(out_, table.entries, table.colors, table.held);
  } else if (image_open_ && open_held_ == image_descriptor_size) {
    table_colors_ = std::clamp(table.colors, 0, 256);
    table_held_ = std::min(table.held, 3 * static_cast<std::size_t>(table_colors_));
    std::memcpy(table_.data(), table.entries, table_held_);
  }
}

void json_listener::lzw(const lzw_info& lzw) {
  lzw_ = lzw;
  lzw_open_ = !options_.summary;
  ++lzw_checked_;
  if (lzw.sound) return;
  if (loses_pixels(lzw.fault)) ++lzw_faults_;
  finding(lzw_finding(lzw));
}

void json_listener::keep_lzw() {
  lzw_open_ = false;
  keep_lzw_record(image_side_, lzw_);
}

void json_listener::keep_table() {
  keep_table_records(image_side_, table_.data(), table_colors_);
  table_colors_ = 0;
}

void json_listener::put_image_lzw(const lzw_info& lzw) {
  put_number_member(out_, ",\"lzw\":{\"pixels\":", lzw.pixels);
  put_number_member(out_, ",\"image_pixels\":", lzw.image_pixels);
  put_number_member(out_, ",\"codes\":", lzw.codes);
  put_number_member(out_, ",\"clear_codes\":", lzw.clear_codes);
  put(out_, lzw.end_code ? ",\"end_code\":true" : ",\"end_code\":false");
  put_number_member(out_, ",\"bytes_after_end\":", lzw.bytes_after_end);
  if (lzw.largest_index < 0) {
    put(out_, ",\"largest_index\":null");
  } else {
    put_number_member(out_, ",\"largest_index\":", static_cast<unsigned>(lzw.largest_index));
  }
  if (lzw.sound) {
    put(out_, ",\"first_fault\":null}");
    return;
  }
  put(out_, ",\"first_fault\":{\"kind\":\"");
  put(out_, lzw_fault_code(lzw.fault));
  put_number_member(out_, "\",\"offset\":", lzw.fault_offset);
  put_number_member(out_, ",\"bit\":", static_cast<unsigned>(lzw.fault_bit));
  if (lzw.fault_code < 0) {
    put(out_, ",\"code\":null}}");
  } else {
    put_number_member(out_, ",\"code\":", static_cast<unsigned>(lzw.fault_code));
    put(out_, "}}");
  }
}

// The extensions array is opened along with the brace, and end() closes it; a summary has no such
// array.
void json_listener::close_screen() {
  screen_open_ = false;
  put(out_, options_.summary ? "}" : "},\"extensions\":[");
}

namespace {

// A warning's record: its kind (a fatal message's kind plus `fatal_tag`), its value, and its
// place folded to unsigned (0, -1, 1, -2, ... as 0, 1, 2, 3, ...).
constexpr std::uint8_t fatal_tag = 16;

// `,"kind":"..."` for each function code: one copy of a size known at compile time.
constexpr auto extension_kind_pieces = [] {
  std::array<text_piece<32>, 256> pieces{};
  for (unsigned code = 0; code < pieces.size(); ++code) {
    pieces[code].add(",\"kind\":\"");
    pieces[code].add(extension_kind(static_cast<std::uint8_t>(code)));
    pieces[code].add("\"");
  }
  return pieces;
}();

std::uint64_t folded(std::int64_t place) {
  // Adding 1 before the sign is turned keeps the least int64 in range. -3 becomes 2, then 2 << 1 |
  // 1 = 5, and unfolded(5) gives -2 - 1 = -3.
  return place >= 0 ? static_cast<std::uint64_t>(place) << 1
                    : (static_cast<std::uint64_t>(-(place + 1)) << 1) | 1;
}

std::int64_t unfolded(std::uint64_t place) {
  return (place & 1) != 0 ? -static_cast<std::int64_t>(place >> 1) - 1
                          : static_cast<std::int64_t>(place >> 1);
}

}  // namespace

// put_unexpected_runs() and put_warnings() both read these records, and take all three fields even
// where they use fewer, to stay at a record's start.
void json_listener::keep_warning(std::uint8_t tag, std::uint64_t value, std::int64_t place) {
  unsigned char* at = record_room(warning_side_);
  *at++ = tag;
  at = write_varint(at, value);
  commit_record(warning_side_, write_varint(at, folded(place)));
}

void json_listener::warning(const warning_info& warning) {
  if (warning.type == warning_type::unexpected_data) {
    ++unexpected_runs_;
    unexpected_bytes_ += warning.value;
  }
  if (options_.summary && ++warnings_ > summary_first) return;
  keep_warning(static_cast<std::uint8_t>(warning.type), warning.value, warning.place);
}

void json_listener::put_extension(std::uint64_t data_bytes) {
  constexpr std::string_view offset_key = "{\"offset\":";
  const std::uint8_t code = code_;
  char* at = reserve(out_, 1 + offset_key.size() + number_room +
                               extension_code_pieces[0].text.size() + number_room +
                               extension_kind_pieces[0].text.size() + control_room);
  if (extension_put_) *at++ = ',';
  extension_put_ = true;
  at = write_uint(write_text(at, offset_key), extension_offset_);
  if (code_held_) [[likely]] {
    at = write_uint(write_piece(at, extension_code_pieces[code]), data_bytes);
    at = write_piece(at, extension_kind_pieces[code]);
  } else {  // the input ends after the '!': its code, and so its kind, is none of the file's
    at = write_uint(write_text(at, ",\"code\":null,\"data_bytes\":"), data_bytes);
    at = write_text(at, ",\"kind\":null");
  }
  // A graphic control's own fields; a plain text takes none (the image after it does).
  if (code == graphic_control_code) {
    at = write_control(at, meaning_.control_given ? &meaning_.control : nullptr);
  }
  commit(out_, at);
  switch (meaning_.said) {
    case extension_said::comment:
      put_text_members(out_, meaning_.text);
      break;
    case extension_said::plain_text:
      put_plain_text(out_, meaning_.plain_text);
      break;
    case extension_said::application:
      put_application(out_, meaning_.application);
      break;
    case extension_said::nothing:
      break;
  }
  put(out_, "}");
}

void json_listener::put_images() {
  constexpr std::string_view offset_key = "{\"offset\":";
  constexpr std::string_view left_key = ",\"left\":";
  constexpr std::string_view top_key = ",\"top\":";
  constexpr std::string_view width_key = ",\"width\":";
  constexpr std::string_view height_key = ",\"height\":";
  constexpr std::string_view interlaced_key = ",\"interlaced\":";
  constexpr std::string_view local_key = ",\"local_color_table\":";
  constexpr std::string_view bits_key = ",\"bits_per_pixel\":";
  constexpr std::size_t flags_room =
      interlaced_key.size() + local_key.size() + bits_key.size() + 10 + number_room;
  static_assert(flags_room >= image_flag_pieces[0].text.size());
  constexpr std::size_t layout_room = left_key.size() + top_key.size() + width_key.size() +
                                      height_key.size() + 4 * number_room + flags_room +
                                      code_size_pieces[0].text.size();
  constexpr std::string_view data_key = ",\"data_bytes\":";
  constexpr std::string_view possible_key = ",\"possible_bytes\":";
  constexpr std::size_t room = 1 + offset_key.size() + number_room + layout_room +
                               data_key.size() + possible_key.size() + 2 * number_room +
                               control_room + 1;
  side_reader records(image_side_);
  // The JSON of the last image's layout (from `,"left":` to its code size), when it had no
  // colour table, and of the last control written, for the images that repeat them: copied
  // whole, of a size known at compile time, of which `layout_size` and `control_size` count.
  std::array<char, layout_room> layout_text{};
  std::size_t layout_size = 0;
  std::array<char, control_room> control_text{};
  std::size_t control_size = 0;
  image_record_reader reader;
  image_record image;
  for (bool first = true; !records.at_end(); first = false) {
    reader.read(records, image);
    const std::uint64_t offset = image.offset;
    const std::uint8_t flags = image.flags;
    const bool same_layout = (flags & image_same_layout_bit) != 0;
    bool possible_known = true;  // not of a descriptor cut short
    // Of a layout of its own alone.
    const std::uint64_t left = image.left;
    const std::uint64_t top = image.top;
    const std::uint64_t width = image.width;
    const std::uint64_t height = image.height;
    const unsigned bits = image.bits;
    const std::uint8_t code_size = image.code_size;
    const std::uint64_t data_bytes = image.data_bytes;
    const std::uint64_t possible_bytes = image.possible_bytes;
    const bool given = (flags & image_control_bit) != 0;
    const bool same_control = (flags & image_same_control_bit) != 0;
    const control_info& control = image.control;
    const int colors = image.colors;
    // Into the member, not a local: a fresh lzw_info an image, cleared for nothing, was a third
    // of this loop.
    if ((flags & image_lzw_bit) != 0) [[unlikely]] {
      // Each record of an image is read whole before any of it is written: a temporary file
      // that fails between two of them stops the array before the image.
      if (records.at_end()) break;
      read_lzw_record(records, lzw_);
    }
    if (!read_table_records(records, colors, table_.data())) break;

    char* at = reserve(out_, room);
    if (!first) *at++ = ',';
    at = write_uint(write_text(at, offset_key), offset);
    if (same_layout) {
      std::memcpy(at, layout_text.data(), layout_text.size());
      at += layout_size;
    } else {
      char* const layout = at;
      const bool interlaced = (flags & image_interlaced_bit) != 0;
      const bool local = (flags & image_local_table_bit) != 0;
      // An image without its code size is the last one, whose descriptor or table the end of
      // the input may cut short too (open_held_ and table_held_ are still its own); such a
      // record is never one of the same layout as the one before.
      const bool cut = (flags & image_code_size_bit) == 0;
      if (cut && open_held_ < image_descriptor_size) [[unlikely]] {
        at = write_cut_layout(at, open_held_, left, top, width, height);
        possible_known = false;
      } else {
        at = write_uint(write_text(at, left_key), left);
        at = write_uint(write_text(at, top_key), top);
        at = write_uint(write_text(at, width_key), width);
        at = write_uint(write_text(at, height_key), height);
        if (bits - 1 < 8) {
          at = write_piece(at, image_flag_pieces[4 * (bits - 1) + 2 * unsigned{interlaced} +
                                                 unsigned{local}]);
        } else {  // no descriptor gives this; kept for a listener fed by hand
          at = write_text(write_text(at, interlaced_key), interlaced ? "true" : "false");
          at = write_text(write_text(at, local_key), local ? "true" : "false");
          at = write_uint(write_text(at, bits_key), bits);
        }
      }
      if (colors != 0) [[unlikely]] {
        commit(out_, at);
        put_color_array(out_, table_.data(), colors,
                        cut ? table_held_ : 3 * static_cast<std::size_t>(colors));
        at = reserve(out_, room);
      }
      at = !cut ? write_piece(at, code_size_pieces[code_size])
                : write_text(at, ",\"lzw_min_code_size\":null");
      if (colors == 0) {
        layout_size = static_cast<std::size_t>(at - layout);
        std::memcpy(layout_text.data(), layout, layout_size);
      }
    }
    at = write_uint(write_text(at, data_key), data_bytes);
    at = possible_known ? write_uint(write_text(at, possible_key), possible_bytes)
                        : write_text(write_text(at, possible_key), "null");
    if (!given) {
      at = write_control(at, nullptr);
    } else if (same_control) {
      std::memcpy(at, control_text.data(), control_text.size());
      at += control_size;
    } else {
      char* const written = at;
      at = write_control(at, &control);
      control_size = static_cast<std::size_t>(at - written);
      std::memcpy(control_text.data(), written, control_size);
    }
    if ((flags & image_lzw_bit) != 0) [[unlikely]] {
      commit(out_, at);
      put_image_lzw(lzw_);
      at = reserve(out_, 1);
    }
    *at++ = '}';
    commit(out_, at);
  }
  complete_ = complete_ && !image_side_.failed;
}

void json_listener::keep_finding(const finding_info& finding) {
  unsigned char* at = record_room(finding_side_);
  *at++ = static_cast<std::uint8_t>(finding.type);
  at = write_varint(at, finding.offset);
  at = write_varint(at, finding.value);
  commit_record(finding_side_, write_varint(at, finding.other));
}

void json_listener::put_findings() {
  side_reader records(finding_side_);
  for (bool first = true; !records.at_end(); first = false) {
    finding_info finding;
    finding.type = static_cast<finding_type>(records.byte());
    finding.offset = records.varint();
    finding.value = records.varint();
    finding.other = records.varint();
    // The words before any of the finding is written: without their memory the array stops
    // short, on a whole finding.
    std::string words;
    if (!words_of(finding, words)) break;
    put_number_member(out_, first ? "{\"offset\":" : ",{\"offset\":", finding.offset);
    put(out_, ",\"code\":\"");
    put(out_, finding_code(finding.type));
    put(out_, "\",\"text\":");
    put_json_string(out_, words);
    put(out_, "}");
  }
  complete_ = complete_ && !finding_side_.failed && !words_failed_;
}

void json_listener::put_finding_counts() {
  put(out_, ",\"finding_counts\":{");
  bool first = true;
  for (std::size_t kind = 0; kind < finding_counts_.size(); ++kind) {
    if (finding_counts_[kind] == 0) continue;
    put(out_, first ? "\"" : ",\"");
    first = false;
    put(out_, finding_code(static_cast<finding_type>(kind)));
    put_number_member(out_, "\":", finding_counts_[kind]);
  }
  put(out_, "}");
}

void json_listener::put_unexpected_runs(std::uint64_t unreported_bytes) {
  side_reader records(warning_side_);
  bool first = true;
  const auto put_run = [&](std::uint64_t bytes, std::int64_t place) {
    if (!first) put(out_, ",");
    first = false;
    put_number_member(out_, "{\"bytes\":", bytes);
    if (place > 0) {
      put_number_member(out_, ",\"before\":", static_cast<std::uint64_t>(place));
      put(out_, "}");
    } else {
      put(out_,
          place == unexpected_before_terminator ? ",\"before\":\"terminator\"}" : ",\"before\":\"end\"}");
    }
  };
  while (!records.at_end()) {
    const std::uint8_t tag = records.byte();
    const std::uint64_t value = records.varint();
    const std::int64_t place = unfolded(records.varint());
    if (tag == static_cast<std::uint8_t>(warning_type::unexpected_data)) put_run(value, place);
  }
  // Stray bytes after the last place the report names, in a file without a terminator: they
  // lie before the end and no warning tells them.
  if (unreported_bytes != 0) put_run(unreported_bytes, unexpected_after_terminator);
}

void json_listener::put_warnings() {
  side_reader records(warning_side_);
  message_words words;
  for (bool first = true; !records.at_end(); first = false) {
    const std::uint8_t tag = records.byte();
    warning_info warning;
    warning.value = records.varint();
    warning.place = unfolded(records.varint());
    // The words first: without their memory the array stops short, on a whole warning.
    std::string_view text;
    try {
      if (tag >= fatal_tag) {
        text = words.of(static_cast<fatal_type>(tag - fatal_tag));
      } else {
        warning.type = static_cast<warning_type>(tag);
        text = words.of(warning);
      }
    } catch (const std::bad_alloc&) {
      words_failed_ = true;
      break;
    }
    if (!first) put(out_, ",");
    put_json_string(out_, text);
  }
  complete_ = complete_ && !warning_side_.failed && !words_failed_;
}

bool json_listener::words_of(const finding_info& finding, std::string& words) {
  try {
    words = finding_text(finding);
    return true;
  } catch (const std::bad_alloc&) {
    words_failed_ = true;
    return false;
  }
}

void json_listener::fatal(const fatal_info& fatal) {
  switch (fatal.type) {
    case fatal_type::eof_in_image_data:
      image_data_bytes_ += fatal.data_bytes;
      if (!options_.summary) keep_image(fatal.data_bytes, estimate_of_open_image());
      break;
    case fatal_type::eof_in_extension_data:
      extension_data_bytes_ += fatal.data_bytes;
      if (!options_.summary) put_extension(fatal.data_bytes);
      break;
    case fatal_type::not_gif:
    case fatal_type::eof_before_image_length:
    case fatal_type::eof_before_extension_length:
      break;
  }
  fatal_told_ = true;
  keep_warning(static_cast<std::uint8_t>(fatal_tag + static_cast<std::uint8_t>(fatal.type)), 0, 0);
}

std::uint32_t json_listener::estimate_of_open_image() const {
  // Unpacks what is held for the open image: two 16-bit fields from bits 32 and 48 of
  // `open_geometry_`, and a number from bit 16 up of `open_form_`. 0x014000C800000000 gives 0xC8 =
  // 200, then 0x140 = 320.
  return packed_size_estimate(static_cast<std::uint16_t>(open_geometry_ >> 32 & 0xFFFF),
                              static_cast<std::uint16_t>(open_geometry_ >> 48),
                              static_cast<int>(static_cast<unsigned>(open_form_ >> 16)));
}

void json_listener::end(const scan_end& end) {
  if (end.unreported_bytes != 0) {
    ++unexpected_runs_;
    unexpected_bytes_ += end.unreported_bytes;
  }
  if (!header_seen_) {
    put(out_, options_.summary ? ",\"version\":null,\"screen\":null"
                               : ",\"version\":null,\"screen\":null,\"extensions\":[");
  } else if (screen_open_) {
    close_screen();
  }
  if (image_open_) keep_image(0, estimate_of_open_image());  // a chain always ends in a fact
  if (options_.summary) {
    put_number_member(out_, ",\"images\":", images_);
    put_number_member(out_, ",\"image_data_bytes\":", image_data_bytes_);
    put_number_member(out_, ",\"possible_bytes\":", possible_bytes_);
    put_number_member(out_, ",\"extensions\":", extensions_);
    put_number_member(out_, ",\"extension_data_bytes\":", extension_data_bytes_);
    put_number_member(out_, ",\"unexpected\":", unexpected_runs_);
    put_number_member(out_, ",\"unexpected_bytes\":", unexpected_bytes_);
    put(out_, ",\"warnings\":[");
  } else {
    put(out_, "],\"images\":[");
    put_images();
    put(out_, "],\"unexpected\":[");
    put_unexpected_runs(end.unreported_bytes);
    put(out_, "],\"warnings\":[");
  }
  put_warnings();
  if (options_.summary) {
    put_number_member(out_, "],\"warning_count\":", warnings_ + (fatal_told_ ? 1 : 0));
    put(out_, ",\"findings\":[");
    put_findings();
    put(out_, "]");
    put_finding_counts();
  } else {
    put(out_, "],\"findings\":[");
    put_findings();
    put(out_, "]");
  }
  if (header_seen_) {
    put_animation(out_, animation_);
  } else {
    put(out_, ",\"animation\":null");
  }
  if (header_seen_) {
    put_playback(out_, playback_, options_.summary ? nullptr : &frames_);
    complete_ = complete_ && !frames_.side.failed;
  } else {
    put(out_, ",\"playback\":null");
  }
  // Whether every image's pictures are whole, which only the LZW check knows: an image cut
  // before its codes were read is not.
  if (!options_.verify) {
    put(out_, ",\"complete\":null");
  } else {
    put(out_, lzw_faults_ == 0 && lzw_checked_ == images_ ? ",\"complete\":true"
                                                          : ",\"complete\":false");
  }
  if (header_seen_) {
    put_cost(out_, figures_.cost);
  } else {
    put(out_, ",\"cost\":null");
  }
  put(out_, end.terminator_seen ? ",\"terminator\":true" : ",\"terminator\":false");
  put_number_member(out_, ",\"bytes\":", end.bytes);
  // Records of a temporary file that could not be read back are a failed read too, of a file
  // of this object's own: the arrays stop short, and the words say which file.
  side_error_ = image_side_.failed     ? image_side_.error
                : warning_side_.failed ? warning_side_.error
                : finding_side_.failed ? finding_side_.error
                : frames_.side.failed  ? frames_.side.error
                : words_failed_        ? ENOMEM
                                       : 0;
  // A temporary file that failed is named, whatever else did.
  words_failed_ = words_failed_ && !image_side_.failed && !warning_side_.failed &&
                  !finding_side_.failed && !frames_.side.failed;
  status_ = end.read_error != 0 || !complete_ ? exit_read_failed : end.status;
  if (status_ == exit_ok && header_seen_ && end.bytes < header_end_) {
    status_ = exit_eof_before_length;
  }
  put_number_member(out_, ",\"status\":", static_cast<unsigned>(status_));
  // The words from a buffer of their own, not the heap: memory may be what failed.
  char words[system_words_room];
  if (end.read_error != 0) {
    put(out_, ",\"read_error\":");
    put_json_string(out_, system_words(end.read_error, words));
  } else if (words_failed_) {
    put(out_, ",\"read_error\":");
    put_json_string(out_, system_words(ENOMEM, words));
  } else if (!complete_) {
    put(out_, ",\"read_error\":\"temporary file: ");
    put_json_string_body(out_, system_words(side_error_, words));
    put(out_, "\"");
  }
  // A file that could not be read to its end is neither accepted nor refused: the bytes that
  // never came might have held anything.
  if (options_.gate != nullptr) {
    if (status_ == exit_read_failed) {
      put(out_, ",\"verdict\":null");
    } else {
      refused_ = !put_verdict(out_, *options_.gate, figures_);
    }
  }
  put(out_, "}");
}

exit_status write_json_line(byte_source& in, std::string_view path, const json_options& options,
                            output_buffer& out) {
  return write_json_line(in, path, options, out, [](json_listener& listener) -> json_listener& {
    return listener;
  });
}

// A complete line for a file with no report, newline included; end() leaves the newline out. A
// path that is not UTF-8 brings its `path_bytes` here too.
void write_json_error_line(std::string_view path, std::string_view words, output_buffer& out) {
  put(out, "{");
  put_text_member(out, "path", path);
  put(out, ",\"error\":");
  put_json_string(out, words);
  put(out, "}\n");
}

void write_json_error_line(std::string_view path, int error, output_buffer& out) {
  // The string from system_words() lives until the call returns, so the view into it holds.
  write_json_error_line(path, std::string_view(system_words(error)), out);
}

}  // namespace quarvel
