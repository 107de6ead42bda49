#include "lzw/lzw_check.h"

#include <algorithm>

namespace quarvel {

namespace {

// The next free entry at which the width grows; at 12 bits, the one past the table, where the
// table is full.
inline unsigned grow_point(unsigned width) { return 1u << width; }

// Eight bytes as a little-endian number: one load where the processor is little-endian.
inline std::uint64_t little_endian_64(const unsigned char* p) {
  return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16 |
         std::uint64_t{p[3]} << 24 | std::uint64_t{p[4]} << 32 | std::uint64_t{p[5]} << 40 |
         std::uint64_t{p[6]} << 48 | std::uint64_t{p[7]} << 56;
}

inline std::uint32_t entry_of(unsigned length, unsigned first) {
  return static_cast<std::uint32_t>(first << 16 | length);
}
inline unsigned length_of(std::uint32_t entry) { return entry & 0xFFFF; }
inline unsigned first_of(std::uint32_t entry) { return entry >> 16; }

}  // namespace

void lzw_checker::start(const lzw_image& image) {
  image_ = image;
  facts_ = lzw_info{};
  facts_.code_size = image.code_size;
  facts_.colors = image.colors;
  facts_.image_pixels = std::uint64_t{image.width} * std::uint64_t{image.height};
  stopped_ = false;
  padding_ = false;
  accumulator_ = 0;
  bits_ = 0;
  stream_bytes_ = 0;
  end_byte_ = 0;
  pieces_fed_ = 0;
  colors_ = image.colors > 0 ? static_cast<unsigned>(image.colors) : 0;
  if (image.code_size < min_decodable_code_size || image.code_size > max_decodable_code_size) {
    record_fault(facts_, lzw_fault_type::code_size, image.code_size_offset, 0, -1);
    stopped_ = true;
    return;
  }
  // Every index a code makes is made first by the code of that index alone (an entry's string
  // is made of strings made before it), so an index past the table is caught at its own code.
  clear_code_ = 1u << image.code_size;
  for (unsigned index = 0; index < clear_code_; ++index) {
    table_[index] = entry_of(index < colors_ ? 1 : 0, index);
  }
  table_[clear_code_] = entry_of(0, 0);
  table_[clear_code_ + 1] = entry_of(0, 0);
  clear();
}

// After a clear the next free entry is taken to be the end code's: the first code "makes" it,
// which writes nothing there, and the width grows as a decoder's does then: a code size of 1
// goes to 3 bits after the first code, one of 0 to 2 bits, then to 3 after the second (the
// width grows once the next free entry has passed what it holds, which for 0 it has at once).
void lzw_checker::clear() {
  next_free_ = clear_code_ + 1;
  width_ = static_cast<unsigned>(image_.code_size) + 1;
  grow_at_ = grow_point(width_);
}

void lzw_checker::feed(std::uint64_t offset, std::span<const unsigned char> bytes) {
  if (bytes.empty()) return;
  pieces_[pieces_fed_ % pieces_kept] = piece{stream_bytes_, offset, bytes.size()};
  ++pieces_fed_;
  const std::uint64_t stream_start = stream_bytes_;
  stream_bytes_ += bytes.size();
  if (padding_) {
    // A byte after it: it was a code.
    padding_ = false;
    stopped_ = false;
    rare_code(0, padding_bit_);
  }
  if (stopped_) return;

  // The walk's state in locals, so that the stores into the table do not make the compiler
  // reload it; back into the members around a rare code and at the end. Few of them, so that
  // they all stay in registers: the pixels as what is left of the image's.
  const unsigned char* const begin = bytes.data();
  const unsigned char* p = begin;
  const unsigned char* const end = begin + bytes.size();
  std::uint64_t accumulator = accumulator_;
  unsigned bits = bits_;
  unsigned width = width_;
  std::uint64_t mask = (std::uint64_t{1} << width) - 1;
  unsigned next_free = next_free_;
  unsigned grow_at = grow_at_;
  std::uint64_t left = facts_.image_pixels - facts_.pixels;
  std::uint64_t codes = facts_.codes;
  unsigned largest = facts_.largest_index < 0 ? 0 : static_cast<unsigned>(facts_.largest_index);
  std::uint32_t* const table = table_.data();

  const auto save = [&]() __attribute__((always_inline)) {
    accumulator_ = accumulator;
    bits_ = bits;
    width_ = width;
    next_free_ = next_free;
    grow_at_ = grow_at;
    facts_.pixels = facts_.image_pixels - left;
    facts_.codes = codes;
    if (codes != 0 && facts_.pixels != 0) facts_.largest_index = static_cast<int>(largest);
  };
  const auto load = [&]() __attribute__((always_inline)) {
    width = width_;
    mask = (std::uint64_t{1} << width) - 1;
    next_free = next_free_;
    grow_at = grow_at_;
    left = facts_.image_pixels - facts_.pixels;
    codes = facts_.codes;
  };
  // One code, taken from the accumulator; false once the walk has stopped. A code that makes
  // pixels within the image, of an entry that exists and indices within the table, is the
  // common one; every other (clear, end, a fault) has a length of 0 or is past the next free
  // entry, and takes one rare branch. A length of 0 less 1 is past any count of pixels left.
  const auto step = [&]() __attribute__((always_inline)) -> bool {
    const auto code = static_cast<unsigned>(accumulator & mask);
    accumulator >>= width;
    bits -= width;
    const std::uint32_t e = table[code];
    const std::uint64_t length = length_of(e);
    if ((code > next_free) | (length - 1 >= left)) [[unlikely]] {
      const std::uint64_t consumed = (stream_start + static_cast<std::uint64_t>(p - begin)) * 8;
      save();
      rare_code(code, consumed - bits - width);
      if (stopped_) return false;
      load();
      return true;
    }
    left -= length;
    // The entry this code completes needs nothing more: its first index and its length were
    // known when the code before began it. This code begins the next, one longer.
    if (++next_free >= grow_at) [[unlikely]] {
      if (width < max_code_width) {
        ++width;
        mask = (std::uint64_t{1} << width) - 1;
        grow_at = grow_point(width);
      } else {
        next_free = lzw_table_size;  // the table is full: entries are read, not made
      }
    }
    table[next_free] = e + 1;
    largest = std::max(largest, first_of(e));
    ++codes;
    return true;
  };

  // Eight bytes at a time while there are eight: the accumulator is topped up to 56 to 63 bits,
  // room for four codes of 12 bits. The bits above the count are those of the next bytes,
  // loaded again, to the same places, by the next top-up.
  while (end - p >= 8) {
    accumulator |= little_endian_64(p) << bits;
    p += (63 - bits) >> 3;
    bits |= 56;
    if (!step() || !step() || !step() || !step()) return;
  }
  for (;;) {
    while (bits >= width) {
      if (!step()) return;
    }
    if (p == end) break;
    accumulator |= std::uint64_t{*p++} << bits;
    bits += 8;
  }
  save();
}

void lzw_checker::rare_code(unsigned code, std::uint64_t start_bit) {
  // An encoder fills the rest of the byte that its last code ends in with zero bits; a full
  // image's stream that lacks only its end code has them where a decoder that reads on finds a
  // code of index 0. Zero bits to the end of the last byte fed, after a code that ended in it:
  // whether they are that padding, only the next byte, or the end of the data, tells.
  const std::uint64_t rest = accumulator_ & ((std::uint64_t{1} << bits_) - 1);
  if (facts_.pixels >= facts_.image_pixels && code == 0 && rest == 0 && start_bit % 8 != 0 &&
      start_bit / 8 + 1 == stream_bytes_) {
    padding_ = true;
    padding_bit_ = start_bit;
    stopped_ = true;
    return;
  }
  ++facts_.codes;
  if (code == clear_code_) {
    ++facts_.clear_codes;
    clear();
    return;
  }
  if (code == clear_code_ + 1) {
    facts_.end_code = true;
    end_byte_ = (start_bit + width_ - 1) / 8;
    stopped_ = true;
    if (facts_.pixels < facts_.image_pixels) {
      fault_at(lzw_fault_type::too_few_pixels, start_bit, static_cast<int>(code));
    }
    return;
  }
  if (code > next_free_) {
    fault_at(lzw_fault_type::undefined_code, start_bit, static_cast<int>(code));
    return;
  }
  const std::uint32_t e = table_[code];
  const bool past_table = length_of(e) == 0;  // an index's own code: no other has length 0
  facts_.pixels += past_table ? 1 : length_of(e);
  facts_.largest_index = std::max(facts_.largest_index, static_cast<int>(first_of(e)));
  const lzw_fault_type kind = !past_table    ? lzw_fault_type::too_many_pixels
                              : colors_ == 0 ? lzw_fault_type::no_color_table
                                             : lzw_fault_type::index_past_table;
  fault_at(kind, start_bit, static_cast<int>(code));
}

void lzw_checker::fault_at(lzw_fault_type kind, std::uint64_t start_bit, int code) {
  record_fault(facts_, kind, file_offset(start_bit / 8), static_cast<int>(start_bit % 8), code);
  stopped_ = true;
}

std::uint64_t lzw_checker::file_offset(std::uint64_t stream_byte) const {
  if (pieces_fed_ == 0) return image_.code_size_offset + 1;  // where the first length byte is
  const std::uint64_t kept = std::min<std::uint64_t>(pieces_fed_, pieces_kept);
  for (std::uint64_t back = 1; back <= kept; ++back) {
    const piece& at = pieces_[(pieces_fed_ - back) % pieces_kept];
    if (stream_byte >= at.stream_start && stream_byte < at.stream_start + at.size) {
      return at.offset + (stream_byte - at.stream_start);
    }
  }
  // Past the last byte fed: just after it.
  const piece& last = pieces_[(pieces_fed_ - 1) % pieces_kept];
  return last.offset + last.size;
}

lzw_info lzw_checker::finish() {
  if (padding_) {
    padding_ = false;
    fault_at(lzw_fault_type::no_end_code, padding_bit_, -1);
  } else if (!stopped_) {
    const std::uint64_t start_bit = stream_bytes_ * 8 - bits_;
    fault_at(facts_.pixels < facts_.image_pixels ? lzw_fault_type::too_few_pixels
                                                 : lzw_fault_type::no_end_code,
             start_bit, -1);
  }
  if (facts_.end_code) facts_.bytes_after_end = stream_bytes_ - end_byte_ - 1;
  return facts_;
}

}  // namespace quarvel
