// The first stage of a scan: the signature and the logical screen descriptor, then the global
// colour table when the file declares one.
//
// Layout of the first 13 bytes (words little-endian):
//   0   1  'G', the only signature byte that is tested
//   1   5  the rest of the signature and the version ("IF87a", "IF89a"), shown, not tested
//   6   2  screen width
//   8   2  screen height
//   10  1  flags: 0x80 global colour map present, 0x70 colour resolution - 1,
//                 0x08 reserved (must be 0), 0x07 bits per pixel - 1
//   11  1  background colour index
//   12  1  reserved, must be 0
//   13     global colour table, 3 bytes per colour, when flag 0x80 is set
#pragma once

#include <cstdint>
#include <string_view>

#include "scan/byte_source.h"
#include "scan/color_table.h"
#include "scan/facts.h"
#include "scan/scan_state.h"

namespace quarvel {

inline constexpr int signature_first_byte = 'G';
inline constexpr std::size_t signature_size = 6;

inline constexpr std::uint8_t screen_global_map_flag = 0x80;
inline constexpr std::uint8_t screen_color_resolution_mask = 0x70;
inline constexpr std::uint8_t screen_reserved_bit = 0x08;
inline constexpr std::uint8_t screen_bits_per_pixel_mask = 0x07;

// Hands the header to `listener` and leaves `in` at the first block separator, with the global
// bits per pixel in `state`. Stops the scan (exit_not_gif) when the first byte is not 'G', an
// empty file included. Past the end of the file the header's fields read as 0xFF bytes; the
// version text holds only the bytes the file holds, up to the first zero byte among them.
template <typename Listener>
void scan_header(byte_source& in, Listener& listener, scan_state& state) {
  if (read_byte(in) != signature_first_byte) {
    listener.fatal(fatal_info{fatal_type::not_gif, 0, 0, 0});
    stop_scan(exit_not_gif);
  }

  char signature[signature_size] = {'G'};
  std::size_t held = 1;
  std::size_t shown = 0;
  for (; held < signature_size; ++held) {
    const int byte = read_byte(in);
    if (byte == end_of_file) break;
    signature[held] = static_cast<char>(byte);
    if (byte == 0 && shown == 0) shown = held;
  }
  if (shown == 0) shown = held;

  header_info header;
  header.version = std::string_view(signature, shown);
  header.signature = std::string_view(signature, held);
  header.width = read_word(in);
  header.height = read_word(in);
  header.flags = read_field(in);
  header.global_color_table = (header.flags & screen_global_map_flag) != 0;
  header.reserved_bit = (header.flags & screen_reserved_bit) != 0;
  header.color_resolution = ((header.flags & screen_color_resolution_mask) >> 4) + 1;
  header.background = read_field(in);
  header.bits_per_pixel = (header.flags & screen_bits_per_pixel_mask) + 1;
  header.colors = 1 << header.bits_per_pixel;
  header.reserved_byte = read_field(in);
  header.held = static_cast<std::uint8_t>(offset(in));
  listener.header(header);
  if (header.reserved_bit) listener.warning({warning_type::screen_reserved_bit, 0, 0, 0});
  if (header.reserved_byte != 0) listener.warning({warning_type::screen_reserved_byte, 0, 0, 0});

  if (header.global_color_table) {
    read_color_table(in, listener, table_type::global, 0, header.bits_per_pixel);
  }
  state.global_bits_per_pixel = header.bits_per_pixel;
}

}  // namespace quarvel
