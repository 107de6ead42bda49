// An image's first LZW fault as a finding (meaning/meaning_facts.h), at the byte where the
// fault's code starts: the one mapping for quarvel-json, the library and the page. Which
// figures of the check the finding holds is the fault's row of quarvel/finding_kinds.h.
#pragma once

#include <cstdint>

#include "lzw/lzw_facts.h"
#include "meaning/meaning_facts.h"

namespace quarvel {

// `lzw` has a first fault.
inline finding_info lzw_finding(const lzw_info& lzw) {
  // The figures a row may name; a negative code or index is never one a row names for its
  // fault (the code size's code is -1, an index is read only where a code made pixels).
  const struct {
    std::uint64_t code_size, code, largest_index, colors, pixels, image_pixels, none;
  } figures{static_cast<unsigned>(lzw.code_size),
            static_cast<unsigned>(lzw.fault_code),
            static_cast<unsigned>(lzw.largest_index),
            static_cast<unsigned>(lzw.colors),
            lzw.pixels,
            lzw.image_pixels,
            0};
  switch (lzw.fault) {
#define QUARVEL_LZW_FINDING(name, value, other, cost) \
  case lzw_fault_type::name:                    \
    return {finding_type::lzw_##name, lzw.fault_offset, figures.value, figures.other};
    QUARVEL_LZW_FAULT_KINDS(QUARVEL_LZW_FINDING)
#undef QUARVEL_LZW_FINDING
  }
  return {finding_type::lzw_no_end_code, lzw.fault_offset, 0, 0};
}

}  // namespace quarvel
