// Colour tables: the global table after the screen descriptor and each local table after an
// image descriptor.
//
// A colour table is 2 to 256 entries of three bytes each, red, green, blue, 0 to 255; the
// table holds no count of its own: the descriptor before it gives its bits per pixel, and
// 1 << bits per pixel entries follow.
#pragma once

#include <array>
#include <cstdint>

#include "scan/byte_source.h"
#include "scan/facts.h"

namespace quarvel {

inline constexpr int largest_color_table = 256;

// Reads exactly 3 << `bits_per_pixel` bytes and hands them to `listener` in one call. A table
// that runs past the end of the file is handed over to its full count, every missing component
// 0xFF.
template <typename Listener>
void read_color_table(byte_source& in, Listener& listener, table_kind kind,
                      std::uint64_t image_number, int bits_per_pixel) {
  color_table_facts table;
  table.offset = offset(in);
  table.kind = kind;
  table.image_number = image_number;
  table.bits_per_pixel = bits_per_pixel;
  table.colors = 1 << bits_per_pixel;
  std::array<unsigned char, 3 * largest_color_table> scratch;
  table.entries = read_fields(in, 3 * static_cast<std::size_t>(table.colors), scratch.data());
  listener.color_table(table);
}

}  // namespace quarvel
