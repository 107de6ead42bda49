// Small GIF streams built byte by byte for the tests, and a scan of them in memory.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/output_buffer.h"
#include "report/report_listener.h"
#include "scan/byte_source.h"
#include "scan/scan.h"
#include "scan/stop_search.h"

namespace quarvel {

// A variant of the stop search by its name, in the messages of tests run once for each.
inline void PrintTo(const stop_search_variant& variant, std::ostream* out) { *out << variant.name; }

}  // namespace quarvel

namespace quarvel::testing {

using gif_bytes = std::vector<unsigned char>;

inline void append(gif_bytes& gif, std::initializer_list<int> bytes) {
  for (const int byte : bytes) gif.push_back(static_cast<unsigned char>(byte));
}

inline void append_word(gif_bytes& gif, unsigned word) {
  append(gif, {static_cast<int>(word & 0xFF), static_cast<int>(word >> 8)});
}

inline void append_text(gif_bytes& gif, std::string_view text) {
  gif.insert(gif.end(), text.begin(), text.end());
}

// Text as printf makes it: the report's messages written out with the formats they are given
// in ("%5d", "%2x"), for an expectation that owes nothing to the report's own writers of numbers.
[[gnu::format(printf, 1, 2)]] inline std::string printf_text(const char* pattern, ...) {
  char text[256];
  std::va_list values;
  va_start(values, pattern);
  std::vsnprintf(text, sizeof text, pattern, values);
  va_end(values);
  return text;
}

// Signature and logical screen descriptor, no colour table.
inline gif_bytes screen(unsigned width, unsigned height, int flags, int background = 0,
                        int reserved = 0, std::string_view signature = "GIF87a") {
  gif_bytes gif(signature.begin(), signature.end());
  append_word(gif, width);
  append_word(gif, height);
  append(gif, {flags, background, reserved});
  return gif;
}

// `count` colour entries; entry i is (i, 255 - i, i * 7 mod 256).
inline void append_colors(gif_bytes& gif, int count) {
  for (int i = 0; i < count; ++i) append(gif, {i & 0xFF, (255 - i) & 0xFF, (i * 7) & 0xFF});
}

// A data sub-block chain of the given lengths (filler bytes 0xAA), closed by a 0 length byte.
inline void append_chain(gif_bytes& gif, std::initializer_list<int> lengths) {
  for (const int length : lengths) {
    gif.push_back(static_cast<unsigned char>(length));
    gif.insert(gif.end(), static_cast<std::size_t>(length), 0xAA);
  }
  gif.push_back(0);
}

// ',' and an image descriptor, without colour table, code size or data.
inline void append_image_descriptor(gif_bytes& gif, unsigned left, unsigned top, unsigned width,
                                    unsigned height, int flags) {
  append(gif, {','});
  append_word(gif, left);
  append_word(gif, top);
  append_word(gif, width);
  append_word(gif, height);
  append(gif, {flags});
}

// The complete small file: GIF87a, screen 2x2 with a black and white global table, one 2x2
// image with code size 2 and a 2-byte sub-block, then the terminator.
inline gif_bytes small_file() {
  gif_bytes gif = screen(2, 2, 0x80);
  append(gif, {0, 0, 0, 255, 255, 255});
  append_image_descriptor(gif, 0, 0, 2, 2, 0x00);
  append(gif, {2});
  append_chain(gif, {2});
  append(gif, {';'});
  return gif;
}

inline constexpr std::string_view small_file_report_hex =
    "\nVersion: GIF87a"
    "\nScreen Width:         2\tScreen Height:        2"
    "\nGlobal Color Map: Yes"
    "\nColor res:      1\tBackground index:      0"
    "\nBits per pixel:     1\t# colors:      2\n"
    "\nColor definitions in hexidecimal    (index #, R, G, B)\n"
    "  0 -  0  0  0     1 - ff ff ff   \n"
    "\nImage #  1"
    "\nImage Left:     0\t\tImage Top:     0"
    "\nImage Width:        2\t\tImage Height:      2"
    "\nInterlaced: No"
    "\nLocal Color Map: No"
    "\nLZW min code size (bits):    2"
    "\nTotal bytes:  2 out of possible  0\n";

// A report into `text`, fresh for each call; one static report (64 KiB) kept off the stack of
// the test. Valid until the next call.
inline output_buffer& text_report(std::string& text) {
  static output_buffer out;
  out = output_buffer{};
  attach_text(out, text);
  return out;
}

struct scan_result {
  std::string report;
  exit_status status;
};

inline scan_result scan(std::span<const unsigned char> gif,
                        color_opt mode = color_opt::hexadecimal) {
  byte_source in = memory_source(gif);
  std::string text;
  output_buffer& out = text_report(text);
  const exit_status status = run_scan(in, out, mode);
  flush(out);
  return {text, status};
}

// A stream that hands out `bytes` and, when `fail_at` lies within them or at their end, fails
// the read that would go past `fail_at` with `error`; a flaky source, it would give bytes
// again after that. `reads` counts the calls.
struct failing_stream {
  std::span<const unsigned char> bytes;
  std::size_t fail_at = 0;
  int error = 0;
  std::size_t at = 0;
  bool failed = false;
  int reads = 0;
};

inline std::size_t read_failing(void* from, unsigned char* into, std::size_t capacity, int& error) {
  auto& stream = *static_cast<failing_stream*>(from);
  ++stream.reads;
  const std::size_t stop =
      stream.failed || stream.fail_at > stream.bytes.size() ? stream.bytes.size() : stream.fail_at;
  const std::size_t got = std::min(capacity, stop - std::min(stop, stream.at));
  if (got != 0) std::memcpy(into, stream.bytes.data() + stream.at, got);
  stream.at += got;
  if (got < capacity && !stream.failed && stream.at == stream.fail_at) {
    stream.failed = true;
    error = stream.error;
  }
  return got;
}

// A source over `stream` that reads `capacity` bytes at a time into a buffer that holds
// `reads` of them in turn, kept for the next call.
inline byte_source failing_source(failing_stream& stream, std::size_t capacity,
                                  std::size_t reads = 1) {
  static std::vector<unsigned char> buffer;
  buffer.assign(capacity * reads, 0);
  return stream_source(read_failing, &stream, buffer, capacity);
}

// The .gif files of each of `directories` that is there, sorted: what the tests that hold
// every example and corpus file to a peer go through.
inline std::vector<std::filesystem::path> gif_files_in(
    std::initializer_list<const char*> directories) {
  std::vector<std::filesystem::path> files;
  for (const char* dir : directories) {
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() == ".gif") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace quarvel::testing
