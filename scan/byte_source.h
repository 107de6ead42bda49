// The input side of a scan: the open file, read strictly front to back, once, never
// repositioned, so a pipe serves as well as a regular file.
//
// Bytes are handed out of a buffer that is refilled in large blocks; `read_byte` costs a
// compare and an increment until the buffer runs dry. An in-memory source (tests, the fuzz
// target) hands out its own bytes and never refills.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace quarvel {

// What `read_byte` gives once the input is exhausted. A read error gives it too, and once it
// has been given every later read gives it again, even if a pipe or terminal would have more.
// The scan takes a failed read for the end of the file; `read_error` tells the two apart.
inline constexpr int end_of_file = -1;

// Where a refill gets its bytes from: puts up to `capacity` bytes into `into` and returns how
// many, fewer only at the end of the input or when a read failed. On a failure it sets `error`
// to the reason, an errno value; at a clean end it leaves `error` alone.
using read_function = std::size_t (*)(void* from, unsigned char* into, std::size_t capacity,
                                      int& error);

struct byte_source {
  const unsigned char* next = nullptr;
  const unsigned char* end = nullptr;
  read_function read = nullptr;  // null for an in-memory source
  void* from = nullptr;          // what `read` reads, such as the open file
  unsigned char* buffer = nullptr;
  std::size_t capacity = 0;
  bool exhausted = false;
  int read_error = 0;  // the errno value of the read that failed; 0 while none has
};

// A source over bytes that outlive it.
byte_source memory_source(std::span<const unsigned char> bytes);

// A source over an open file, refilled into `buffer` (which outlives the source). The file's
// own stdio buffering is turned off: every byte is copied once, straight into `buffer`.
byte_source file_source(std::FILE* file, std::span<unsigned char> buffer);

// A source that refills `buffer` through `read` from `from`: for a test, a stream that fails
// where it chooses.
byte_source stream_source(read_function read, void* from, std::span<unsigned char> buffer);

// `read_function` over an open file, with fread. A read interrupted by a signal is read on,
// for it lost no byte; a short read, as a pipe gives, is read on by fread itself.
std::size_t read_file(void* file, unsigned char* into, std::size_t capacity, int& error);

// Makes at least one byte available; false once the input is exhausted.
bool refill(byte_source& source);

// The next byte as 0 to 255, or `end_of_file`.
inline int read_byte(byte_source& source) {
  if (source.next == source.end && !refill(source)) return end_of_file;
  return *source.next++;
}

// The next byte of a field that is used without an end-of-file check. Past the end of the
// file every such byte reads as 0xFF: the end-of-file marker with all its bits set.
inline std::uint8_t read_field(byte_source& source) {
  return static_cast<std::uint8_t>(read_byte(source));
}

// A little-endian 16-bit field: low byte first. Past the end each missing byte is 0xFF.
inline std::uint16_t read_word(byte_source& source) {
  const unsigned low = read_field(source);
  const unsigned high = read_field(source);
  return static_cast<std::uint16_t>(low | (high << 8));
}

// The rest of `skip_bytes`, for a skip that runs past the bytes in the buffer.
bool skip_across_refills(byte_source& source, std::size_t count);

// Passes over `count` bytes without looking at them, by moving through the buffer; false when
// the input ends first.
inline bool skip_bytes(byte_source& source, std::size_t count) {
  if (count > static_cast<std::size_t>(source.end - source.next)) {
    return skip_across_refills(source, count);
  }
  source.next += count;
  return true;
}

// Passes over bytes, by moving through the buffer, up to the next one that is one of `stops`
// or to the end of the input; returns how many it passed over. The stop byte is left to be
// read.
std::uint64_t skip_until_any(byte_source& source, std::array<unsigned char, 3> stops);

}  // namespace quarvel
