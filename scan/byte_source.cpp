#include "scan/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quarvel {

byte_source memory_source(std::span<const unsigned char> bytes) {
  byte_source source;
  source.next = bytes.data();
  source.end = bytes.data() + bytes.size();
  source.end_offset = bytes.size();
  return source;
}

byte_source file_source(std::FILE* file, std::span<unsigned char> buffer, std::size_t each_read) {
  std::setvbuf(file, nullptr, _IONBF, 0);
  return stream_source(read_file, file, buffer, each_read);
}

byte_source stream_source(read_function read, void* from, std::span<unsigned char> buffer,
                          std::size_t each_read) {
  byte_source source;
  source.read = read;
  source.from = from;
  source.buffer = buffer.data();
  source.buffer_size = buffer.size();
  source.capacity = std::min(each_read, buffer.size());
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
  // Just past the bytes of the read before, or at the front when the rest has no room for a
  // whole read (see `buffer_reads`).
  auto at = static_cast<std::size_t>(source.end - source.buffer);
  if (source.buffer_size - at < source.capacity) at = 0;
  unsigned char* const into = source.buffer + at;
  const std::size_t got = source.read(source.from, into, source.capacity, source.read_error);
  source.next = into;
  source.end = into + got;
  source.end_offset += got;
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

// The first of `stops` in [from, to), or `to`: each search ends where the one before found its
// stop, so no byte past the first stop is looked at more than once.
const unsigned char* first_stop(const unsigned char* from, const unsigned char* to,
                                std::array<unsigned char, 3> stops) {
  for (const unsigned char stop : stops) {
    const void* found = std::memchr(from, stop, static_cast<std::size_t>(to - from));
    if (found != nullptr) to = static_cast<const unsigned char*>(found);
  }
  return to;
}

// The search runs std::memchr, vectorised by the C library, once per stop over a stretch of
// the buffer: stretches start small, so that a short run costs little, and grow to a size
// that stays in the L1 cache for the second and third pass. Over 256 MiB of stray bytes it
// took 8 ms of user time where a loop of byte compares over 64-byte blocks took 21 ms; the
// kernel's copy into the buffer, about 27 ms, is the rest (bench/run, trailing).
constexpr std::size_t first_stretch = 64;
constexpr std::size_t longest_stretch = 16 * 1024;

}  // namespace

std::uint64_t skip_until_any(byte_source& source, std::array<unsigned char, 3> stops) {
  std::uint64_t passed = 0;
  std::size_t stretch = first_stretch;
  while (refill(source)) {
    const unsigned char* at = source.next;
    const unsigned char* stop = source.end;
    while (at != source.end) {
      const unsigned char* limit =
          at + std::min(stretch, static_cast<std::size_t>(source.end - at));
      stop = first_stop(at, limit, stops);
      if (stop != limit) break;
      at = limit;
      stretch = std::min(2 * stretch, longest_stretch);
    }
    passed += static_cast<std::uint64_t>(stop - source.next);
    source.next = stop;
    if (stop != source.end) break;
  }
  return passed;
}

}  // namespace quarvel
