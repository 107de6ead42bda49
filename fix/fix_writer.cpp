#include "fix/fix_writer.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "scan/byte_source.h"

#ifdef __linux__
#include <unistd.h>
#endif

namespace quarvel {
namespace {

bool seek_to(std::FILE* in, std::uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(in, static_cast<long long>(offset), SEEK_SET) == 0;
#else
  return fseeko(in, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

bool write_to_file(void* file, const unsigned char* bytes, std::size_t size, int& error) {
  errno = 0;
  if (std::fwrite(bytes, 1, size, static_cast<std::FILE*>(file)) == size) return true;
  error = errno != 0 ? errno : EIO;
  return false;
}

fix_write_result write_fix(std::FILE* in, const fix_plan& plan, fix_output sink, void* to) {
  fix_write_result result;
  std::vector<unsigned char> buffer(read_size);
  std::setvbuf(in, nullptr, _IONBF, 0);
  // Where the next read of `in` starts; unknown at first, so the first run seeks.
  std::uint64_t at = ~std::uint64_t{0};
  for (const fix_piece& piece : plan.pieces) {
    if (!piece.literal.empty()) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(piece.literal.data());
      if (!sink(to, bytes, piece.literal.size(), result.error)) {
        result.result = fix_write_result::write_failed;
        return result;
      }
      continue;
    }
    if (at != piece.from) {
      if (!seek_to(in, piece.from)) {
        result.result = fix_write_result::input_changed;
        result.error = errno;
        return result;
      }
      at = piece.from;
    }
    while (at < piece.to) {
      const auto want = static_cast<std::size_t>(
          std::min<std::uint64_t>(piece.to - at, buffer.size()));
      errno = 0;
      const std::size_t got = std::fread(buffer.data(), 1, want, in);
      if (got < want && std::ferror(in)) {
        if (errno == EINTR) {
          std::clearerr(in);
        } else {
          result.result = fix_write_result::read_failed;
          result.error = errno != 0 ? errno : EIO;
          return result;
        }
      } else if (got == 0) {
        result.result = fix_write_result::input_changed;
        return result;
      }
      if (got != 0 && !sink(to, buffer.data(), got, result.error)) {
        result.result = fix_write_result::write_failed;
        return result;
      }
      at += got;
    }
  }
  return result;
}

#ifdef __linux__
namespace {

enum class kernel_copy { done, not_done, input_ended };

// Copies [from, to) of `in` to the end of `out` in the kernel, moving `from` past what it
// copied. `not_done` where the files do not allow it or a call failed: the caller goes on from
// `from` by reads and writes, which tell a read that fails from a write that fails.
kernel_copy copy_in_kernel(int in, int out, std::uint64_t& from, std::uint64_t to) {
  while (from < to) {
    auto at = static_cast<off_t>(from);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, 1u << 30));
    const ssize_t got = ::copy_file_range(in, &at, out, nullptr, want, 0);
    if (got > 0) {
      from += static_cast<std::uint64_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // 0: the input ended before the run did, for it has shrunk since the scan.
    return got == 0 ? kernel_copy::input_ended : kernel_copy::not_done;
  }
  return kernel_copy::done;
}

}  // namespace
#endif

fix_write_result write_fix_to_file(std::FILE* in, const fix_plan& plan, std::FILE* out) {
#ifdef __linux__
  fix_write_result result;
  const int in_fd = ::fileno(in), out_fd = ::fileno(out);
  for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
    const fix_piece& piece = plan.pieces[i];
    if (!piece.literal.empty()) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(piece.literal.data());
      if (!write_to_file(out, bytes, piece.literal.size(), result.error)) {
        result.result = fix_write_result::write_failed;
        return result;
      }
      // Unbuffered or not, what is written goes before the next run the kernel copies.
      if (std::fflush(out) != 0) {
        result.result = fix_write_result::write_failed;
        result.error = errno;
        return result;
      }
      continue;
    }
    std::uint64_t from = piece.from;
    const kernel_copy copied = copy_in_kernel(in_fd, out_fd, from, piece.to);
    if (copied == kernel_copy::done) continue;
    if (copied == kernel_copy::input_ended) {
      result.result = fix_write_result::input_changed;
      return result;
    }
    fix_plan rest;
    rest.pieces.push_back({from, piece.to, {}});
    rest.pieces.insert(rest.pieces.end(), plan.pieces.begin() + static_cast<std::ptrdiff_t>(i + 1),
                       plan.pieces.end());
    return write_fix(in, rest, write_to_file, out);
  }
  return result;
#else
  return write_fix(in, plan, write_to_file, out);
#endif
}

}  // namespace quarvel
