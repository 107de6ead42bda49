// The check of an image's LZW data without decoding a pixel.
//
// GIF's LZW data is a stream of variable-width codes packed least significant bit first into
// the bytes of the image's data sub-blocks, one stream across the whole chain. With a minimum
// code size of N:
//   0 .. 2^N - 1   a colour index, a string of one pixel
//   2^N            clear: the table goes back to its first state and the width to N + 1 bits
//   2^N + 1        end: the image's data is over; any bytes after it are not codes
//   2^N + 2 ..     a table entry; every code after the first one after a clear adds one, the
//                  string of the code before it followed by the first index of this one's (of
//                  that same string's first index when the code is the entry about to be made)
// The width grows by a bit each time the next free entry passes 2^width - 1, up to 12 bits; once
// 4096 entries are made the table is full and stays so, 12-bit codes read against it, until a
// clear code (a full table without a clear is legal).
//
// To check the stream it is enough to know of each entry the length of its string and its
// first index: a new entry's come from its prefix's in constant time, so the check costs one
// step per code, whatever the pixels. An entry's largest index is not needed: every index of a
// string was the first index of an earlier code's string, so the largest index made so far is
// the largest first index, and the first code that makes an index past the colour table is the
// first whose string begins with one.
//
// Minimum code sizes 0 to 11 can be decoded (lzw/lzw_facts.h says why).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "lzw/lzw_facts.h"

namespace quarvel {

inline constexpr unsigned max_code_width = 12;
inline constexpr unsigned lzw_table_size = 1u << max_code_width;  // 4096 entries

// The image an LZW check is for.
struct lzw_image {
  std::uint64_t code_size_offset = 0;  // of the code size byte; the data follow it
  int code_size = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  int colors = 0;  // of the colour table in force, 0 when there is none
};

// Checks one image at a time: `start`, then `feed` with each sub-block's bytes in order, then
// `finish`. Holds no pixels and allocates nothing: its size is the table, 16 KiB.
class lzw_checker {
 public:
  void start(const lzw_image& image);
  // `bytes` are the next data bytes of the image; `offset` is the file offset of the first.
  // They need not be kept after the call.
  void feed(std::uint64_t offset, std::span<const unsigned char> bytes);
  // The figures once the data have ended (a cut chain ends where the file did).
  lzw_info finish();

 private:
  // Where a piece fed lies: the last few are kept, to place a fault's code in the file.
  struct piece {
    std::uint64_t stream_start = 0;  // its first byte's index among the image's data bytes
    std::uint64_t offset = 0;        // in the file
    std::uint64_t size = 0;
  };
  static constexpr int pieces_kept = 4;  // a code starts at most 2 bytes before its last byte

  void clear();
  void rare_code(unsigned code, std::uint64_t start_bit);
  void fault_at(lzw_fault_type kind, std::uint64_t start_bit, int code);
  std::uint64_t file_offset(std::uint64_t stream_byte) const;

  lzw_image image_;
  lzw_info facts_;
  bool stopped_ = false;  // a fault or the end code: no more codes are read
  // A code of zero bits read after the image was full, from the last byte fed, past its first
  // bit, the bits after it zero too: the padding of the data's last byte if no byte follows
  // (the walk stops for now).
  bool padding_ = false;
  std::uint64_t padding_bit_ = 0;
  unsigned clear_code_ = 0;
  unsigned next_free_ = 0;
  unsigned width_ = 0;
  unsigned grow_at_ = 0;  // the next free entry at which the width grows
  unsigned colors_ = 0;
  std::uint64_t accumulator_ = 0;  // bits not yet taken, the next one lowest
  unsigned bits_ = 0;
  std::uint64_t stream_bytes_ = 0;
  std::uint64_t end_byte_ = 0;  // the index of the byte that holds the end code's last bit
  std::array<piece, pieces_kept> pieces_{};
  std::uint64_t pieces_fed_ = 0;
  // Of each entry (and of each index, as an entry of one pixel): the length of its string in
  // the low 16 bits, its first index in the high 16, so that the entry a code begins, one
  // longer, is the code's plus 1. The clear and end codes, and each index past the colour
  // table, have the length 0, which sends them off the common path. One entry past the last
  // is written as the next while the table is full, and never read.
  std::array<std::uint32_t, lzw_table_size + 1> table_{};
};

}  // namespace quarvel
