// The JSON sink held to the console report of the same bytes: shared by the fuzz target and
// the tests (examples, corpus, robustness fixtures). The line must parse (testing/json_parse.h),
// and its facts must be the report's: the status, the screen, each image's figures, each
// extension's code and total, each run of unexpected bytes, the warnings word for word; each
// offset must point at its block's ',' or '!'. Where the report reads a field from bytes past
// the end of the file (as 0xFF), the JSON has null; a file that ends inside its header or global
// table, which the report passes with status 0, has status 3. The report is read here, in the
// tests, only to judge; no program reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scan_checks.h"
#include "testing/json_parse.h"
#include "json/json_writer.h"
#include "testing/meaning_checks.h"

namespace quarvel::checks {

struct json_outcome {
  exit_status status = exit_ok;
  std::string text;
};

inline json_outcome json_in_memory(std::span<const unsigned char> bytes, std::string_view path,
                                   const json_options& options = {}) {
  json_outcome outcome;
  output_buffer& out = testing::text_report(outcome.text);
  byte_source in = memory_source(bytes);
  outcome.status = write_json_line(in, path, options, out);
  flush(out);
  return outcome;
}

namespace detail {

// The number that follows `label` at or after `at` in `text`, white space before it passed
// over; `at` moves past it.
inline std::optional<std::uint64_t> number_after(std::string_view text, std::string_view label,
                                                 std::size_t& at) {
  const std::size_t found = text.find(label, at);
  if (found == std::string_view::npos) return std::nullopt;
  std::size_t next = found + label.size();
  while (next < text.size() && text[next] == ' ') ++next;
  if (next == text.size() || text[next] < '0' || text[next] > '9') return std::nullopt;
  std::uint64_t value = 0;
  for (; next < text.size() && text[next] >= '0' && text[next] <= '9'; ++next) {
    value = value * 10 + static_cast<std::uint64_t>(text[next] - '0');
  }
  at = next;
  return value;
}

inline std::vector<std::size_t> places_of(std::string_view text, std::string_view label) {
  std::vector<std::size_t> places;
  for (std::size_t at = text.find(label); at != std::string_view::npos;
       at = text.find(label, at + 1)) {
    places.push_back(at);
  }
  return places;
}

// The report's warnings and fatal message, each made one line as the JSON has them: from
// "? -- " to the end of its line and of each following line indented by five spaces.
inline std::vector<std::string> report_warnings(std::string_view text) {
  std::vector<std::string> warnings;
  for (const std::size_t place : places_of(text, "\n? -- ")) {
    std::size_t end = text.find('\n', place + 1);
    while (end != std::string_view::npos && text.substr(end + 1, 5) == "     ") {
      end = text.find('\n', end + 1);
    }
    // Made one line here on its own, not by the writer's code that the check is to judge.
    std::string words;
    bool space = false;
    for (const char c : text.substr(place + 6, end - place - 6)) {
      if (c == ' ' || c == '\n') {
        space = !words.empty();
        continue;
      }
      if (space) words += ' ';
      space = false;
      words += c;
    }
    warnings.push_back(words);
  }
  return warnings;
}

inline bool is_number(const testing::json_value* value, std::uint64_t expected) {
  return value != nullptr && value->exact && value->integer == expected;
}

inline bool is_bool(const testing::json_value* value, bool expected) {
  return value != nullptr && value->type == testing::json_value::kind::boolean &&
         value->truth == expected;
}

inline bool is_null(const testing::json_value* value) {
  return value != nullptr && value->type == testing::json_value::kind::null;
}

// `expected` when the file holds the field's bytes, else null.
inline bool is_number_held(const testing::json_value* value, std::uint64_t expected, bool held) {
  return held ? is_number(value, expected) : is_null(value);
}
inline bool is_bool_held(const testing::json_value* value, bool expected, bool held) {
  return held ? is_bool(value, expected) : is_null(value);
}

inline std::string check_screen(const testing::json_value& screen, std::string_view report,
                                std::size_t size) {
  std::size_t at = 0;
  const auto width = number_after(report, "\nScreen Width:", at);
  const auto height = number_after(report, "\tScreen Height:", at);
  const bool global = report.find("\nGlobal Color Map: Yes") != std::string_view::npos;
  const auto resolution = number_after(report, "\nColor res:", at);
  const auto background = number_after(report, "\tBackground index:", at);
  const auto bits = number_after(report, "\nBits per pixel:", at);
  const auto colors = number_after(report, "\t# colors:", at);
  if (!width || !height || !resolution || !background || !bits || !colors) {
    return "the report has no screen lines";
  }
  // Width at 6 and 7, height at 8 and 9, flags at 10, background at 11.
  const bool flags = size > 10;
  if (!is_number_held(screen.find("width"), *width, size > 7) ||
      !is_number_held(screen.find("height"), *height, size > 9) ||
      !is_bool_held(screen.find("global_color_table"), global, flags) ||
      !is_number_held(screen.find("color_resolution"), *resolution, flags) ||
      !is_number_held(screen.find("background"), *background, size > 11) ||
      !is_number_held(screen.find("bits_per_pixel"), *bits, flags) ||
      !is_number_held(screen.find("colors"), *colors, flags)) {
    return "the screen differs from the report's";
  }
  return "";
}

inline std::string check_images(const testing::json_value& images, std::string_view report,
                                std::span<const unsigned char> bytes) {
  const std::vector<std::size_t> places = places_of(report, "\nImage # ");
  if (images.items.size() != places.size()) return "another number of images than the report's";
  for (std::size_t i = 0; i < places.size(); ++i) {
    const testing::json_value& image = images.items[i];
    const std::size_t end = i + 1 < places.size() ? places[i + 1] : report.size();
    const std::string_view block = report.substr(places[i], end - places[i]);
    std::size_t at = 0;
    const auto number = number_after(block, "\nImage # ", at);
    const auto left = number_after(block, "\nImage Left:", at);
    const auto top = number_after(block, "\t\tImage Top:", at);
    const auto width = number_after(block, "\nImage Width:", at);
    const auto height = number_after(block, "\t\tImage Height:", at);
    if (!number || *number != i + 1 || !left || !top || !width || !height) {
      return "an image of the report without its figures";
    }
    const testing::json_value* offset = image.find("offset");
    if (offset == nullptr || !offset->exact || offset->integer >= bytes.size() ||
        bytes[static_cast<std::size_t>(offset->integer)] != ',') {
      return "an image's offset is not that of a ','";
    }
    // The descriptor's bytes after the ',' that the file holds: left, top, width, height,
    // flags; then the local table and the code size.
    const std::uint64_t after = offset->integer + 1;
    const auto held = [&](std::uint64_t field, std::uint64_t length) {
      return after + field + length <= bytes.size();
    };
    if (!is_number_held(image.find("left"), *left, held(0, 2)) ||
        !is_number_held(image.find("top"), *top, held(2, 2)) ||
        !is_number_held(image.find("width"), *width, held(4, 2)) ||
        !is_number_held(image.find("height"), *height, held(6, 2)) ||
        !is_bool_held(image.find("interlaced"), block.find("\nInterlaced: Yes") != block.npos,
                      held(8, 1)) ||
        !is_bool_held(image.find("local_color_table"),
                      block.find("\nLocal Color Map: Yes") != block.npos, held(8, 1))) {
      return "an image's descriptor differs from the report's";
    }
    std::uint64_t code_place = 9;
    if (held(8, 1) && (bytes[static_cast<std::size_t>(after + 8)] & 0x80) != 0) {
      code_place += 3 * (std::uint64_t{2} << (bytes[static_cast<std::size_t>(after + 8)] & 7));
    }
    std::size_t code_at = 0;
    if (const auto code = number_after(block, "\nLZW min code size (bits):", code_at)) {
      if (!is_number_held(image.find("lzw_min_code_size"), *code, held(code_place, 1))) {
        return "another code size";
      }
    }
    std::size_t total_at = 0;
    if (const auto total = number_after(block, "\nTotal bytes:", total_at)) {
      const auto possible = number_after(block, " out of possible", total_at);
      if (!is_number(image.find("data_bytes"), *total) ||
          !is_number_held(image.find("possible_bytes"), possible.value_or(UINT64_MAX),
                          held(0, 9))) {
        return "an image's totals differ from the report's";
      }
    } else if (i + 1 != places.size()) {
      return "an image without its total in the report that is not the last";
    }
  }
  return "";
}

inline std::string check_extensions(const testing::json_value& extensions, std::string_view report,
                                    std::span<const unsigned char> bytes) {
  const std::vector<std::size_t> places = places_of(report, "\nGIF extension seen, code :");
  if (extensions.items.size() != places.size()) {
    return "another number of extensions than the report's";
  }
  std::size_t total_at = 0;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const testing::json_value& extension = extensions.items[i];
    std::size_t at = places[i];
    const auto code = number_after(report, "\nGIF extension seen, code :", at);
    const testing::json_value* offset = extension.find("offset");
    const bool code_held = offset != nullptr && offset->integer + 1 < bytes.size();
    if (!is_number_held(extension.find("code"), code.value_or(UINT64_MAX), code_held)) {
      return "another code";
    }
    if (!code_held && !is_null(extension.find("kind"))) return "a kind of a code past the end";
    if (const auto total =
            number_after(report, "\nTotal number of bytes in extension:", total_at)) {
      if (!is_number(extension.find("data_bytes"), *total)) return "another extension total";
    } else if (i + 1 != places.size()) {
      return "an extension without its total in the report that is not the last";
    }
    if (offset == nullptr || !offset->exact || offset->integer >= bytes.size() ||
        bytes[static_cast<std::size_t>(offset->integer)] != '!') {
      return "an extension's offset is not that of a '!'";
    }
  }
  return "";
}

// Each reported run of unexpected bytes, in order; then at most one more before the end, which
// no warning of the report names: only where the walk never came to tell it, in a file without
// a terminator or one that a fatal condition stopped.
inline std::string check_unexpected(const testing::json_value& unexpected,
                                    const std::vector<std::string>& warnings, bool terminator,
                                    exit_status status) {
  std::size_t run = 0;
  for (const std::string& warning : warnings) {
    const std::size_t words = warning.find(" bytes of unexpected data found ");
    if (words == std::string::npos) continue;
    if (run == unexpected.items.size()) return "a run of unexpected bytes missing";
    const testing::json_value& entry = unexpected.items[run++];
    std::size_t at = 0;
    if (!is_number(entry.find("bytes"), number_after(warning, "", at).value_or(0))) {
      return "another count of unexpected bytes";
    }
    const testing::json_value* before = entry.find("before");
    if (before == nullptr) return "a run of unexpected bytes without its place";
    std::size_t image_at = 0;
    if (const auto image = number_after(warning, "before image", image_at)) {
      if (!is_number(before, *image)) return "unexpected bytes before another image";
    } else if (before->text !=
               (warning.find(" before GIF") != std::string::npos ? "terminator" : "end")) {
      return "unexpected bytes at another place";
    }
  }
  if (run == unexpected.items.size()) return "";
  const testing::json_value* before = unexpected.items[run].find("before");
  if (run + 1 != unexpected.items.size() || (terminator && status == exit_ok) ||
      before == nullptr || before->text != "end") {
    return "a run of unexpected bytes that the report does not have";
  }
  return "";
}

// The status quarvel-json gives `bytes`, whose report has `status`: 3 where the file ends inside
// its header or global colour table, which the report reads on past the end (as 0xFF bytes).
inline std::uint64_t json_status(std::span<const unsigned char> bytes, exit_status status) {
  if (status != exit_ok) return static_cast<std::uint64_t>(status);
  std::uint64_t header_end = 13;
  if (bytes.size() > 10 && (bytes[10] & 0x80) != 0) header_end += 3 * (2u << (bytes[10] & 7));
  return bytes.size() < header_end ? exit_eof_before_length : exit_ok;
}

}  // namespace detail

