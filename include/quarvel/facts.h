// The facts of a GIF's blocks that the scan finds and the library hands to a caller's
// listener (quarvel/quarvel.h) as they are: declared once, here, for the scan, every face of
// the program and the library's callers alike. What only the scan's own listeners need (how
// many of a field's bytes the input holds, a flags byte as read) comes last in a struct, so
// that a caller built against an earlier header reads the members it knows. C++17; it
// includes only the tables of kinds beside it.
//
// Offsets count bytes from the start of the input; each block's offset is that of its first
// byte: 0 for the header, the ',' of an image, the '!' of an extension, the ';' of the
// terminator. Past the end of the input every byte of a fixed-size field reads as 0xFF.
//
// ABI: within one SONAME these structs only gain members at their end (quarvel/quarvel.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quarvel/control_fields.h"
#include "quarvel/fatal_kinds.h"
#include "quarvel/finding_kinds.h"
#include "quarvel/warning_kinds.h"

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
  // Of the 13 bytes of the signature and the screen descriptor, those the input holds, 1 to
  // 13 (since 1.3): a field from bytes past them reads 0xFF (the width at 6 and 7, the height
  // at 8 and 9, the flags at 10, the background at 11, the reserved byte at 12).
  std::uint8_t held = 13;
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
  // Of the 9 bytes after the ',', those the input holds (since 1.3): a field past them reads
  // 0xFF (left at 0 and 1, top at 2 and 3, width at 4 and 5, height at 6 and 7, the flags at 8).
  std::uint8_t held = 9;
};

