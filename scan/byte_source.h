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

#include "scan/stop_search.h"

namespace quarvel {

// Bytes asked of the file at each refill. The walk over a long data chain is a chain of
// dependent loads, one per sub-block, that stalls once the bytes it walks have left the L2
// cache, so a read must stay well inside the L2 of common processors (256 KiB and up); 128 KiB
// does, and is what `cat` reads. `bench/run --sweep` times other sizes on the machine at hand,
// and the build option QUARVEL_READ_SIZE sets one.
#ifdef QUARVEL_READ_SIZE
inline constexpr std::size_t read_size = QUARVEL_READ_SIZE;
#else
inline constexpr std::size_t read_size = 128 * 1024;
#endif

// Reads that the program's buffer holds one after another. Each refill reads into the buffer
// just past the read before, and back at its front once it is full, so the kernel copies into
// memory that the scan read long before rather than into the lines it has just read, which it
// would evict from the cache. More reads copy faster but cost resident memory: four, 512 KiB,
// keep the program's peak near 1.2 MiB, and `bench/run --sweep` measures the choice again.
#ifdef QUARVEL_BUFFER_READS
inline constexpr std::size_t buffer_reads = QUARVEL_BUFFER_READS;
#else
inline constexpr std::size_t buffer_reads = 4;
#endif

inline constexpr std::size_t buffer_size = buffer_reads * read_size;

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
  std::size_t buffer_size = 0;
  std::size_t capacity = 0;  // bytes asked of each read, a part of the buffer
  bool exhausted = false;
  int read_error = 0;            // the errno value of the read that failed; 0 while none has
  std::uint64_t end_offset = 0;  // where `end` lies in the input: the bytes handed out so far
};

// How many bytes of the input lie before the next one to be read.
inline std::uint64_t offset(const byte_source& source) {
  return source.end_offset - static_cast<std::uint64_t>(source.end - source.next);
}

// A source over bytes that outlive it.
byte_source memory_source(std::span<const unsigned char> bytes);

// A source over an open file, refilled `each_read` bytes at a time (at most the size of
// `buffer`, which outlives the source) into `buffer` front to back, then from its front again.
// The file's own stdio buffering is turned off: every byte is copied once, straight into
// `buffer`.
byte_source file_source(std::FILE* file, std::span<unsigned char> buffer, std::size_t each_read);

// The same, each read filling the whole buffer.
inline byte_source file_source(std::FILE* file, std::span<unsigned char> buffer) {
  return file_source(file, buffer, buffer.size());
}

// A source that refills `buffer` through `read` from `from`, as `file_source` does: for a
// test, a stream that fails where it chooses.
byte_source stream_source(read_function read, void* from, std::span<unsigned char> buffer,
                          std::size_t each_read);

// `read_function` over an open file, with fread. A read interrupted by a signal is read on,
// for it lost no byte; a short read, as a pipe gives, is read on by fread itself.
std::size_t read_file(void* file, unsigned char* into, std::size_t capacity, int& error);

// Makes at least one byte available; false once the input is exhausted.
bool refill(byte_source& source);

// Ends the input where it stands, as a read that failed with `error` would have: the bytes
// still in the buffer are never handed out and nothing more is read, so the scan meets the end
// of the file at its next byte and tells it as a cut file, with `read_error` set. For a
// listener that cannot go on (its memory could not be had) without ending the scan by an
// exception, which would leave its output unfinished.
inline void end_input(byte_source& source, int error) {
  if (source.read_error == 0) source.read_error = error;
  source.end_offset -= static_cast<std::uint64_t>(source.end - source.next);
  source.end = source.next;
  source.exhausted = true;
}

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

// A little-endian 16-bit field in `bytes`: low byte first.
inline std::uint16_t word_at(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (unsigned{bytes[1]} << 8));
}

// A little-endian 16-bit field read from the source. Past the end each missing byte is 0xFF.
inline std::uint16_t read_word(byte_source& source) {
  const unsigned char bytes[2] = {read_field(source), read_field(source)};
  return word_at(bytes);
}

// The next `count` bytes as fields (each 0xFF past the end of the file), side by side: in place
// when the buffer holds them all, which is nearly always, else copied into `scratch`, which
// has room for `count`. Valid until the next read.
inline const unsigned char* read_fields(byte_source& source, std::size_t count,
                                        unsigned char* scratch) {
  if (count <= static_cast<std::size_t>(source.end - source.next)) {
    const unsigned char* fields = source.next;
    source.next += count;
    return fields;
  }
  for (std::size_t i = 0; i < count; ++i) scratch[i] = read_field(source);
  return scratch;
}

// The next `count` bytes, side by side: in place when the buffer holds them all, else copied
// into `scratch`, which has room for `count`. Fewer only when the input ends first. Valid until
// the next read.
std::span<const unsigned char> read_across_refills(byte_source& source, std::size_t count,
                                                   unsigned char* scratch);
inline std::span<const unsigned char> read_bytes(byte_source& source, std::size_t count,
                                                 unsigned char* scratch) {
  if (count <= static_cast<std::size_t>(source.end - source.next)) {
    const unsigned char* bytes = source.next;
    source.next += count;
    return {bytes, count};
  }
  return read_across_refills(source, count, scratch);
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
// read. Each buffer's worth is searched by `search`, by default the variant chosen for this
// processor (scan/stop_search.h).
std::uint64_t skip_until_any(byte_source& source, stop_bytes stops, stop_search search);
std::uint64_t skip_until_any(byte_source& source, stop_bytes stops);

}  // namespace quarvel
