// The image records of a JSON line's spill log (json/spill_log.h): what an image's object needs,
// kept in 4 to a dozen bytes until the scan has ended, where its JSON takes 200.
//
// An image's record: the step from the last one's offset, a flags byte, its layout (the
// descriptor's figures and its code size), data bytes, possible bytes and control, and the
// count of its colour table's colours; its LZW check's figures, and its colour table in pieces
// of `table_piece_bytes`, in records of their own after it. A layout or a control that is the
// one of the image before (as most frames of an animation have) is only a flag, which lets the
// writer of the JSON copy that one's text again rather than make it anew.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "json/spill_log.h"
#include "lzw/lzw_facts.h"
#include "meaning/meaning_facts.h"

namespace quarvel {

// An image record's flags byte.
inline constexpr std::uint8_t image_interlaced_bit = 1;
inline constexpr std::uint8_t image_local_table_bit = 2;
inline constexpr std::uint8_t image_code_size_bit = 4;
inline constexpr std::uint8_t image_control_bit = 8;
inline constexpr std::uint8_t image_lzw_bit = 16;  // a record of its LZW check follows
inline constexpr std::uint8_t image_table_bit = 32;  // and records of its colour table
// The layout (position, size, flags, bits per pixel, code size) of the image before, which had
// no colour table; the control of the last image that had one.
inline constexpr std::uint8_t image_same_layout_bit = 64;
inline constexpr std::uint8_t image_same_control_bit = 128;
// Bytes of a colour table a record.
inline constexpr std::size_t table_piece_bytes = 64;

// An image's layout packed into two words, which tell a layout from the last one's at once:
// left, top, width and height in 16 bits each, from the lowest; and bits per pixel above 16
// bits of the interlaced flag (bit 11), the local table's (bit 10), whether the code size was
// seen (bit 9) and the code size (bits 0 to 7).
constexpr std::uint64_t image_geometry(std::uint16_t left, std::uint16_t top, std::uint16_t width,
                                       std::uint16_t height) {
  return std::uint64_t{left} | std::uint64_t{top} << 16 | std::uint64_t{width} << 32 |
         std::uint64_t{height} << 48;
}

constexpr std::uint64_t image_form(int bits_per_pixel, bool interlaced, bool local_color_table) {
  return std::uint64_t{static_cast<unsigned>(bits_per_pixel)} << 16 | unsigned{interlaced} << 11 |
         unsigned{local_color_table} << 10;
}

// `form` with the code size, where the input holds it: a descriptor cut short lacks its code
// size too, so that its form is no other image's.
constexpr std::uint64_t with_code_size(std::uint64_t form, bool seen, std::uint8_t code_size) {
  return form | unsigned{seen} << 9 | (seen ? code_size : 0u);
}

// What an image's record is made of.
struct image_figures {
  std::uint64_t offset = 0;
  std::uint64_t geometry = 0;    // image_geometry
  std::uint64_t form = 1 << 16;  // image_form, with_code_size
  std::uint64_t data_bytes = 0;
  std::uint64_t possible_bytes = 0;
  const control_info* control = nullptr;  // of the image, when given
  bool lzw = false;                         // a record of its LZW check follows
  int colors = 0;                           // of a local colour table that follows, kept
};

// Lays down the records of images, each against the one before it.
class image_record_writer {
 public:
  void keep(json_side& side, image_figures image) {
    // The figures in locals first: a store through `at` may alias anything, so that a figure
    // read after one would be read again from memory.
    const std::uint64_t offset = image.offset;
    const std::uint64_t geometry = image.geometry;
    const std::uint64_t form = image.form;
    const bool code_size_seen = (form >> 9 & 1) != 0;
    const bool table = image.colors != 0;
    const bool given = image.control != nullptr;
    const bool same_layout = layout_kept_ && !table && geometry == kept_geometry_ &&
                             form == kept_form_;
    control_info fields;
    if (given) fields = *image.control;
    const std::uint32_t control = fields.flags | std::uint32_t{fields.delay_cs} << 8 |
                                  std::uint32_t{fields.transparent_index} << 24;
    const bool same_control = given && control_kept_ && control == kept_control_;
    unsigned char* at = record_room(side);
    at = write_varint(at, offset - kept_offset_);
    kept_offset_ = offset;
    *at++ = static_cast<unsigned char>(
        ((form >> 11 & 1) != 0 ? image_interlaced_bit : 0) |
        ((form >> 10 & 1) != 0 ? image_local_table_bit : 0) |
        (code_size_seen ? image_code_size_bit : 0) | (given ? image_control_bit : 0) |
        (image.lzw ? image_lzw_bit : 0) | (table ? image_table_bit : 0) |
        (same_layout ? image_same_layout_bit : 0) | (same_control ? image_same_control_bit : 0));
    if (!same_layout) {
      for (int shift = 0; shift < 64; shift += 16) at = write_varint(at, geometry >> shift & 0xFFFF);
      at = write_varint(at, form >> 16);
      if (code_size_seen) *at++ = static_cast<unsigned char>(form & 0xFF);
    }
    at = write_varint(at, image.data_bytes);
    at = write_varint(at, image.possible_bytes);
    if (given && !same_control) {
      *at++ = fields.flags;
      at = write_varint(at, fields.delay_cs);
      *at++ = fields.transparent_index;
    }
    if (table) at = write_varint(at, static_cast<unsigned>(image.colors));
    commit_record(side, at);
    // An image with a table writes its layout in two parts, around the table: none to repeat.
    layout_kept_ = !table;
    kept_geometry_ = geometry;
    kept_form_ = form;
    if (given) {
      control_kept_ = true;
      kept_control_ = control;
    }
  }

