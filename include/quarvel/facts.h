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

// The file as Chromium shows it, just before `end` (since 1.3): the rules browsers follow,
// which differ from the format's letter, are written once, in meaning/playback.h. Where
// Firefox differs, a finding says how.
struct playback_info {
  bool opens = false;  // a browser shows anything at all
  // The logical screen grown to the first frame's right and bottom edges; 0 by 0 when it
  // does not open.
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  std::uint64_t frames = 0;  // the frames shown; each was handed on as a `played_frame`
  bool loop_count_given = false;
  std::uint16_t loop_count = 0;  // as played: 0 for ever
  std::uint64_t plays = 1;       // 0 for ever, 1 without a loop count, loop count + 1
  std::uint64_t duration_ms = 0; // of one play, each delay as played
  // Of all plays: duration_ms x plays; not given when it plays for ever.
  bool all_plays_given = true;
  std::uint64_t all_plays_ms = 0;
};

// One frame as a browser plays it, in order, before `playback`.
struct played_frame_info {
  std::uint64_t image = 0;     // the image it shows, from 0 in file order
  std::uint64_t delay_ms = 0;  // as played: a delay of 10 ms or less plays as 100 ms
};

// What a decoder would spend on the file, known before any decode (since 1.3), just before
// `end`. The figures a service sets its limits on, each as the formula of a known decoder.
struct cost_info {
  std::uint64_t canvas_pixels = 0;  // the canvas as played, width x height
  std::uint64_t frames = 0;         // as played
  std::uint64_t total_pixels = 0;   // canvas_pixels x frames: sharp's and libvips' figure
  std::uint64_t area_sum = 0;       // the frames' own areas added: imgproxy's and Cloudflare's
  std::uint64_t frame_pixels = 0;   // the largest frame's area
  std::uint64_t rgba_bytes = 0;     // total_pixels x 4: every frame composed in RGBA
  std::uint64_t data_bytes = 0;     // the images' compressed bytes
  // The pixels the images' LZW data really makes (the check's, each image's at most its own
  // area): only under the LZW check, so that a header that lies is seen.
  bool data_pixels_given = false;
  std::uint64_t data_pixels = 0;
};

}  // namespace quarvel
