// The bytes of one block's text as the meaning decoder keeps them (meaning/meaning.h), up to the
// text limit or, with none, whole.
//
// Grown with realloc, which the C library can do without a copy (glibc moves the pages of a
// large block with mremap), by half again each time: a text of any length takes little more
// than its own size. A std::string doubles, and holds the old copy beside the new one while it
// grows: a 40 MB comment took 64 MB of it at once, and 96 MB of address space.
//
// Growing never throws: it says whether the memory could be had, so that a scan whose memory
// runs out can end its input there and still finish its line (end_input, scan/byte_source.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace quarvel {

class text_store {
 public:
  text_store() = default;
  ~text_store() { std::free(bytes_); }
  text_store(const text_store&) = delete;
  text_store& operator=(const text_store&) = delete;

  std::string_view view() const { return {bytes_, size_}; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

  // Empties it, and gives back what a long text took: the memory of a comment of megabytes is
  // not held for the rest of the file, nor for the next file's scan.
  void clear() {
    size_ = 0;
    if (capacity_ > keep_capacity) {
      std::free(bytes_);
      bytes_ = nullptr;
      capacity_ = 0;
    }
  }

  // Appends `count` bytes; false, with nothing appended, when the memory cannot be had.
  bool append(const void* from, std::size_t count) {
    if (count > capacity_ - size_ && !grow(count)) return false;
    if (count != 0) std::memcpy(bytes_ + size_, from, count);
    size_ += count;
    return true;
  }

  // Bytes of room kept across texts: the default text limit and an application's identifier
  // fit, and never cost an allocation after the first.
  static constexpr std::size_t keep_capacity = 8192;

 private:
  bool grow(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) - size_) return false;
    const std::size_t needed = size_ + count;
    std::size_t capacity = std::max<std::size_t>(capacity_ + capacity_ / 2, 256);
    if (capacity < needed) capacity = needed;
    void* const bytes = std::realloc(bytes_, capacity);
    if (bytes == nullptr) return false;
    bytes_ = static_cast<char*>(bytes);
    capacity_ = capacity;
    return true;
  }

  char* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace quarvel
