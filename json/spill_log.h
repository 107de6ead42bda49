// The spill log of a JSON line: the facts that wait until the scan has ended (its images,
// warnings and findings) as compact records on a side, in memory and then in a temporary file,
// and the reader that gives them back in order. The records' fields are varints; what the
// fields mean is the writer's (json/image_records.h for the images).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "scan/byte_source.h"

namespace quarvel {

// Bytes of side records kept in memory before they move to a temporary file (see json_side):
// what a line's records may add to the memory, at most. Few enough that a file of 100,000
// frames, whose images of one layout take 4 bytes each, keeps to the same peak as a file of ten
// times as many.
inline constexpr std::size_t side_limit = 256 << 10;

// Facts kept apart from the output until the scan has ended: compact records (4 to a dozen
// bytes an image, where its JSON takes 200, and a few a warning, where it takes 40 or more), in
// memory, then, past `side_limit` bytes, in a temporary file. A file of a million images of one
// layout keeps 256 KiB of them in memory and writes 4 MB to the file, where their text would
// have been 230 MB.
//
// The temporary file is made in $TMPDIR, else /tmp, and unlinked at once, so that nothing is
// left behind whatever ends the process. Where none can be made, or a write to it fails (a full
// disk), the records from then on stay in memory: the object is whole and true, and only the
// memory grows. A file is tried once a side, not once a record. Only records that cannot be read
// back from the file make the object incomplete (`json_side::failed`). Memory for more records
// that cannot be had ends the scan's input there (`input`, end_input), as a read that failed
// with ENOMEM: the record of that moment is dropped, and the object says status 6.
//
// A record is a few fields, each a number in 7-bit groups, low first, the high bit set on all
// but the last (a byte field is one group); none takes more than `side_record_room` bytes, so a
// writer makes room once a record and a reader checks once a record that it has a whole one.
// A record of raw bytes (a piece of a colour table) is read by a reader that knows its length.
inline constexpr std::size_t side_record_room = 80;

struct json_side {
  std::size_t limit = side_limit;
  std::unique_ptr<unsigned char[]> bytes;  // the records not yet in the file
  std::size_t used = 0;
  std::size_t capacity = 0;
  std::FILE* spill = nullptr;  // the records before them, when there are that many
  std::uint64_t spilled = 0;   // bytes of whole records moved to `spill`
  bool no_file = false;        // no temporary file could be made or written: memory from now on
  bool failed = false;         // records of the temporary file could not be read back
  int error = 0;               // the errno value of that failure
  byte_source* input = nullptr;  // the scan's, ended when memory runs out; none: std::bad_alloc
  bool dropping = false;         // the record being written goes to `spare`: no memory for it
  unsigned char spare[side_record_room];

  json_side() = default;
  ~json_side();
  json_side(const json_side&) = delete;
  json_side& operator=(const json_side&) = delete;
};

// Makes room for `side_record_room` more bytes and returns where they start: `spare`, with the
// input ended, when the memory cannot be had.
unsigned char* grow(json_side& side);

// Where the next record of `side` goes, with room for a whole one.
inline unsigned char* record_room(json_side& side) {
  if (side.capacity - side.used < side_record_room) [[unlikely]] return grow(side);
  return side.bytes.get() + side.used;
}

// Lays `value` down in 7-bit groups at `at`; returns its end.
inline unsigned char* write_varint(unsigned char* at, std::uint64_t value) {
  for (; value >= 0x80; value >>= 7) *at++ = static_cast<unsigned char>(value | 0x80);
  *at++ = static_cast<unsigned char>(value);
  return at;
}

// Moves the records of `side` to its temporary file once they have passed its limit; where
// no temporary file can be made or written they stay in memory.
void settle(json_side& side);

// Counts the record that ends at `end`, laid down in the room `record_room` gave.
inline void commit_record(json_side& side, const unsigned char* end) {
  if (side.dropping) [[unlikely]] return;
  side.used = static_cast<std::size_t>(end - side.bytes.get());
  if (side.used >= side.limit) settle(side);
}

// Reads the records of a side back, from its temporary file first, then from memory; from the
// start again after `rewind`. Each record is read after `at_end` has said there is one: it is
// then whole in the reader's bytes, and is read without a check a byte.
class side_reader {
 public:
  explicit side_reader(json_side& side);
  void rewind();

  bool at_end() {
    if (static_cast<std::size_t>(end_ - next_) < side_record_room) refill();
    return next_ >= end_;
  }

  std::uint8_t byte() { return *next_++; }

  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const std::uint8_t group = *next_++;
      value |= std::uint64_t{group & 0x7Fu} << shift;
      if ((group & 0x80) == 0) break;
    }
    return value;
  }

 private:
  void refill();
  void fail(int error);
  json_side& side_;
  // The file's records are read into `chunk_`, which holds `side_record_room` zero bytes past
  // what was read: a record cut by a failed read runs into them rather than past the buffer.
  std::unique_ptr<unsigned char[]> chunk_;
  std::size_t chunk_size_ = 0;
  const unsigned char* next_ = nullptr;
  const unsigned char* end_ = nullptr;
  std::uint64_t file_left_ = 0;  // bytes of whole records still to read from the file
  bool file_done_ = false;
  bool in_memory_ = false;
};

// A temporary file in $TMPDIR, else /tmp, already unlinked; null, with errno set, when none can
// be made.
std::FILE* temporary_file();

}  // namespace quarvel
