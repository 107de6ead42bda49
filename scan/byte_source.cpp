#include "scan/byte_source.h"

#include <algorithm>

namespace quarvel {

byte_source memory_source(std::span<const unsigned char> bytes) {
  byte_source source;
  source.next = bytes.data();
  source.end = bytes.data() + bytes.size();
  return source;
}

byte_source file_source(std::FILE* file, std::span<unsigned char> buffer) {
  std::setvbuf(file, nullptr, _IONBF, 0);
  byte_source source;
  source.file = file;
  source.buffer = buffer.data();
  source.capacity = buffer.size();
  source.next = source.end = source.buffer;
  return source;
}

bool refill(byte_source& source) {
  if (source.next != source.end) return true;
  if (source.exhausted || source.file == nullptr) {
    source.exhausted = true;
    return false;
  }
  const std::size_t got = std::fread(source.buffer, 1, source.capacity, source.file);
  source.next = source.buffer;
  source.end = source.buffer + got;
  // fread comes back short only at the end of the file or on an error. Either way nothing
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

}  // namespace quarvel
