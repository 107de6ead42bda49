#include "json/json_writer.h"

#include <array>
#include <cstring>

#include "json/json_text.h"
#include "report/report_listener.h"

namespace quarvel {

namespace {

enum side_index : std::size_t { extensions_side, unexpected_side, warnings_side };

// A message in the report's words, made one line. The report writes it into a report of its
// own, one for each thread, so that the words can never drift from the console's.
template <typename Write>
std::string_view report_words(Write write) {
  thread_local std::string text;
  thread_local std::string line;
  thread_local std::unique_ptr<report> scratch = std::make_unique<report>();
  text.clear();
  scratch->used = 0;
  scratch->failed = false;
  attach_text(*scratch, text);
  write(*scratch);
  drain(*scratch);
  return one_line(text, line);
}

void put_member_number(report& out, std::string_view key, std::uint64_t value) {
  char* const room = reserve(out, key.size() + number_room);
  commit(out, write_number(write_text(room, key), value, 0));
}

void put_color_array(report& out, const color_table_facts& table) {
  put(out, ",\"color_table\":[");
  for (int entry = 0; entry < table.colors; ++entry) {
    const unsigned char* rgb = table.entries + 3 * entry;
    char* at = reserve(out, 3 * number_room + 6);
    if (entry != 0) *at++ = ',';
    *at++ = '[';
    at = write_number(at, rgb[0], 0);
    *at++ = ',';
    at = write_number(at, rgb[1], 0);
    *at++ = ',';
    at = write_number(at, rgb[2], 0);
    *at++ = ']';
    commit(out, at);
  }
  put(out, "]");
}

}  // namespace

json_side::~json_side() {
  if (spill != nullptr) std::fclose(spill);
}

void settle(json_side& side) {
  if (side.spill != nullptr || side.text.size() < side_limit) return;
  side.spill = std::tmpfile();
  if (side.spill == nullptr) return;
  attach_file(side.out, side.spill);
  side.out.failed = std::fwrite(side.text.data(), 1, side.text.size(), side.spill) != side.text.size();
  side.text.clear();
  side.text.shrink_to_fit();
}

bool copy_side(json_side* gathered, report& out) {
  if (gathered == nullptr) return true;
  json_side& side = *gathered;
  if (side.spill == nullptr) {
    drain(side.out);
    put(out, side.text);
    return true;
  }
  if (!flush(side.out)) return false;
  std::rewind(side.spill);
  std::array<char, 16 * 1024> chunk;
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), side.spill);
    put(out, std::string_view(chunk.data(), got));
    if (got < chunk.size()) return std::ferror(side.spill) == 0;
  }
}

json_listener::json_listener(report& out, std::string_view path, const json_options& options)
    : out_(out), path_(path), options_(options) {
  put(out_, "{");
  put_text_member(out_, "path", path_);
}

void json_listener::header(const header_facts& header) {
  header_seen_ = true;
  put(out_, ",");
  put_text_member(out_, "version", header.version);
  put_member_number(out_, ",\"screen\":{\"width\":", header.width);
  put_member_number(out_, ",\"height\":", header.height);
  put(out_, header.global_color_table ? ",\"global_color_table\":true"
                                      : ",\"global_color_table\":false");
  put_member_number(out_, ",\"color_resolution\":", static_cast<unsigned>(header.color_resolution));
  put_member_number(out_, ",\"background\":", header.background);
  put_member_number(out_, ",\"bits_per_pixel\":", static_cast<unsigned>(header.bits_per_pixel));
  put_member_number(out_, ",\"colors\":", static_cast<unsigned>(header.colors));
  screen_open_ = true;
}

void json_listener::color_table(const color_table_facts& table) {
  if (!options_.colors) return;
  // The global table belongs to the screen, which is still open; a local one to its image.
  if (table.kind == table_kind::global || (image_open_ && !options_.summary)) {
    put_color_array(out_, table);
  }
}

void json_listener::close_screen() {
  screen_open_ = false;
  put(out_, options_.summary ? "}" : "},\"images\":[");
}

void json_listener::close_image(std::uint64_t data_bytes, std::uint32_t possible_bytes) {
  constexpr std::string_view data_key = ",\"data_bytes\":";
  constexpr std::string_view possible_key = ",\"possible_bytes\":";
  char* at = reserve(out_, data_key.size() + possible_key.size() + 2 * number_room + 1);
  at = write_number(write_text(at, data_key), data_bytes, 0);
  at = write_number(write_text(at, possible_key), possible_bytes, 0);
  *at++ = '}';
  commit(out_, at);
  image_open_ = false;
}

json_side& json_listener::side(std::size_t which) {
  if (!sides_[which]) sides_[which] = std::make_unique<json_side>();
  return *sides_[which];
}

