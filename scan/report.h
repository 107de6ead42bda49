// The output side of a scan: the report, collected in a fixed buffer and written out in large
// blocks. Every message of the report goes through `put` and `put_number`.
//
// A report goes to an open file (standard output), into a string (tests), or nowhere (the
// fuzz target). A failed write is latched in `failed` and later output is dropped, so the
// scan runs on undisturbed and the caller decides what a lost report means.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace quarvel {

struct report {
  std::FILE* file = nullptr;    // where full buffers go, if anywhere
  std::string* text = nullptr;  // or here
  bool failed = false;
  std::size_t used = 0;
  std::array<char, 64 * 1024> buffer;
};

void attach_file(report& out, std::FILE* file);
void attach_text(report& out, std::string& text);

// Hands everything buffered to the file or string and flushes the file; false once any write
// has failed.
bool flush(report& out);

// Hands everything buffered to the file or string, leaving the whole buffer free.
void drain(report& out);

void put_slow(report& out, std::string_view text);

inline void put(report& out, std::string_view text) {
  if (text.size() > out.buffer.size() - out.used) return put_slow(out, text);
  std::memcpy(out.buffer.data() + out.used, text.data(), text.size());
  out.used += text.size();
}

// Room for the next `size` bytes of the report (at most the buffer's size), already counted:
// the caller writes exactly `size` bytes there before any other output call. For pieces of
// fixed size written straight into the buffer, without a copy on the way.
inline char* put_room(report& out, std::size_t size) {
  if (size > out.buffer.size() - out.used) drain(out);
  char* room = out.buffer.data() + out.used;
  out.used += size;
  return room;
}

// `value` in decimal, right-aligned with spaces in at least `width` characters, as "%5d" does.
// A width beyond 20, the length of the largest value, counts as 20.
void put_number(report& out, std::uint64_t value, int width = 0);

// The report's two-figure lines, such as "\nImage Left: %5d\t\tImage Top: %5d": each label
// followed by its figure in five columns.
inline void put_figures(report& out, std::string_view first_label, std::uint64_t first,
                        std::string_view second_label, std::uint64_t second) {
  put(out, first_label);
  put_number(out, first, 5);
  put(out, second_label);
  put_number(out, second, 5);
}

}  // namespace quarvel
