// The facts of a GIF's blocks that the scan finds and the library hands to a caller's
// listener (quarvel/quarvel.h) as they are: declared once, here, for both. The scan's own
// structs of the same facts (scan/facts.h, meaning/meaning_facts.h) are these, or these with
// what only the scan needs after them. C++17, and it includes nothing of the library's.
//
// Offsets count bytes from the start of the input; each block's offset is that of its first
// byte: 0 for the header, the ',' of an image, the '!' of an extension, the ';' of the
// terminator. Past the end of the input every byte of a fixed-size field reads as 0xFF.
//
// ABI: within one SONAME these structs only gain members at their end (quarvel/quarvel.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace quarvel {

// The signature and the logical screen descriptor.
struct header_info {
  std::string_view version;    // as the report shows it: up to the first zero byte or the end
  std::string_view signature;  // the 1 to 6 signature bytes the file holds, zero bytes included
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t flags = 0;  // as read; the members below come from it
  bool global_color_table = false;
  bool reserved_bit = false;  // must be clear
  int color_resolution = 1;
  std::uint8_t background = 0;
  int bits_per_pixel = 1;
  int colors = 2;
  std::uint8_t reserved_byte = 0;  // must be 0
};

// An image descriptor.
struct image_info {
  std::uint64_t offset = 0;  // of the ','
  std::uint64_t number = 0;  // from 1
  std::uint16_t left = 0;
  std::uint16_t top = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t flags = 0;  // as read; the members below come from it
  bool interlaced = false;
  bool local_color_table = false;
  bool reserved_bits = false;  // must be clear
  int bits_per_pixel = 1;      // of the local table when there is one, else the screen's
};

// An extension's '!' and function code.
struct extension_info {
  std::uint64_t offset = 0;
  std::uint8_t code = 0;
};

// An extension's data sub-block chain, once it has ended.
struct extension_data_info {
  std::uint64_t offset = 0;  // of the '!'
  std::uint8_t code = 0;
  std::uint64_t data_bytes = 0;
  std::uint64_t end = 0;
  bool ended_at_eof = false;  // as for image_data_info
};

// A run of bytes between blocks that belong to no block.
struct stray_info {
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
};

struct terminator_info {
  std::uint64_t offset = 0;  // of the ';'
};

// The fields of a Graphic Control block.
struct control_info {
  int disposal = 0;  // 0 to 7: 0 none given, 1 leave, 2 restore the background, 3 restore before
  bool user_input = false;
  bool transparent = false;
  std::uint8_t transparent_index = 0;  // a colour index only when `transparent`
  std::uint16_t delay_cs = 0;          // hundredths of a second
};

// What a browser plays, just before `end`.
struct animation_info {
  std::uint64_t frames = 0;
  bool loop_count_given = false;
  std::uint16_t loop_count = 0;   // the last block's first, as browsers play it; 0 for ever
  std::uint64_t plays = 1;        // 0 for ever, 1 without a loop count, loop count + 1
  std::uint64_t duration_cs = 0;  // the images' delays
  std::uint64_t played_ms = 0;    // as Chromium and Firefox time it: a delay under 2 is 100 ms
  std::uint64_t max_frame_pixels = 0;
  std::uint64_t total_pixels = 0;
};

}  // namespace quarvel
