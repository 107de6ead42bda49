/*
 * Reads the header's fields in file order and prints each as it goes, so a warning stands beside
 * the field it concerns. The global colour table is listed last, and only when the flags declare
 * one.
 */
#include "scan/screen_header.h"

#include <string_view>

#include "scan/color_table.h"

namespace quarvel {

void scan_header(byte_source& in, report& out, scan_state& state) {
  if (read_byte(in) != signature_first_byte) {
    put(out, "\n? -- NOT a GIF file\n");
    stop_scan(exit_not_gif);
  }

  // The version is shown as text, so it ends at a zero byte; it also ends where the file does
  // rather than showing bytes that are not there.
  char version[6] = {'G'};
  // Starts at 1 because the 'G' is already stored.
  std::size_t shown = 1;
  bool ended = false;
  for (int i = 1; i < 6; ++i) {
    const int byte = read_byte(in);
    // Once set, `ended` stays set, but the loop still reads all five bytes so that the width
    // starts at offset 6.
    ended = ended || byte == 0 || byte == end_of_file;
    if (!ended) version[shown++] = static_cast<char>(byte);
  }
  put(out, "\nVersion: ");
  put(out, std::string_view(version, shown));

  // Read in separate statements because the order in which call arguments are evaluated is
  // unspecified.
  const std::uint16_t width = read_word(in);
  const std::uint16_t height = read_word(in);
  put_figures(out, "\nScreen Width:     ", width, "\tScreen Height:    ", height);

  const std::uint8_t flags = read_field(in);
  const bool has_global_map = (flags & screen_global_map_flag) != 0;
  put(out, has_global_map ? "\nGlobal Color Map: Yes" : "\nGlobal Color Map: No");
  if ((flags & screen_reserved_bit) != 0) put(out, "\n? -- Reserved zero bit is not zero.\n");

  const int color_resolution = ((flags & screen_color_resolution_mask) >> 4) + 1;
  const std::uint8_t background = read_field(in);
  put_figures(out, "\nColor res:  ", static_cast<unsigned>(color_resolution),
              "\tBackground index:  ", background);

  // The stored 0 to 7 means 1 to 8 bits, so 2 to 256 colours.
  const int bits_per_pixel = (flags & screen_bits_per_pixel_mask) + 1;
  const int colors = 1 << bits_per_pixel;
  put_figures(out, "\nBits per pixel: ", static_cast<unsigned>(bits_per_pixel),
              "\t# colors:  ", static_cast<unsigned>(colors));
  put(out, "\n");

  if (read_field(in) != 0) put(out, "\n? -- Reserved byte after Background index is not zero.\n");

  if (has_global_map) list_color_table(in, out, state.mode, colors);
  // Set even when no table follows.
  state.global_bits_per_pixel = bits_per_pixel;
}

}  // namespace quarvel
