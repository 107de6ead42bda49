/*
 * Reads a colour table's entries in one go and notes how many bytes the input really held.
 */
#include "scan/color_table.h"

namespace quarvel {

color_table_info read_color_table_facts(byte_source& in, table_type kind,
                                         std::uint64_t image_number, int bits_per_pixel,
                                         color_table_scratch& scratch) {
  color_table_info table;
  table.offset = offset(in);
  table.type = kind;
  table.image_number = image_number;
  table.bits_per_pixel = bits_per_pixel;
  table.colors = 1 << bits_per_pixel;
  table.entries = read_fields(in, 3 * static_cast<std::size_t>(table.colors), scratch.data());
  // Bytes missing past the end do not move the offset: 2 colours with 4 bytes left give 4, not 6.
  table.held = static_cast<std::size_t>(offset(in) - table.offset);
  return table;
}

}  // namespace quarvel
