// What the blocks of a GIF89a file say, beside where they are: the facts that the meaning
// decoder (meaning/meaning.h) works out of the extensions' bytes and hands to the listener after
// it, each with the byte offset of its block. A listener that does not put the decoder in front
// of it never gets them and pays nothing for them.
//
//   pixel_aspect(pixel_aspect_facts)        after `header`: the screen's aspect byte
//   image_control(image_control_facts)      after `image`: the Graphic Control block that
//                                           applies to it (see `image_control_facts`)
//   graphic_control(graphic_control_facts)  a Graphic Control Extension, before its
//                                           `extension_data` (or the `fatal` that cut it)
//   comment(comment_facts)                  a Comment Extension, likewise
//   plain_text(plain_text_facts)            a Plain Text Extension, likewise
//   application(application_facts)         an Application Extension, likewise
//   finding(finding_facts)                  something legal at the block level that a decoder
//                                           or a browser meets as a fault, in file order
//   animation(animation_facts)              just before `end`: what a browser would play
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
inline constexpr std::uint8_t control_disposal_mask = 0x1C;
inline constexpr std::uint8_t control_user_input_flag = 0x02;
inline constexpr std::uint8_t control_transparent_flag = 0x01;
inline constexpr std::uint8_t plain_text_header_size = 12;
inline constexpr std::uint8_t application_header_size = 11;
inline constexpr std::uint8_t loop_sub_block_id = 1;
inline constexpr std::uint8_t loop_sub_block_bytes = 3;
inline constexpr std::uint8_t buffer_sub_block_id = 2;
inline constexpr std::uint8_t buffer_sub_block_size = 5;

// The screen descriptor's last byte: a pixel aspect ratio in a GIF89a file, reserved in GIF87a.
struct pixel_aspect_facts {
  std::uint64_t offset = 12;
  std::uint8_t value = 0;
  // The width of a pixel over its height, (value + 15) / 64: only for a GIF89a file whose
  // byte is not 0 (0 gives no ratio), and not past the end of the input, where it reads 0xFF.
  bool ratio_given = false;
  unsigned numerator = 0;  // value + 15
  static constexpr unsigned denominator = 64;
};

// The four bytes of a Graphic Control block, read whole: the public fields (quarvel/facts.h),
// and the flags byte as read, which they come from.
struct control_fields : control_info {
  std::uint8_t flags = 0;
};

struct graphic_control_facts {
  std::uint64_t offset = 0;  // of the '!'
  std::uint8_t size = 0;     // the first sub-block's length: 4, or 0 for an empty chain
  bool complete = false;     // the first sub-block held at least 4 bytes: `fields` are read
  control_fields fields;
};

// The Graphic Control block that applies to an image, as browsers apply it (the rule is
// written once, in meaning/meaning.h): the last one since the image before, across any plain
// text, comment or application between them; none when that last one is not complete.
struct image_control_facts {
  std::uint64_t offset = 0;  // of the image's ','
  std::uint64_t image_number = 0;
  std::uint64_t control = 0;       // of the Graphic Control block's '!'
  control_fields fields;
};

// A Comment's text, and a Plain Text's: up to the decoder's text limit, kept whole in `text`
// (valid until the extension's end has been handed on: see meaning/meaning.h), with the whole
// length in `length`.
struct text_facts {
  std::string_view text;
  std::uint64_t length = 0;  // of the whole text, every sub-block's bytes
  std::uint64_t sub_blocks = 0;
  bool cut() const { return text.size() < length; }
};

struct comment_facts {
  std::uint64_t offset = 0;  // of the '!'
  text_facts text;
};

struct plain_text_facts {
  std::uint64_t offset = 0;  // of the '!'
  bool grid_given = false;   // the first sub-block held 12 bytes: the fields below are read
  std::uint16_t left = 0;
  std::uint16_t top = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t cell_width = 0;
  std::uint8_t cell_height = 0;
  std::uint8_t foreground = 0;
  std::uint8_t background = 0;
  text_facts text;  // the sub-blocks after the first
};

enum class application_kind {
  other,    // any identifier not below
  looping,  // NETSCAPE2.0 or ANIMEXTS1.0: loop count and buffer size
  xmp,      // XMP DataXMP
  icc,      // ICCRGBG1012
};

struct application_facts {
  std::uint64_t offset = 0;     // of the '!'
  std::uint8_t size = 0;        // the first sub-block's length: 11, or 0 for an empty chain
  bool identified = false;      // that sub-block held 11 bytes: the two texts are read
  std::string_view identifier;  // 8 bytes, as they are
  std::string_view auth_code;   // 3 bytes
  application_kind kind = application_kind::other;
  bool loop_count_given = false;   // of a looping application, read from its sub-block 1
  std::uint16_t loop_count = 0;    // 0: for ever
  std::uint64_t loop_offset = 0;   // of that sub-block's length byte
  bool buffer_size_given = false;  // read from its sub-block 2
  std::uint32_t buffer_size = 0;
  std::uint64_t payload_bytes = 0;  // of the sub-blocks after the identifier's
  std::uint64_t payload_sub_blocks = 0;
};

// Each kind of finding, by its one name and in the order of its number (the table,
// quarvel/finding_kinds.h, gives what each means and its words: words/findings.h).
enum class finding_kind : std::uint8_t {
#define QUARVEL_FINDING_KIND(code, value, other, words, zero_of, zero_words) code,
  QUARVEL_FINDING_KINDS(QUARVEL_FINDING_KIND)
#undef QUARVEL_FINDING_KIND
};

#define QUARVEL_FINDING_KIND(code, value, other, words, zero_of, zero_words) +1
inline constexpr unsigned finding_kind_count = 0 QUARVEL_FINDING_KINDS(QUARVEL_FINDING_KIND);
#undef QUARVEL_FINDING_KIND

struct finding_facts {
  finding_kind kind = finding_kind::graphic_control_size;
  std::uint64_t offset = 0;  // of the block it concerns
  std::uint64_t value = 0;
  std::uint64_t other = 0;
};

using animation_facts = animation_info;  // quarvel/facts.h

}  // namespace quarvel
