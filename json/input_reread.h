// The input of a scan read a second time, once the scan has ended, for the texts of its
// extensions: the JSON writer's `extensions` array comes after `images`, so each comment's text
// would otherwise wait, escaped, in a temporary file (json_meaning.h) and come back from it. Where
// the input can be read again, where its bytes are in memory or it is a regular file, the writer
// keeps only where each text lies and reads it again from there.
//
// A file is read with pread in large windows moving forward, as the texts come in file order.
// A file that changed since the scan must give no text it did not hold then: its size and time
// of change are taken before the scan and compared before and after the second reading, a
// read that comes short is a failure, and the caller checks the sub-block lengths it walks
// again (`reread_chain`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "scan/byte_source.h"

namespace quarvel {

// Bytes of the input read at a time: texts of up to this length are read whole at once.
inline constexpr std::size_t reread_window = 256 * 1024;

class input_reread {
 public:
  // None: nothing can be read again (a pipe, a stream of the caller's, standard input from a
  // terminal), and the texts go the temporary way.
  input_reread() = default;

  // For the input of `in`, before its scan: its bytes in memory (an in-memory source), or the
  // regular file that `in` reads with read_file, its place in that file counted from where the
  // reads began. None for anything else, and on Windows, which has no pread. The file's bytes
  // are read again into the buffer of `in`, which the scan has done with by then.
  static input_reread of(const byte_source& in, std::size_t window = reread_window);

  input_reread(input_reread&&) = default;
  input_reread& operator=(input_reread&&) = default;

  bool possible() const { return memory_ != nullptr || descriptor_ >= 0; }

  // Before the second reading: false, with `changed` set, when the file is not as it was at
  // the start (size or time of change moved). `input_bytes`: what the scan read of it.
  bool start(std::uint64_t input_bytes);
  // After it: the same check again.
  bool unchanged();

  // The `count` bytes at `at` (count at most the window), valid until the next call; null
  // when they cannot be had: the file is shorter than the scan found it (`changed`), or a read
  // failed (`error`).
  const unsigned char* bytes(std::uint64_t at, std::size_t count) {
    if (at >= window_start_ && at - window_start_ <= window_used_ &&
        count <= window_used_ - (at - window_start_)) {
      return window_ + (at - window_start_);
    }
    return fill(at, count);
  }

  // Makes the window hold the `span` bytes from `at` (as many of them as it can hold and the
  // input has) unless it holds them already: a text that fits in it is then read at once.
  void prefetch(std::uint64_t at, std::uint64_t span) {
    if (at >= input_bytes_) return;
    const std::uint64_t want =
        std::min<std::uint64_t>(std::min<std::uint64_t>(span, window_size_), input_bytes_ - at);
    bytes(at, static_cast<std::size_t>(want));
  }

  std::uint64_t input_bytes() const { return input_bytes_; }
  // How many times the window has been read: bytes handed out stay valid while it is the same.
  std::uint64_t fills() const { return fills_; }
  bool failed() const { return error != 0 || changed; }

  // Why the second reading failed: an errno value, or the file changed.
  int error = 0;
  bool changed = false;

 private:
  const unsigned char* fill(std::uint64_t at, std::size_t count);
  bool same_file();

  const unsigned char* memory_ = nullptr;  // an in-memory input: the whole of it
  int descriptor_ = -1;                    // a regular file, not owned
  std::uint64_t base_ = 0;                 // where the input's first byte lies in the file
  std::uint64_t input_bytes_ = 0;
  std::uint64_t size_ = 0;                 // the file's, before the scan
  std::int64_t changed_seconds_ = 0;
  std::int64_t changed_nanoseconds_ = 0;
  std::size_t window_size_ = reread_window;
  unsigned char* buffer_ = nullptr;        // a file's window: the source's buffer,
  std::unique_ptr<unsigned char[]> own_;   // or one of its own
  std::size_t window_capacity_ = 0;
  const unsigned char* window_ = nullptr;  // the bytes at `window_start_`
  std::uint64_t window_start_ = 0;
  std::size_t window_used_ = 0;
  std::uint64_t fills_ = 0;
};

}  // namespace quarvel