 private:
  std::uint64_t kept_offset_ = 0;  // of the last image kept: the records hold the steps
  // The layout of the last image kept, and the control of the last that had one.
  bool layout_kept_ = false;
  std::uint64_t kept_geometry_ = 0;
  std::uint64_t kept_form_ = 0;
  bool control_kept_ = false;
  std::uint32_t kept_control_ = 0;
};

// The record of an image's LZW check, after the image's own.
void keep_lzw_record(json_side& side, const lzw_info& lzw);

// The records of a colour table of `colors` entries, after the image's own (and its LZW
// check's).
void keep_table_records(json_side& side, const unsigned char* entries, int colors);

// An image as its record gives it back. Of a record of the same layout as the one before, the
// layout's fields are left as they were; of one of the same control, the control.
struct image_record {
  std::uint64_t offset = 0;
  std::uint8_t flags = 0;
  std::uint64_t left = 0;
  std::uint64_t top = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  unsigned bits = 1;
  std::uint8_t code_size = 0;
  std::uint64_t data_bytes = 0;
  std::uint64_t possible_bytes = 0;
  control_info control;
  int colors = 0;
};

// Reads image records back in order, each after `at_end` has said there is one.
class image_record_reader {
 public:
  void read(side_reader& records, image_record& image) {
    offset_ += records.varint();
    image.offset = offset_;
    const std::uint8_t flags = records.byte();
    image.flags = flags;
    if ((flags & image_same_layout_bit) == 0) {
      image.left = records.varint();
      image.top = records.varint();
      image.width = records.varint();
      image.height = records.varint();
      image.bits = static_cast<unsigned>(records.varint());
      image.code_size = (flags & image_code_size_bit) != 0 ? records.byte() : 0;
    }
    image.data_bytes = records.varint();
    image.possible_bytes = records.varint();
    if ((flags & image_control_bit) != 0 && (flags & image_same_control_bit) == 0) {
      // The block's four bytes again, read as the meaning decoder reads them.
      unsigned char bytes[graphic_control_bytes];
      bytes[0] = records.byte();
      const auto delay = static_cast<std::uint16_t>(records.varint());
      bytes[1] = static_cast<unsigned char>(delay & 0xFF);
      bytes[2] = static_cast<unsigned char>(delay >> 8);
      bytes[3] = records.byte();
      image.control = read_control(bytes);
    }
    image.colors = (flags & image_table_bit) != 0 ? static_cast<int>(records.varint()) : 0;
  }

 private:
  std::uint64_t offset_ = 0;
};

// The record of an LZW check, into `lzw`; after `at_end` has said there is one.
void read_lzw_record(side_reader& records, lzw_info& lzw);

// The records of a colour table of `colors` entries, into `entries`; false when the side ends
// before the last of them (a temporary file cut short), with `entries` then not whole.
bool read_table_records(side_reader& records, int colors, unsigned char* entries);

}  // namespace quarvel
