// The output side of every face: text collected in a fixed buffer and written out in large
// blocks. The console report and the JSON lines are both laid down here. Every piece goes
// through `put` and `put_number`, or, for the hot ones, is assembled in the buffer: between
// `reserve` and `commit`, or in the room that `put_room` hands out (a colour table's lines).
//
// The text goes to an open file (standard output), into a string (tests, a line that waits for
// its turn), or nowhere (the fuzz target). A failed write is latched in `failed` and later output
// is dropped, so the scan runs on undisturbed and the caller decides what a lost output means.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "output/decimal.h"

namespace quarvel {

struct output_buffer {
  std::FILE* file = nullptr;    // where full buffers go, if anywhere
  std::string* text = nullptr;  // or here
  bool failed = false;
  std::size_t used = 0;
  // Called with `drained_for` each time buffered text has gone to the file or string, while
  // set: for a line that changes where it goes once it is long (quarvel-json's spill), which
  // one fact can make long, such as a comment of megabytes. It may attach the buffer elsewhere.
  void (*drained)(void* drained_for) = nullptr;
  void* drained_for = nullptr;
  std::array<char, 64 * 1024> buffer;
};

void attach_file(output_buffer& out, std::FILE* file);
void attach_text(output_buffer& out, std::string& text);

// Hands everything buffered to the file or string and flushes the file; false once any write
// has failed.
bool flush(output_buffer& out);

// Hands everything buffered to the file or string, leaving the whole buffer free.
void drain(output_buffer& out);

void put_slow(output_buffer& out, std::string_view text);

inline void put(output_buffer& out, std::string_view text) {
  if (text.size() > out.buffer.size() - out.used) return put_slow(out, text);
  std::memcpy(out.buffer.data() + out.used, text.data(), text.size());
  out.used += text.size();
}

// A message assembled in place, for the hot ones: `reserve` makes room for at most `size` bytes
// (at most the buffer's size) with one bounds check and returns where they go; the `write_`
// helpers below and in output/decimal.h lay the message down there, each returning its end;
// `commit` counts what was written up to `end`, before any other output call.
inline char* reserve(output_buffer& out, std::size_t size) {
  if (size > out.buffer.size() - out.used) drain(out);
  return out.buffer.data() + out.used;
}

inline void commit(output_buffer& out, const char* end) {
  out.used = static_cast<std::size_t>(end - out.buffer.data());
}

// Room for the next `size` bytes of the report (at most the buffer's size), already counted:
// the caller writes exactly `size` bytes there before any other output call. For pieces of
// fixed size written straight into the buffer, without a copy on the way.
inline char* put_room(output_buffer& out, std::size_t size) {
  char* const room = reserve(out, size);
  out.used += size;
  return room;
}

// For a literal the copy has a size known at compile time: a store or two, no call.
inline char* write_text(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// `value` in decimal, right-aligned with spaces in at least `width` characters, as "%5d" does.
// A width beyond 20, the length of the largest value, counts as 20.
inline void put_number(output_buffer& out, std::uint64_t value, int width = 0) {
  commit(out, write_number(reserve(out, number_room), value, width));
}

// The report's two-figure lines, such as "\nImage Left: %5d\t\tImage Top: %5d": each label
// followed by its figure in five columns (write_figure), with one bounds check.
inline char* write_figures(char* at, std::string_view first_label, std::uint64_t first,
                           std::string_view second_label, std::uint64_t second) {
  at = write_figure(write_text(at, first_label), first);
  return write_figure(write_text(at, second_label), second);
}

inline void put_figures(output_buffer& out, std::string_view first_label, std::uint64_t first,
                        std::string_view second_label, std::uint64_t second) {
  char* const room = reserve(out, first_label.size() + second_label.size() + 2 * number_room);
  commit(out, write_figures(room, first_label, first, second_label, second));
}

}  // namespace quarvel
