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

std::span<const unsigned char> read_across_refills(byte_source& source, std::size_t count,
                                                   unsigned char* scratch) {
  std::size_t copied = 0;
  while (copied < count) {
    if (source.next == source.end && !refill(source)) break;
    const auto available = static_cast<std::size_t>(source.end - source.next);
    const std::size_t step = std::min(available, count - copied);
    std::memcpy(scratch + copied, source.next, step);
    source.next += step;
    copied += step;
  }
  return {scratch, copied};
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

std::uint64_t skip_until_any(byte_source& source, stop_bytes stops, stop_search search) {
  std::uint64_t passed = 0;
  while (refill(source)) {
    const unsigned char* const stop = search(source.next, source.end, stops);
    passed += static_cast<std::uint64_t>(stop - source.next);
    source.next = stop;
    if (stop != source.end) break;
  }
  return passed;
}

std::uint64_t skip_until_any(byte_source& source, stop_bytes stops) {
  return skip_until_any(source, stops, chosen_stop_search().search);
}

}  // namespace quarvel
