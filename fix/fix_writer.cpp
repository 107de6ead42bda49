#include "fix/fix_writer.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "scan/byte_source.h"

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

fix_write_result write_fix(std::FILE* in, const fix_plan& plan, fix_sink sink, void* to) {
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

}  // namespace quarvel
