#include "json/spill_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#ifndef _WIN32
#include <unistd.h>
#endif


namespace quarvel {

json_side::~json_side() {
  if (spill != nullptr) std::fclose(spill);
}

unsigned char* grow(json_side& side) {
  // Records move to the file once `limit` bytes are kept, so the room for one record more than
  // that is all a side needs, unless no file can be had.
  // Without a file they all stay here, and the room doubles: grown by a record at a time,
  // 500,000 extensions took 40 s of copying.
  const std::size_t whole = std::max(side.limit, side.used) + side_record_room;
  std::size_t capacity = std::max(side.capacity * 2, std::size_t{4096});
  if (!side.no_file) capacity = std::min(capacity, whole);
  capacity = std::max(capacity, side.used + side_record_room);
  // Left unset. Failing that, the room for this one record; failing that too, the input ends.
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[capacity]);
  if (!bytes && capacity > side.used + side_record_room) {
    capacity = side.used + side_record_room;
    bytes.reset(new (std::nothrow) unsigned char[capacity]);
  }
  side.dropping = !bytes;
  if (side.dropping) {
    if (side.input == nullptr) throw std::bad_alloc();
    end_input(*side.input, ENOMEM);
    return side.spare;
  }
  if (side.used != 0) std::memcpy(bytes.get(), side.bytes.get(), side.used);
  side.bytes = std::move(bytes);
  side.capacity = capacity;
  return side.bytes.get() + side.used;
}

std::FILE* temporary_file() {
#if defined(_WIN32)
  return std::tmpfile();
#else
  const char* directory = std::getenv("TMPDIR");
  std::string name = directory != nullptr && *directory != '\0' ? directory : "/tmp";
  name += "/quarvel-json-XXXXXX";
  const int descriptor = ::mkstemp(name.data());
  if (descriptor < 0) return nullptr;
  ::unlink(name.c_str());
  std::FILE* file = ::fdopen(descriptor, "w+b");
  if (file == nullptr) {
    const int error = errno;
    ::close(descriptor);
    errno = error;
  }
  return file;
#endif
}

void settle(json_side& side) {
  if (side.used < side.limit || side.no_file) return;
  if (side.spill == nullptr) {
    side.spill = temporary_file();
    // Tried once: with a read-only /tmp, a try a record made a file of 300,000 extensions take
    // a minute.
    side.no_file = side.spill == nullptr;
    if (side.no_file) return;
    // Records go and come in large blocks of their own: stdio's buffer would only split them.
    std::setvbuf(side.spill, nullptr, _IONBF, 0);
  }
  // A write that fails may have left part of the block in the file: the reader reads only the
  // whole blocks counted in `spilled`, and this one stays in memory.
  if (std::fwrite(side.bytes.get(), 1, side.used, side.spill) != side.used) {
    side.no_file = true;
    return;
  }
  side.spilled += side.used;
  side.used = 0;
}

side_reader::side_reader(json_side& side) : side_(side) { rewind(); }

void side_reader::rewind() {
  next_ = end_ = nullptr;
  in_memory_ = false;
  file_left_ = side_.spilled;
  file_done_ = side_.spill == nullptr || side_.spilled == 0;
  if (file_done_) return;
  if (!chunk_) {
    // Small limits (a test's) read small chunks, so that records straddle them.
    chunk_size_ = std::min(side_.limit, std::size_t{64 * 1024}) + side_record_room;
    // Without the memory the records cannot be read back: the arrays stop short, as when a
    // read of the file fails.
    chunk_.reset(new (std::nothrow) unsigned char[chunk_size_ + side_record_room]());
    if (!chunk_) return fail(ENOMEM);
  }
  if (std::fseek(side_.spill, 0, SEEK_SET) != 0) fail(errno);
}

void side_reader::fail(int error) {
  if (!side_.failed) side_.error = error != 0 ? error : EIO;
  side_.failed = true;
  file_done_ = true;
  file_left_ = 0;
}

void side_reader::refill() {
  if (in_memory_) return;
  const std::size_t left = next_ < end_ ? static_cast<std::size_t>(end_ - next_) : 0;
  if (!file_done_) {
    // What is left of the chunk is the start of a record: it moves to the front.
    if (left != 0) std::memmove(chunk_.get(), next_, left);
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size_ - left, file_left_));
    const std::size_t got = want == 0 ? 0 : std::fread(chunk_.get() + left, 1, want, side_.spill);
    const int error = errno;
    file_left_ -= got;
    next_ = chunk_.get();
    end_ = next_ + left + got;
    std::memset(chunk_.get() + left + got, 0, side_record_room);
    if (got == want && got != 0) return;
    // Fewer bytes than were asked, which the file holds: a read that failed, or a file that
    // someone cut. The chunk may end inside a record: dropped, whole, for the arrays may stop
    // short but never say what the file does not hold (a record read into the zeros past a
    // short read made an image of a wrong table, and then of none).
    if (file_left_ != 0) {
      fail(std::ferror(side_.spill) != 0 ? error : EIO);
      end_ = next_;
      return;
    }
    file_done_ = true;
  }
  if (left != 0) return;  // the file's last records first
  if (side_.failed) return;
  in_memory_ = true;
  next_ = side_.bytes.get();
  end_ = next_ + side_.used;
}

}  // namespace quarvel
