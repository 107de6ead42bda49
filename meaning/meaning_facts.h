// What the blocks of a GIF89a file say, beside where they are: the facts (declared in
// quarvel/facts.h) that the meaning decoder (meaning/meaning.h) works out of the extensions'
// bytes and hands to the listener after it, each with the byte offset of its block, and the
// constants of the extensions' layouts. A listener that does not put the decoder in front
// of it never gets them and pays nothing for them.
//
//   pixel_aspect(pixel_aspect_info)        after `header`: the screen's aspect byte
//   image_control(image_control_info)      after `image`: the Graphic Control block that
//                                          applies to it (see `image_control_info`)
//   graphic_control(graphic_control_info)  a Graphic Control Extension, before its
//                                          `extension_data` (or the `fatal` that cut it)
//   comment(comment_info)                  a Comment Extension, likewise
//   plain_text(plain_text_info)            a Plain Text Extension, likewise
//   application(application_info)         an Application Extension, likewise
//   finding(finding_info)                  something legal at the block level that a decoder
//                                          or a browser meets as a fault, in file order
//   animation(animation_info)              just before `end`: what a browser would play
//
// Extension blocks, after '!' and their function code (words little-endian):
//
//   0xF9 Graphic Control: one sub-block of 4 bytes:
//     0 1 flags: 0xE0 reserved, 0x1C disposal method, 0x02 user input, 0x01 transparent colour
//     1 2 delay time in hundredths of a second
//     3 1 transparent colour index
//   0xFE Comment: sub-blocks of text.
//   0x01 Plain Text: one sub-block of 12 bytes, then sub-blocks of text:
//     0 2 grid left  2 2 grid top  4 2 grid width  6 2 grid height
//     8 1 cell width  9 1 cell height  10 1 foreground index  11 1 background index
//   0xFF Application: one sub-block of 11 bytes, the identifier (8) and authentication code (3),
//     then the application's own sub-blocks. NETSCAPE2.0 and ANIMEXTS1.0 give:
//       sub-block id 1, 3 bytes: 1, loop count (a word; 0 for ever)
//       sub-block id 2, 5 bytes: 2, buffer size (4 bytes)
//     "XMP DataXMP" holds an XMP packet and "ICCRGBG1012" an ICC profile, whose sub-blocks are
//     measured here, not parsed.
#pragma once

#include <cstdint>
#include <string_view>

#include "quarvel/facts.h"
#include "quarvel/finding_kinds.h"

namespace quarvel {

inline constexpr std::uint8_t graphic_control_code = 0xF9;
inline constexpr std::uint8_t comment_code = 0xFE;
inline constexpr std::uint8_t plain_text_code = 0x01;
inline constexpr std::uint8_t application_code = 0xFF;

inline constexpr std::uint8_t graphic_control_bytes = 4;
inline constexpr std::uint8_t control_transparent_flag = 0x01;
inline constexpr std::uint8_t plain_text_header_size = 12;
inline constexpr std::uint8_t application_header_size = 11;
inline constexpr std::uint8_t loop_sub_block_id = 1;
inline constexpr std::uint8_t loop_sub_block_bytes = 3;
inline constexpr std::uint8_t buffer_sub_block_id = 2;
inline constexpr std::uint8_t buffer_sub_block_size = 5;

// The fields of a Graphic Control block's four bytes, each as quarvel/control_fields.h reads it.
constexpr control_info read_control(const unsigned char* bytes) {
  control_info fields;
#define QUARVEL_CONTROL_READ(name, type, read, key, words) \
  fields.name = static_cast<type>(read);
  QUARVEL_CONTROL_FIELDS(QUARVEL_CONTROL_READ)
#undef QUARVEL_CONTROL_READ
  return fields;
}

#define QUARVEL_FINDING_COUNT(code, value, other, words, zero_of, zero_words) +1
inline constexpr unsigned finding_type_count = 0 QUARVEL_FINDING_KINDS(QUARVEL_FINDING_COUNT);
#undef QUARVEL_FINDING_COUNT

}  // namespace quarvel