// An extension's '!' and function code.
struct extension_info {
  std::uint64_t offset = 0;
  std::uint8_t code = 0;
  bool held = true;  // false when the input ends after the '!', where the code reads 0xFF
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

enum class table_type { global, local };

// The global colour table, or an image's local one.
struct color_table_info {
  std::uint64_t offset = 0;        // of its first entry
  std::uint64_t image_number = 0;  // of a local table, from 1; 0 for the global one
  int bits_per_pixel = 1;
  int colors = 2;
  // 3 * `colors` bytes, red, green and blue of each entry in turn; a component past the end
  // of the input reads 0xFF.
  const unsigned char* entries = nullptr;
  table_type type = table_type::global;  // since 1.3
  std::size_t held = 3 * 256;  // of those bytes, the ones the input holds (since 1.3)
};

// An image's LZW minimum code size byte.
struct code_size_info {
  std::uint64_t offset = 0;
  std::uint64_t image_number = 0;
  std::uint8_t code_size = 0;
  bool in_range = false;  // 2 to 8
  bool held = true;       // false past the end of the input, where it reads 0xFF (since 1.3)
};

// An image's data sub-block chain, once it has ended.
struct image_data_info {
  std::uint64_t offset = 0;  // of the image's ','
  std::uint64_t image_number = 0;
  std::uint8_t code_size = 0;
  std::uint64_t data_bytes = 0;  // the sum of the chain's length bytes
  // width * height / (8 / bits per pixel): the pixels packed, worked out in 32 bits as the
  // console report shows it.
  std::uint64_t possible_bytes = 0;
  std::uint64_t end = 0;  // just past the chain's zero byte, or the end of the input
  // The input ended before the chain's zero byte: where a length byte was due, or inside a
  // sub-block (`fatal` follows then, with scan_status::eof_in_sub_block, and `data_bytes`
  // counts the cut sub-block's length byte whole).
  bool ended_at_eof = false;
};

// Each kind of warning, as quarvel/warning_kinds.h describes it, in its order.
enum class warning_type {
#define QUARVEL_WARNING_TYPE(name, value, place) name,
  QUARVEL_WARNING_KINDS(QUARVEL_WARNING_TYPE)
#undef QUARVEL_WARNING_TYPE
};

// The places of an unexpected_data warning other than an image number (which is positive).
inline constexpr std::int64_t unexpected_before_terminator = -1;
inline constexpr std::int64_t unexpected_after_terminator = -2;

// Something that breaks the GIF87a layout; the scan goes on.
struct warning_info {
  warning_type type = warning_type::no_terminator;
  std::uint64_t offset = 0;  // of the block it belongs to, or where the walk stood
  std::uint64_t value = 0;
  std::int64_t place = 0;  // of `unexpected_data`: an image number, or one of the two above
  // The report's words for it on one line, without its "? -- ", as quarvel-json writes it:
  // "4 bytes of unexpected data found before image 1." The library's listeners get them; the
  // scan leaves them empty, for the program's faces write their own.
  std::string_view text = {};
};

// Each condition that stops a scan, as quarvel/fatal_kinds.h describes it, in its order.
enum class fatal_type {
#define QUARVEL_FATAL_TYPE(name, status) name,
  QUARVEL_FATAL_KINDS(QUARVEL_FATAL_TYPE)
#undef QUARVEL_FATAL_TYPE
};

// The condition that stopped the scan; `end` follows at once.
struct fatal_info {
  fatal_type type = fatal_type::not_gif;
  std::uint64_t block = 0;       // offset of the block it stopped in (0 for not_gif)
  std::uint64_t offset = 0;      // where the input ended (the first byte, for not_gif)
  std::uint64_t data_bytes = 0;  // of the chain so far, its last length byte counted
  std::string_view text = {};    // the report's words, on one line, as for a warning
};

// The fields of a Graphic Control block, as quarvel/control_fields.h lists them: disposal (0 to
// 7: 0 none given, 1 leave, 2 restore the background, 3 restore before), user_input,
// transparent, transparent_index (a colour index only when `transparent`), delay_cs
// (hundredths of a second) and flags (the first byte as read, which the others come from).
struct control_info {
#define QUARVEL_CONTROL_MEMBER(name, type, read, key, words) type name = 0;
  QUARVEL_CONTROL_FIELDS(QUARVEL_CONTROL_MEMBER)
#undef QUARVEL_CONTROL_MEMBER
};

// What the blocks of a GIF89a file say, beside where they are (since 1.2), which the meaning
// decoder (meaning/meaning.h) works out of the extensions' bytes. Extension blocks, after '!'
// and their function code (words little-endian):
//   0xF9 Graphic Control: 4 bytes: flags (0xE0 reserved, 0x1C disposal, 0x02 user input, 0x01
//        transparent), the delay in hundredths (a word), the transparent colour index
//   0xFE Comment: sub-blocks of text
//   0x01 Plain Text: 12 bytes of grid (left, top, width, height as words; cell width and height,
//        foreground and background index), then sub-blocks of text
//   0xFF Application: 11 bytes of identifier (8) and authentication code (3), then its own
//        sub-blocks; NETSCAPE2.0 and ANIMEXTS1.0 hold sub-block 1 (1, loop count as a word, 0
//        for ever) and sub-block 2 (2, buffer size in 4 bytes); "XMP DataXMP" holds an XMP
//        packet and "ICCRGBG1012" an ICC profile, measured, not parsed

// The screen descriptor's last byte, after `header`.
struct pixel_aspect_info {
  std::uint8_t value = 0;
  // A GIF89a file whose byte is not 0 gives the width of a pixel over its height as
  // numerator / 64, numerator = value + 15; 0, or a GIF87a file (where it is reserved), none,
  // nor an input that ends before the byte (`value` is then 0xFF).
  bool ratio_given = false;
  unsigned numerator = 0;
  std::uint64_t offset = 12;  // of the byte (since 1.3)
  static constexpr unsigned denominator = 64;
};

// A Graphic Control Extension, before its `extension_data` (or the `fatal` that cut it).
struct graphic_control_info {
  std::uint64_t offset = 0;  // of the '!'
  std::uint8_t size = 0;     // its first sub-block's length, 4 in a sound file; 0 without one
  bool complete = false;     // that sub-block held 4 bytes or more: `fields` were read
  control_info fields;
};

// The Graphic Control block that applies to an image, after its `image`, as browsers apply
// it (the rule is written once, in meaning/meaning.h): the last one since the image before,
// across any plain text, comment or application between them (a later one replaces an earlier
// one); none when that last one is not complete (its first sub-block holds fewer than 4
// bytes). Nothing carries over to the image after it, nor past the terminator; a plain text
// takes no control.
struct image_control_info {
  bool plain_text = false;         // always false: kept so that the struct's layout stays
  std::uint64_t offset = 0;        // of the image's ','
  std::uint64_t image_number = 0;
  std::uint64_t control = 0;       // of the Graphic Control block's '!'
  control_info fields;
};

// The text of a Comment or Plain Text: its first `text_limit()` bytes (meaning/meaning.h: valid
// until the extension's end has been handed on), and its whole length.
struct text_info {
  std::string_view text = {};
  std::uint64_t length = 0;  // of the whole text, every sub-block's bytes
  std::uint64_t sub_blocks = 0;
  bool cut() const { return text.size() < length; }
};

struct comment_info {
  std::uint64_t offset = 0;  // of the '!'
  text_info text;
};

struct plain_text_info {
  std::uint64_t offset = 0;  // of the '!'
  bool grid_given = false;   // the first sub-block held 12 bytes: the fields below were read
  std::uint16_t left = 0;
  std::uint16_t top = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t cell_width = 0;
  std::uint8_t cell_height = 0;
  std::uint8_t foreground = 0;
  std::uint8_t background = 0;
  text_info text;  // of the sub-blocks after the first
};

enum class application_type {
  other,    // any other identifier
  looping,  // NETSCAPE2.0 or ANIMEXTS1.0: loop count and buffer size
  xmp,      // XMP DataXMP: an XMP packet, measured, not parsed
  icc,      // ICCRGBG1012: an ICC profile, measured, not parsed
};

struct application_info {
  std::uint64_t offset = 0;     // of the '!'
  std::uint8_t size = 0;        // the first sub-block's length: 11 in a sound file
  bool identified = false;      // that sub-block held 11 bytes: the two texts below were read
  std::string_view identifier;  // 8 bytes, as they are
  std::string_view auth_code;   // 3 bytes
  application_type type = application_type::other;
  bool loop_count_given = false;   // of a looping application, read from its sub-block 1
  std::uint16_t loop_count = 0;    // 0: for ever
  std::uint64_t loop_offset = 0;   // of that sub-block's length byte
  bool buffer_size_given = false;  // read from its sub-block 2
  std::uint32_t buffer_size = 0;
  std::uint64_t payload_bytes = 0;       // of the sub-blocks after the first
  std::uint64_t payload_sub_blocks = 0;  // since 1.3
};

// The kinds of finding, each as quarvel/finding_kinds.h describes it, in its order: the
// enumerator's name is the finding's code.
enum class finding_type {
#define QUARVEL_FINDING_TYPE(code, value, other, words, zero_of, zero_words) code,
  QUARVEL_FINDING_KINDS(QUARVEL_FINDING_TYPE)
#undef QUARVEL_FINDING_TYPE
};

// Something a decoder or a browser meets as a fault though the block layout allows it; not a
// warning of the report.
struct finding_info {
  finding_type type = finding_type::graphic_control_size;
  std::uint64_t offset = 0;  // of the block it concerns
  std::uint64_t value = 0;
  std::uint64_t other = 0;
  // As quarvel-json writes them: "graphic_control_size", ..., and one sentence. The library's
  // listeners get them; the scan leaves them empty (words/findings.h has both).
  std::string_view code = {};
  std::string_view text = {};
};

// The first fault of an image's LZW data, each as quarvel/finding_kinds.h describes it, in its
// order. Of the findings, since 1.2, json_verify's lines have one for it, lzw_ and its name; an
// lzw_listener gets `lzw_info` instead.
enum class lzw_fault_type {
#define QUARVEL_LZW_FAULT_TYPE(name, value, other, cost) name,
  QUARVEL_LZW_FAULT_KINDS(QUARVEL_LZW_FAULT_TYPE)
#undef QUARVEL_LZW_FAULT_TYPE
};

// What an image's LZW codes make, checked without decoding a pixel (lzw/lzw_check.h), just
// before the image's `image_data` (or the `fatal` of a chain cut short); none for an image
// whose code size lies past the end of the input. Counting stops at the first fault, that code
// counted (its pixels too when its table entry exists), so `pixels` past `image_pixels` or
// `largest_index` past the table show what the fault is.
struct lzw_info {
  std::uint64_t offset = 0;  // of the image's ','
  std::uint64_t image_number = 0;
  int code_size = 0;
  int colors = 0;                  // of the colour table in force; 0 when there is none
  std::uint64_t pixels = 0;        // made by the codes
  std::uint64_t image_pixels = 0;  // width x height
  std::uint64_t codes = 0;         // read, clear and end codes included
  std::uint64_t clear_codes = 0;
  bool end_code = false;
  // Data bytes after the byte that holds the end code's last bit.
  std::uint64_t bytes_after_end = 0;
  int largest_index = -1;  // -1 when no code made a pixel
  bool sound = true;       // no fault; else the first one's members below
  lzw_fault_type fault = lzw_fault_type::undefined_code;
  // Where its code starts: the byte and the bit in it, 0 the least significant. For a fault at
  // the end of the data, where the next code would start (just past the data when it ends on a
  // whole code); for `code_size`, the code size byte.
  std::uint64_t fault_offset = 0;
  int fault_bit = 0;
  // The code read there; -1 where there is none (the data ended, the code size).
  int fault_code = -1;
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
