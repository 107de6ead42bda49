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

// Room for the bytes of the largest table, for a table that does not lie whole in the
// source's buffer.
using color_table_scratch = std::array<unsigned char, 3 * largest_color_table>;

// Reads exactly 3 << `bits_per_pixel` bytes (`bits_per_pixel` 1 to 8), the table of image
// `image_number` (0 for the global one), and returns its facts. Its entries lie in the
// source's buffer or in `scratch`, valid until the next read. A table that runs past the end
// of the file keeps its full count, every missing component 0xFF (`held` counts the others),
// and leaves the source at its end.
color_table_info read_color_table_facts(byte_source& in, table_type kind,
                                         std::uint64_t image_number, int bits_per_pixel,
                                         color_table_scratch& scratch);

// The same, handed to `listener` in one call.
template <typename Listener>
void read_color_table(byte_source& in, Listener& listener, table_type kind,
                      std::uint64_t image_number, int bits_per_pixel) {
  color_table_scratch scratch;
  listener.color_table(read_color_table_facts(in, kind, image_number, bits_per_pixel, scratch));
}

}  // namespace quarvel
