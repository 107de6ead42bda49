#include "scan/byte_source.h"

#include <algorithm>
#include <cerrno>

namespace quarvel {

byte_source memory_source(std::span<const unsigned char> bytes) {
  byte_source source;
  source.next = bytes.data();
  source.end = bytes.data() + bytes.size();
  return source;
}

byte_source file_source(std::FILE* file, std::span<unsigned char> buffer) {
  std::setvbuf(file, nullptr, _IONBF, 0);
  return stream_source(read_file, file, buffer);
}

byte_source stream_source(read_function read, void* from, std::span<unsigned char> buffer) {
  byte_source source;
  source.read = read;
  source.from = from;
  source.buffer = buffer.data();
  source.capacity = buffer.size();
  source.next = source.end = source.buffer;
  return source;
}

std::size_t read_file(void* file, unsigned char* into, std::size_t capacity, int& error) {
  auto* const stream = static_cast<std::FILE*>(file);
  std::size_t got = 0;
  for (;;) {
    errno = 0;
    got += std::fread(into + got, 1, capacity - got, stream);
    if (got == capacity || !std::ferror(stream)) return got;
    // glibc's fread gives up at EINTR and marks the stream failed, but no byte was lost.
    if (errno != EINTR) {
      // A C library that leaves errno unset still failed: say so in the words of EIO.
      error = errno != 0 ? errno : EIO;
      return got;
    }
    std::clearerr(stream);
  }
}

bool refill(byte_source& source) {
  if (source.next != source.end) return true;
  if (source.exhausted || source.read == nullptr) {
    source.exhausted = true;
    return false;
  }
  const std::size_t got =
      source.read(source.from, source.buffer, source.capacity, source.read_error);
  source.next = source.buffer;
  source.end = source.buffer + got;
  // A read comes back short only at the end of the file or on an error. Either way nothing
  // more is read, so a terminal that would hand out more after an end-of-file cannot make
  // the marker come and go.
  source.exhausted = got < source.capacity;
  return got != 0;
}

bool skip_across_refills(byte_source& source, std::size_t count) {
  for (;;) {
    const auto available = static_cast<std::size_t>(source.end - source.next);
    const std::size_t step = std::min(available, count);
    source.next += step;
    count -= step;
    if (count == 0) return true;
    if (!refill(source)) return false;
  }
}

namespace {

bool is_stop(unsigned char byte, std::array<unsigned char, 3> stops) {
  return byte == stops[0] || byte == stops[1] || byte == stops[2];
}

// Whole blocks are tested with no early exit, a loop that the compiler turns into vector
// compares; the stop itself is then looked for one byte at a time within its block.
constexpr std::size_t block_size = 64;

bool block_has_stop(const unsigned char* block, std::array<unsigned char, 3> stops) {
  unsigned char found = 0;  // not bool: a bool accumulator keeps the loop scalar
  for (std::size_t i = 0; i < block_size; ++i) {
    found |= static_cast<unsigned char>(is_stop(block[i], stops));
  }
  return found != 0;
}

}  // namespace

std::uint64_t skip_until_any(byte_source& source, std::array<unsigned char, 3> stops) {
  std::uint64_t passed = 0;
  while (refill(source)) {
    const unsigned char* at = source.next;
    while (static_cast<std::size_t>(source.end - at) >= block_size && !block_has_stop(at, stops)) {
      at += block_size;
    }
    while (at != source.end && !is_stop(*at, stops)) ++at;
    passed += static_cast<std::uint64_t>(at - source.next);
    source.next = at;
    if (at != source.end) break;
  }
  return passed;
}

}  // namespace quarvel
