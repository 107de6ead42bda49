#include "json/input_reread.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace quarvel {

input_reread input_reread::of(const byte_source& in, std::size_t window) {
  input_reread reread;
  // A sub-block, length byte and data, is read whole from a window.
  reread.window_size_ = std::max<std::size_t>(window, 512);
  if (in.read == nullptr) {
    // An in-memory source holds its whole input, from offset 0 to `end_offset`.
    if (in.end == nullptr) return reread;
    reread.memory_ = in.end - in.end_offset;
    reread.window_ = reread.memory_;
    reread.window_used_ = static_cast<std::size_t>(in.end_offset);
    return reread;
  }
#ifdef _WIN32
  return reread;
#else
  if (in.read != read_file || in.from == nullptr) return reread;
  const int descriptor = ::fileno(static_cast<std::FILE*>(in.from));
  struct stat status;
  if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    return reread;
  }
  // The source's stdio buffering is off: the file's position is just past what it has read.
  const off_t position = ::lseek(descriptor, 0, SEEK_CUR);
  if (position < 0 || static_cast<std::uint64_t>(position) < in.end_offset) return reread;
  reread.descriptor_ = descriptor;
  // The source's own buffer, which the scan no longer needs once it has ended, is the window
  // where it is large enough: no memory more, and a job's buffer is in memory already.
  if (in.buffer != nullptr && in.buffer_size >= 512) {
    reread.buffer_ = in.buffer;
    reread.window_size_ = std::min(reread.window_size_, in.buffer_size);
    reread.window_capacity_ = reread.window_size_;
  }
  reread.base_ = static_cast<std::uint64_t>(position) - in.end_offset;
  reread.size_ = static_cast<std::uint64_t>(status.st_size);
  reread.changed_seconds_ = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  reread.changed_nanoseconds_ = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  return reread;
#endif
}

bool input_reread::same_file() {
#ifdef _WIN32
  return true;
#else
  if (descriptor_ < 0) return true;
  struct stat status;
  if (::fstat(descriptor_, &status) != 0) {
    error = errno != 0 ? errno : EIO;
    return false;
  }
  if (static_cast<std::uint64_t>(status.st_size) != size_ ||
      static_cast<std::int64_t>(status.st_mtim.tv_sec) != changed_seconds_ ||
      static_cast<std::int64_t>(status.st_mtim.tv_nsec) != changed_nanoseconds_) {
    changed = true;
    return false;
  }
  return true;
#endif
}

bool input_reread::start(std::uint64_t input_bytes) {
  input_bytes_ = input_bytes;
  return same_file();
}

bool input_reread::unchanged() { return error == 0 && !changed && same_file(); }

const unsigned char* input_reread::fill(std::uint64_t at, std::size_t count) {
  if (error != 0 || changed) return nullptr;
  // Past what the scan read: the input was not so long then.
  if (at > input_bytes_ || count > input_bytes_ - at || count > window_size_ ||
      memory_ != nullptr) {
    changed = true;
    return nullptr;
  }
#ifdef _WIN32
  changed = true;
  return nullptr;
#else
  // The window from `at` on, no further than the scan read: a small file takes a small one.
  const auto size =
      static_cast<std::size_t>(std::min<std::uint64_t>(window_size_, input_bytes_ - at));
  if (buffer_ == nullptr && (!own_ || size > window_capacity_)) {
    window_capacity_ = std::max(size, std::min(window_size_, window_capacity_ * 2));
    own_.reset(new unsigned char[window_capacity_]);  // left unset: the reads fill it
  }
  unsigned char* const into = buffer_ != nullptr ? buffer_ : own_.get();
  ++fills_;
  std::size_t got = 0;
  while (got < size) {
    const ssize_t read = ::pread(descriptor_, into + got, size - got,
                                 static_cast<off_t>(base_ + at + got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      error = errno != 0 ? errno : EIO;
      return nullptr;
    }
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  window_ = into;
  window_start_ = at;
  window_used_ = got;
  if (got < size) {
    changed = true;  // shorter than the scan found it
    return nullptr;
  }
  return window_;
#endif
}

}  // namespace quarvel
