// What the LZW check of an image finds (lzw/lzw_check.h): the fact `lzw` that a listener
// which asks for it gets for each image, just before the image's `image_data` (or the `fatal`
// of a chain cut short).
#pragma once

#include <cstdint>
#include <optional>

#include "quarvel/finding_kinds.h"

namespace quarvel {

// The minimum code sizes LZW can decode: 11 starts at 12-bit codes with room for entries, and
// 12 has no room for its clear and end codes in 12 bits. 0 decodes too, as giflib does it: one
// index, 0, clear 1, end 2, the first code in 1 bit (an index or a clear), the next in 2. GIF's
// own are 2 to 8.
inline constexpr int min_decodable_code_size = 0;
inline constexpr int max_decodable_code_size = 11;

// Each kind of first fault, by its one name (quarvel/finding_kinds.h says what each is).
enum class lzw_fault_kind {
#define QUARVEL_LZW_FAULT_KIND(name, value, other) name,
  QUARVEL_LZW_FAULT_KINDS(QUARVEL_LZW_FAULT_KIND)
#undef QUARVEL_LZW_FAULT_KIND
};

#define QUARVEL_LZW_FAULT_KIND(name, value, other) +1
inline constexpr int lzw_fault_kind_count = 0 QUARVEL_LZW_FAULT_KINDS(QUARVEL_LZW_FAULT_KIND);
#undef QUARVEL_LZW_FAULT_KIND

struct lzw_fault {
  lzw_fault_kind kind = lzw_fault_kind::undefined_code;
  // Where the code starts: the file offset of its first byte and the bit in that byte (0 the
  // least significant). For a fault at the end of the data, where the next code would start
  // (just past the data when it ends on a whole code); for `code_size`, the code size byte.
  std::uint64_t offset = 0;
  int bit = 0;
  int code = -1;  // the code read there; -1 where there is none (the data ended, the code size)
};

// What the codes of one image make. Counting stops at the first fault, the faulting code
// counted (its pixels too when its entry exists), so `pixels` past `image_pixels` or
// `largest_index` past the table show what the fault is.
struct lzw_facts {
  std::uint64_t offset = 0;  // of the image's ','
  std::uint64_t image_number = 0;
  int code_size = 0;
  int colors = 0;                  // of the colour table in force; 0 when there is none
  std::uint64_t pixels = 0;        // made by the codes
  std::uint64_t image_pixels = 0;  // width x height
  std::uint64_t codes = 0;         // read, clear and end codes included
  std::uint64_t clear_codes = 0;
  bool end_code = false;
  // Data bytes after the byte that holds the end code's last bit.
  std::uint64_t bytes_after_end = 0;
  int largest_index = -1;  // -1 when no code made a pixel
  std::optional<lzw_fault> first_fault;
};

}  // namespace quarvel