// Empty when the JSON line `line` of `bytes` keeps to the report `report` of the same bytes,
// else what does not.
inline std::string json_disagreement(std::span<const unsigned char> bytes,
                                     const scan_outcome& report, std::string_view line) {
  using testing::json_value;
  if (!line.ends_with('\n') || line.find('\n') != line.size() - 1) return "not one line";
  std::string error;
  const std::optional<json_value> parsed = testing::parse_json(line, error);
  if (!parsed) return "not JSON: " + error;
  const json_value& object = *parsed;
  if (object.type != json_value::kind::object) return "not an object";
  if (!detail::is_number(object.find("status"), detail::json_status(bytes, report.status))) {
    return "another status than the report's";
  }
  if (!detail::is_number(object.find("bytes"), report.consumed)) return "another count of bytes";
  const json_value* terminator = object.find("terminator");
  const json_value* images = object.find("images");
  const json_value* extensions = object.find("extensions");
  const json_value* unexpected = object.find("unexpected");
  const json_value* warnings = object.find("warnings");
  const json_value* screen = object.find("screen");
  if (terminator == nullptr || images == nullptr || extensions == nullptr ||
      unexpected == nullptr || warnings == nullptr || screen == nullptr) {
    return "a key missing";
  }
  std::vector<std::string> words;
  for (const json_value& warning : warnings->items) words.push_back(warning.text);
  const std::vector<std::string> reported = detail::report_warnings(report.text);
  if (words != reported) return "other warnings than the report's";
  if (report.status == exit_not_gif) {
    if (screen->type != json_value::kind::null || !images->items.empty()) {
      return "a screen of no GIF";
    }
    return meaning_disagreement(bytes, object);
  }
  if (screen->type != json_value::kind::object) return "no screen";
  // The version as the report shows it: its bytes, exact, when they are not UTF-8.
  const std::size_t version_end = report.text.find("\nScreen Width:");
  if (!report.text.starts_with("\nVersion: ") || version_end == std::string::npos) {
    return "the report has no version line";
  }
  const std::string version = report.text.substr(10, version_end - 10);
  const json_value* version_text = object.find("version");
  if (const json_value* version_bytes = object.find("version_bytes")) {
    std::string held;
    for (const json_value& byte : version_bytes->items) {
      held += static_cast<char>(byte.integer);
    }
    if (held != version) return "version_bytes differ from the report's version";
  } else if (version_text == nullptr || version_text->text != version) {
    return "another version than the report's";
  }
  std::string breach = detail::check_screen(*screen, report.text, bytes.size());
  if (breach.empty()) breach = detail::check_images(*images, report.text, bytes);
  if (breach.empty()) breach = detail::check_extensions(*extensions, report.text, bytes);
  if (breach.empty())
    breach = detail::check_unexpected(*unexpected, reported, terminator->truth, report.status);
  // What the blocks say, against the bytes alone.
  if (breach.empty()) breach = meaning_disagreement(bytes, object);
  return breach;
}

// The JSON line of `bytes` made in memory and held to `report`, the hexadecimal report of the
// same bytes; empty when it keeps to it.
inline std::string json_breach(std::span<const unsigned char> bytes, const scan_outcome& report) {
  const json_outcome json = json_in_memory(bytes, "in memory");
  if (static_cast<std::uint64_t>(json.status) != detail::json_status(bytes, report.status)) {
    return "write_json_line returned another status";
  }
  return json_disagreement(bytes, report, json.text);
}

}  // namespace quarvel::checks
