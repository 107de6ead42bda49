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

#include "scan/byte_source.h"
#include "scan/report.h"
#include "scan/scan_state.h"

namespace quarvel {

inline constexpr int signature_first_byte = 'G';

inline constexpr std::uint8_t screen_global_map_flag = 0x80;
inline constexpr std::uint8_t screen_color_resolution_mask = 0x70;
inline constexpr std::uint8_t screen_reserved_bit = 0x08;
inline constexpr std::uint8_t screen_bits_per_pixel_mask = 0x07;

// Reports the header and leaves `in` at the first block separator, with the global bits per
// pixel in `state`. Stops the scan (exit_not_gif) when the first byte is not 'G', an empty
// file included. Past the end of the file the header's fields read as 0xFF bytes; the version
// text shows only the bytes the file holds, up to the first zero byte among them.
void scan_header(byte_source& in, report& out, scan_state& state);

}  // namespace quarvel
