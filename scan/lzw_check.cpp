#include "scan/lzw_check.h"

#include <algorithm>

namespace quarvel {

namespace {

constexpr std::uint16_t not_an_index = 0xFFFF;  // the first index of the clear and end codes
constexpr unsigned never = lzw_table_size + 1;  // a next free entry never reached

// Eight bytes as a little-endian number: one load where the processor is little-endian.
inline std::uint64_t little_endian_64(const unsigned char* p) {
  return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16 |
         std::uint64_t{p[3]} << 24 | std::uint64_t{p[4]} << 32 | std::uint64_t{p[5]} << 40 |
         std::uint64_t{p[6]} << 48 | std::uint64_t{p[7]} << 56;
}

inline unsigned grow_point(unsigned width) {
  return width < max_code_width ? 1u << width : never;
}

}  // namespace

void lzw_checker::start(const lzw_image& image) {
  image_ = image;
  facts_ = lzw_facts{};
  facts_.code_size = image.code_size;
  facts_.colors = image.colors;
  facts_.image_pixels = std::uint64_t{image.width} * std::uint64_t{image.height};
  stopped_ = false;
  accumulator_ = 0;
  bits_ = 0;
  stream_bytes_ = 0;
  end_byte_ = 0;
  pieces_fed_ = 0;
  colors_ = image.colors > 0 ? static_cast<unsigned>(image.colors) : 0;
  if (image.code_size < min_decodable_code_size || image.code_size > max_decodable_code_size) {
    facts_.first_fault = lzw_fault{lzw_fault_kind::code_size, image.code_size_offset, 0, -1};
    stopped_ = true;
    return;
  }
  clear_code_ = 1u << image.code_size;
  for (unsigned index = 0; index < clear_code_; ++index) {
    const auto i = static_cast<std::uint16_t>(index);
    table_[index] = entry{1, i};
  }
  table_[clear_code_] = entry{0, not_an_index};
  table_[clear_code_ + 1] = entry{0, not_an_index};
  clear();
}

// After a clear the next free entry is taken to be the end code's: the first code "makes" it,
// which changes nothing there, and the width grows as a decoder's does then: a code size of 1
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
  if (stopped_) return;

  // The walk's state in locals, so that the stores into the table do not make the compiler
  // reload it; back into the members around a rare code and at the end.
  const unsigned char* const begin = bytes.data();
  const unsigned char* p = begin;
  const unsigned char* const end = begin + bytes.size();
  std::uint64_t accumulator = accumulator_;
  unsigned bits = bits_;
  unsigned width = width_;
  std::uint64_t mask = (std::uint64_t{1} << width) - 1;
  unsigned next_free = next_free_;
  unsigned grow_at = grow_at_;
  std::uint64_t pixels = facts_.pixels;
  std::uint64_t codes = facts_.codes;
  int largest = facts_.largest_index;
  const unsigned colors = colors_;
  const std::uint64_t total = facts_.image_pixels;
  entry* const table = table_.data();

  const auto save = [&]() __attribute__((always_inline)) {
    accumulator_ = accumulator;
    bits_ = bits;
    width_ = width;
    next_free_ = next_free;
    grow_at_ = grow_at;
    facts_.pixels = pixels;
    facts_.codes = codes;
    facts_.largest_index = largest;
  };
  const auto load = [&]() __attribute__((always_inline)) {
    width = width_;
    mask = (std::uint64_t{1} << width) - 1;
    next_free = next_free_;
    grow_at = grow_at_;
    pixels = facts_.pixels;
    codes = facts_.codes;
    largest = facts_.largest_index;
  };
  // One code, taken from the accumulator; false once the walk has stopped. A code that makes
  // pixels within the image, of an entry that exists and indices within the table, is the
  // common one; every other (clear, end, a fault) is one rare branch.
  const auto step = [&]() __attribute__((always_inline)) -> bool {
    const auto code = static_cast<unsigned>(accumulator & mask);
    accumulator >>= width;
    bits -= width;
    const entry e = table[code];
    const std::uint64_t made = pixels + e.length;
    if ((code > next_free) | (e.first >= colors) | (made > total)) [[unlikely]] {
      const std::uint64_t consumed = (stream_start + static_cast<std::uint64_t>(p - begin)) * 8;
      save();
      rare_code(code, consumed - bits - width);
      if (stopped_) return false;
      load();
      return true;
    }
    // The entry this code completes needs nothing more: its first index and its length were
    // known when the code before began it. This code begins the next.
    next_free += next_free < lzw_table_size ? 1u : 0u;
    if (next_free >= grow_at) [[unlikely]] {
      ++width;
      mask = (std::uint64_t{1} << width) - 1;
      grow_at = grow_point(width);
    }
    table[next_free] = entry{static_cast<std::uint16_t>(e.length + 1), e.first};
    pixels = made;
    largest = std::max(largest, int{e.first});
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
      fault_at(lzw_fault_kind::too_few_pixels, start_bit, static_cast<int>(code));
    }
    return;
  }
  if (code > next_free_) {
    fault_at(lzw_fault_kind::undefined_code, start_bit, static_cast<int>(code));
    return;
  }
  const entry e = table_[code];
  facts_.pixels += e.length;
  facts_.largest_index = std::max(facts_.largest_index, int{e.first});
  const lzw_fault_kind kind = colors_ == 0         ? lzw_fault_kind::no_color_table
                              : e.first >= colors_ ? lzw_fault_kind::index_past_table
                                                   : lzw_fault_kind::too_many_pixels;
  fault_at(kind, start_bit, static_cast<int>(code));
}

void lzw_checker::fault_at(lzw_fault_kind kind, std::uint64_t start_bit, int code) {
  facts_.first_fault =
      lzw_fault{kind, file_offset(start_bit / 8), static_cast<int>(start_bit % 8), code};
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

lzw_facts lzw_checker::finish() {
  if (!stopped_) {
    const std::uint64_t start_bit = stream_bytes_ * 8 - bits_;
    fault_at(facts_.pixels < facts_.image_pixels ? lzw_fault_kind::too_few_pixels
                                                 : lzw_fault_kind::no_end_code,
             start_bit, -1);
  }
  if (facts_.end_code) facts_.bytes_after_end = stream_bytes_ - end_byte_ - 1;
  return facts_;
}

}  // namespace quarvel