void json_listener::put_extension(std::uint64_t data_bytes) {
  json_side& side = this->side(extensions_side);
  report& out = next_member(side);
  constexpr std::string_view offset_key = "{\"offset\":";
  constexpr std::string_view code_key = ",\"code\":";
  constexpr std::string_view data_key = ",\"data_bytes\":";
  char* at = reserve(out, offset_key.size() + code_key.size() + data_key.size() +
                              3 * number_room + 1);
  at = write_number(write_text(at, offset_key), extension_offset_, 0);
  at = write_number(write_text(at, code_key), code_, 0);
  at = write_number(write_text(at, data_key), data_bytes, 0);
  *at++ = '}';
  commit(out, at);
  settle(side);
}

void json_listener::put_unexpected(std::uint64_t bytes, std::int64_t place) {
  ++unexpected_runs_;
  unexpected_bytes_ += bytes;
  if (options_.summary) return;
  json_side& side = this->side(unexpected_side);
  report& out = next_member(side);
  put_member_number(out, "{\"bytes\":", bytes);
  if (place > 0) {
    put_member_number(out, ",\"before\":", static_cast<std::uint64_t>(place));
    put(out, "}");
  } else {
    put(out, place == before_terminator ? ",\"before\":\"terminator\"}" : ",\"before\":\"end\"}");
  }
  settle(side);
}

void json_listener::put_warning_words(std::string_view message) {
  json_side& side = this->side(warnings_side);
  put_json_string(next_member(side), message);
  settle(side);
}

void json_listener::warning(const warning_facts& warning) {
  if (warning.kind == warning_kind::unexpected_data) put_unexpected(warning.value, warning.place);
  put_warning_words(report_words([&](report& out) { put_warning(out, warning); }));
}

void json_listener::fatal(const fatal_facts& fatal) {
  switch (fatal.kind) {
    case fatal_kind::eof_in_image_data:
      image_data_bytes_ += fatal.data_bytes;
      if (!options_.summary) close_image(fatal.data_bytes, possible_);
      break;
    case fatal_kind::eof_in_extension_data:
      extension_data_bytes_ += fatal.data_bytes;
      if (!options_.summary) put_extension(fatal.data_bytes);
      break;
    case fatal_kind::not_gif:
    case fatal_kind::eof_before_image_length:
    case fatal_kind::eof_before_extension_length:
      break;
  }
  put_warning_words(report_words([&](report& out) { put_fatal(out, fatal.kind); }));
}

void json_listener::end(const scan_end& end) {
  // Stray bytes after the last place the report names, in a file without a terminator: they
  // lie before the end and no warning tells them.
  if (end.unreported_bytes != 0) put_unexpected(end.unreported_bytes, after_terminator);
  if (!header_seen_) {
    put(out_, options_.summary ? ",\"version\":null,\"screen\":null"
                               : ",\"version\":null,\"screen\":null,\"images\":[");
  } else if (screen_open_) {
    close_screen();
  }
  if (image_open_) close_image(0, possible_);  // cannot happen: a chain always ends in a fact
  if (options_.summary) {
    put_member_number(out_, ",\"images\":", images_);
    put_member_number(out_, ",\"image_data_bytes\":", image_data_bytes_);
    put_member_number(out_, ",\"possible_bytes\":", possible_bytes_);
    put_member_number(out_, ",\"extensions\":", extensions_);
    put_member_number(out_, ",\"extension_data_bytes\":", extension_data_bytes_);
    put_member_number(out_, ",\"unexpected\":", unexpected_runs_);
    put_member_number(out_, ",\"unexpected_bytes\":", unexpected_bytes_);
    put(out_, ",\"warnings\":[");
  } else {
    put(out_, "],\"extensions\":[");
    complete_ = copy_side(sides_[extensions_side].get(), out_) && complete_;
    put(out_, "],\"unexpected\":[");
    complete_ = copy_side(sides_[unexpected_side].get(), out_) && complete_;
    put(out_, "],\"warnings\":[");
  }
  complete_ = copy_side(sides_[warnings_side].get(), out_) && complete_;
  put(out_, end.terminator_seen ? "],\"terminator\":true" : "],\"terminator\":false");
  put_member_number(out_, ",\"bytes\":", end.bytes);
  status_ = end.read_error != 0 ? exit_read_failed : end.status;
  put_member_number(out_, ",\"status\":", static_cast<unsigned>(status_));
  if (end.read_error != 0) {
    put(out_, ",\"read_error\":");
    put_json_string(out_, std::strerror(end.read_error));
  }
  put(out_, "}");
}

exit_status write_json_line(byte_source& in, std::string_view path, const json_options& options,
                            report& out) {
  json_listener listener(out, path, options);
  run_scan(in, listener);
  put(out, "\n");
  return listener.complete() ? listener.status() : exit_report_not_written;
}

void write_json_error_line(std::string_view path, std::string_view words, report& out) {
  put(out, "{");
  put_text_member(out, "path", path);
  put(out, ",\"error\":");
  put_json_string(out, words);
  put(out, "}\n");
}

void write_json_error_line(std::string_view path, int error, report& out) {
  write_json_error_line(path, std::string_view(std::strerror(error)), out);
}

}  // namespace quarvel
