// What the LZW check of an image finds (lzw/lzw_check.h) is `lzw_info` (quarvel/facts.h): the
// fact `lzw` that a listener which asks for it gets for each image, just before the image's
// `image_data` (or the `fatal` of a chain cut short). Here, the limits of the check and the
// way a fault is recorded.
#pragma once

#include <cstdint>

#include "quarvel/facts.h"

namespace quarvel {

// The minimum code sizes LZW can decode: 11 starts at 12-bit codes with room for entries, and
// 12 has no room for its clear and end codes in 12 bits. 0 decodes too, as giflib does it: one
// index, 0, clear 1, end 2, the first code in 1 bit (an index or a clear), the next in 2. GIF's
// own are 2 to 8.
inline constexpr int min_decodable_code_size = 0;
inline constexpr int max_decodable_code_size = 11;

#define QUARVEL_LZW_FAULT_COUNT(name, value, other, cost) +1
inline constexpr int lzw_fault_type_count = 0 QUARVEL_LZW_FAULT_KINDS(QUARVEL_LZW_FAULT_COUNT);
#undef QUARVEL_LZW_FAULT_COUNT

// Whether a fault of `kind` leaves the image cut short or not shown at all in the browsers,
// rather than whole in every decoder: the fault's cost column of quarvel/finding_kinds.h.
inline constexpr bool loses_pixels(lzw_fault_type kind) {
  constexpr bool shows_whole = false;
  constexpr bool loses_pixels = true;
  switch (kind) {
#define QUARVEL_LZW_FAULT_COST(name, value, other, cost) \
  case lzw_fault_type::name:                             \
    return cost;
    QUARVEL_LZW_FAULT_KINDS(QUARVEL_LZW_FAULT_COST)
#undef QUARVEL_LZW_FAULT_COST
  }
  return shows_whole || loses_pixels;
}

// Makes `type` the first fault of `lzw`, its code starting at bit `bit` of byte `offset`.
inline void record_fault(lzw_info& lzw, lzw_fault_type type, std::uint64_t offset, int bit,
                         int code) {
  lzw.sound = false;
  lzw.fault = type;
  lzw.fault_offset = offset;
  lzw.fault_bit = bit;
  lzw.fault_code = code;
}

}  // namespace quarvel
