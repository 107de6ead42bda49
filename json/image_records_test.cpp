// The image record codec: images of every combination of flags, each followed by one that
// repeats it, with figures at their limits, their LZW checks' records and colour tables,
// written and read back through memory and through a temporary file; the bytes of a record
// laid out by hand; and a repeated image in 4 bytes.
#include "json/image_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarvel {
namespace {

// An image as the listener knows it, field by field.
struct test_image {
  std::uint64_t offset = 0;
  std::uint16_t left = 0;
  std::uint16_t top = 0;
  std::uint16_t width = 1;
  std::uint16_t height = 1;
  int bits = 1;
  bool interlaced = false;
  bool local = false;
  bool code_size_seen = true;
  std::uint8_t code_size = 2;
  std::uint64_t data_bytes = 0;
  std::uint32_t possible_bytes = 0;
  std::optional<control_info> control;
  std::optional<lzw_info> lzw;
  std::vector<unsigned char> table;  // 3 bytes a colour
};

void keep(json_side& side, image_record_writer& writer, const test_image& image) {
  image_figures figures;
  figures.offset = image.offset;
  figures.geometry = image_geometry(image.left, image.top, image.width, image.height);
  figures.form = with_code_size(image_form(image.bits, image.interlaced, image.local),
                                image.code_size_seen, image.code_size);
  figures.data_bytes = image.data_bytes;
  figures.possible_bytes = image.possible_bytes;
  figures.control = image.control ? &*image.control : nullptr;
  figures.lzw = image.lzw.has_value();
  figures.colors = static_cast<int>(image.table.size() / 3);
  writer.keep(side, figures);
  if (image.lzw) keep_lzw_record(side, *image.lzw);
  if (!image.table.empty()) keep_table_records(side, image.table.data(), figures.colors);
}

control_info control_of(std::uint8_t flags, std::uint16_t delay, std::uint8_t index) {
  control_info control;
  control.flags = flags;
  control.transparent = (flags & control_transparent_flag) != 0;
  control.delay_cs = delay;
  control.transparent_index = index;
  return control;
}

// Images of each of the 64 combinations of interlaced, local table flag, code size seen,
// control, LZW check and colour table, each followed by a copy of itself at the next offset
// (whose layout and control repeat), with figures that grow to their limits as they go.
std::vector<test_image> images_of_every_kind() {
  std::vector<test_image> images;
  std::uint64_t offset = 13;
  for (unsigned kind = 0; kind < 64; ++kind) {
    test_image image;
    image.interlaced = (kind & 1) != 0;
    image.local = (kind & 2) != 0;
    image.code_size_seen = (kind & 4) != 0;
    if ((kind & 8) != 0) {
      image.control = control_of(static_cast<std::uint8_t>(kind * 37), kind % 2 == 0 ? 65535 : 4,
                                 static_cast<std::uint8_t>(255 - kind));
    }
    if ((kind & 16) != 0) {
      lzw_info lzw;
      lzw.pixels = kind % 3 == 0 ? UINT64_MAX : kind;
      lzw.image_pixels = UINT64_MAX - kind;
      lzw.codes = kind * 1000003u;
      lzw.clear_codes = kind;
      lzw.end_code = kind % 2 == 0;
      lzw.bytes_after_end = kind % 5 == 0 ? UINT64_MAX : 0;
      lzw.largest_index = kind % 4 == 0 ? -1 : 255;
      if (kind % 3 != 0) {
        record_fault(lzw, static_cast<lzw_fault_type>(kind % lzw_fault_type_count),
                     UINT64_MAX - kind, static_cast<int>(kind % 8), kind % 2 == 0 ? -1 : 4095);
      }
      image.lzw = lzw;
    }
    if ((kind & 32) != 0) {
      // 1 to 256 colours: a piece of a record's bytes or fewer, or several.
      const std::size_t colors = std::size_t{1} << (kind % 9);
      for (std::size_t byte = 0; byte < 3 * colors; ++byte) {
        image.table.push_back(static_cast<unsigned char>(byte * 7 + kind));
      }
    }
    image.left = kind % 7 == 0 ? 65535 : static_cast<std::uint16_t>(kind);
    image.top = static_cast<std::uint16_t>(kind * 1000);
    image.width = kind % 5 == 0 ? 65535 : static_cast<std::uint16_t>(kind + 1);
    image.height = static_cast<std::uint16_t>(65535 - kind);
    image.bits = kind % 11 == 0 ? -1 : static_cast<int>(kind % 9);  // 0 and -1 by hand
    image.code_size = static_cast<std::uint8_t>(kind % 4 == 0 ? 255 : kind % 12);
    image.data_bytes = kind % 6 == 0 ? UINT64_MAX : kind * 99991u;
    image.possible_bytes = kind % 10 == 0 ? UINT32_MAX : kind;
    // Steps from 1 to past 2^62: an offset of any width.
    offset += std::uint64_t{1} << (kind % 63);
    image.offset = offset;
    images.push_back(image);
    image.offset = ++offset;
    images.push_back(image);
  }
  // Controls that differ from the one before in one field alone: none repeats it.
  test_image image = images.back();
  image.table.clear();
  for (const control_info control :
       {control_of(0x05, 300, 17), control_of(0x05, 300, 18), control_of(0x05, 301, 18),
        control_of(0x04, 301, 18), control_of(0x04, 301, 18)}) {
    image.offset = ++offset;
    image.control = control;
    images.push_back(image);
  }
  // Layouts that differ from the one before in one field alone: none repeats it.
  image.control.reset();
  for (int field = 0; field < 9; ++field) {
    test_image changed = image;
    changed.offset = ++offset;
    switch (field) {
      case 0: ++changed.left; break;
      case 1: ++changed.top; break;
      case 2: ++changed.width; break;
      case 3: ++changed.height; break;
      case 4: ++changed.bits; break;
      case 5: changed.interlaced = !changed.interlaced; break;
      case 6: changed.local = !changed.local; break;
      case 7: ++changed.code_size; break;
      default: changed.code_size_seen = !changed.code_size_seen; break;
    }
    images.push_back(image);
    images.back().offset = ++offset;
    images.push_back(changed);
  }
  images.back().offset = UINT64_MAX;
  return images;
}

// Whether `image` follows one with no table and is of the same layout as it, and gives a
// control that is the last one given.
struct repeats {
  bool layout = false;
  bool control = false;
};

std::vector<repeats> repeats_of(const std::vector<test_image>& images) {
  std::vector<repeats> found;
  const test_image* before = nullptr;
  std::optional<control_info> last_control;
  for (const test_image& image : images) {
    repeats r;
    r.layout = before != nullptr && before->table.empty() && image.table.empty() &&
               before->left == image.left && before->top == image.top &&
               before->width == image.width && before->height == image.height &&
               before->bits == image.bits && before->interlaced == image.interlaced &&
               before->local == image.local && before->code_size_seen == image.code_size_seen &&
               (!image.code_size_seen || before->code_size == image.code_size);
    r.control = image.control && last_control && last_control->flags == image.control->flags &&
                last_control->delay_cs == image.control->delay_cs &&
                last_control->transparent_index == image.control->transparent_index;
    if (image.control) last_control = image.control;
    found.push_back(r);
    before = &image;
  }
  return found;
}

void expect_read_back(json_side& side, const std::vector<test_image>& images) {
  const std::vector<repeats> expected_repeats = repeats_of(images);
  side_reader records(side);
  image_record_reader reader;
  image_record read;
  lzw_info lzw;
  std::array<unsigned char, 3 * 256> table{};
  for (std::size_t n = 0; n < images.size(); ++n) {
    SCOPED_TRACE(n);
    const test_image& image = images[n];
    ASSERT_FALSE(records.at_end());
    reader.read(records, read);
    EXPECT_EQ(read.offset, image.offset);
    EXPECT_EQ((read.flags & image_same_layout_bit) != 0, expected_repeats[n].layout);
    EXPECT_EQ((read.flags & image_same_control_bit) != 0, expected_repeats[n].control);
    // A repeated layout or control leaves the one before: the same figures.
    EXPECT_EQ(read.left, image.left);
    EXPECT_EQ(read.top, image.top);
    EXPECT_EQ(read.width, image.width);
    EXPECT_EQ(read.height, image.height);
    EXPECT_EQ(read.bits, static_cast<unsigned>(image.bits));
    EXPECT_EQ((read.flags & image_interlaced_bit) != 0, image.interlaced);
    EXPECT_EQ((read.flags & image_local_table_bit) != 0, image.local);
    EXPECT_EQ((read.flags & image_code_size_bit) != 0, image.code_size_seen);
    if (image.code_size_seen) {
      EXPECT_EQ(read.code_size, image.code_size);
    }
    EXPECT_EQ(read.data_bytes, image.data_bytes);
    EXPECT_EQ(read.possible_bytes, image.possible_bytes);
    EXPECT_EQ((read.flags & image_control_bit) != 0, image.control.has_value());
    if (image.control) {
      EXPECT_EQ(read.control.flags, image.control->flags);
      EXPECT_EQ(read.control.transparent, image.control->transparent);
      EXPECT_EQ(read.control.delay_cs, image.control->delay_cs);
      EXPECT_EQ(read.control.transparent_index, image.control->transparent_index);
    }
    EXPECT_EQ((read.flags & image_lzw_bit) != 0, image.lzw.has_value());
    if (image.lzw) {
      ASSERT_FALSE(records.at_end());
      read_lzw_record(records, lzw);
      EXPECT_EQ(lzw.pixels, image.lzw->pixels);
      EXPECT_EQ(lzw.image_pixels, image.lzw->image_pixels);
      EXPECT_EQ(lzw.codes, image.lzw->codes);
      EXPECT_EQ(lzw.clear_codes, image.lzw->clear_codes);
      EXPECT_EQ(lzw.end_code, image.lzw->end_code);
      EXPECT_EQ(lzw.bytes_after_end, image.lzw->bytes_after_end);
      EXPECT_EQ(lzw.largest_index, image.lzw->largest_index);
      ASSERT_EQ(!lzw.sound, !image.lzw->sound);
      if (!lzw.sound) {
        EXPECT_EQ(lzw.fault, image.lzw->fault);
        EXPECT_EQ(lzw.fault_offset, image.lzw->fault_offset);
        EXPECT_EQ(lzw.fault_bit, image.lzw->fault_bit);
        EXPECT_EQ(lzw.fault_code, image.lzw->fault_code);
      }
    }
    ASSERT_EQ(read.colors, static_cast<int>(image.table.size() / 3));
    ASSERT_TRUE(read_table_records(records, read.colors, table.data()));
    EXPECT_TRUE(std::equal(image.table.begin(), image.table.end(), table.begin()));
  }
  EXPECT_TRUE(records.at_end());
  EXPECT_FALSE(side.failed);
}

// Every combination of flags, repeated and not, through memory and through a temporary file
// whose chunks the records straddle.
TEST(ImageRecords, EveryKindOfImageComesBackWhole) {
  const std::vector<test_image> images = images_of_every_kind();
  const std::vector<repeats> found = repeats_of(images);
  // The table holds both kinds of repeat, and images that repeat neither.
  EXPECT_GT(std::count_if(found.begin(), found.end(), [](repeats r) { return r.layout; }), 20);
  EXPECT_GT(std::count_if(found.begin(), found.end(), [](repeats r) { return r.control; }), 20);
  EXPECT_GT(std::count_if(found.begin(), found.end(),
                          [](repeats r) { return !r.layout && !r.control; }),
            20);
  for (const std::size_t limit : {side_limit, std::size_t{1}, std::size_t{50}}) {
    SCOPED_TRACE(limit);
    json_side side;
    side.limit = limit;
    image_record_writer writer;
    for (const test_image& image : images) keep(side, writer, image);
    EXPECT_EQ(side.spill != nullptr, limit != side_limit);
    expect_read_back(side, images);
  }
}

// The bytes of records, laid out by hand: an image of its own layout, one that repeats it and
// its control, and one with a table, whose layout the next one cannot repeat.
TEST(ImageRecords, RecordsAreTheirFieldsInOrder) {
  json_side side;
  image_record_writer writer;
  test_image first;
  first.offset = 300;  // two groups: 0xAC 0x02
  first.width = 129;   // 0x81 0x01
  first.interlaced = true;
  first.code_size = 2;
  first.data_bytes = 5;
  first.possible_bytes = 3;
  first.control = control_of(0x09, 10, 7);
  keep(side, writer, first);
  const std::vector<unsigned char> first_bytes = {
      0xAC, 0x02,                           // the step from 0
      image_interlaced_bit | image_code_size_bit | image_control_bit,
      0, 0, 0x81, 0x01, 1,                  // left, top, width, height
      1, 2,                                 // bits per pixel, code size
      5, 3,                                 // data bytes, possible bytes
      0x09, 10, 7};                         // the control: flags, delay, index
  ASSERT_EQ(std::vector<unsigned char>(side.bytes.get(), side.bytes.get() + side.used),
            first_bytes);
  test_image again = first;
  again.offset = 310;
  keep(side, writer, again);
  const std::vector<unsigned char> again_bytes = {
      10, image_interlaced_bit | image_code_size_bit | image_control_bit |
              image_same_layout_bit | image_same_control_bit,
      5, 3};
  ASSERT_EQ(std::vector<unsigned char>(side.bytes.get() + first_bytes.size(),
                                       side.bytes.get() + side.used),
            again_bytes)
      << "a repeated image takes 4 bytes";
  test_image tabled = again;
  tabled.offset = 320;
  tabled.control.reset();
  tabled.table = {1, 2, 3, 4, 5, 6};
  keep(side, writer, tabled);
  test_image after = tabled;
  after.offset = 330;
  after.table.clear();
  keep(side, writer, after);
  const std::vector<unsigned char> rest = {
      10, image_interlaced_bit | image_code_size_bit | image_table_bit, 0, 0, 0x81, 0x01, 1, 1,
      2, 5, 3, 2,          // ... two colours
      1, 2, 3, 4, 5, 6,    // the table's piece
      10, image_interlaced_bit | image_code_size_bit, 0, 0, 0x81, 0x01, 1, 1, 2, 5, 3};
  const std::size_t before = first_bytes.size() + again_bytes.size();
  EXPECT_EQ(std::vector<unsigned char>(side.bytes.get() + before, side.bytes.get() + side.used),
            rest);
  expect_read_back(side, {first, again, tabled, after});
}

// A table of more than a piece whose side ends inside it is not whole.
TEST(ImageRecords, ATableCutShortIsNotWhole) {
  json_side side;
  std::vector<unsigned char> entries(3 * 40, 9);  // two pieces: 64 bytes and 56
  keep_table_records(side, entries.data(), 40);
  side.used = 64;  // the second piece lost
  side_reader records(side);
  std::array<unsigned char, 3 * 256> table{};
  EXPECT_FALSE(read_table_records(records, 40, table.data()));
}

}  // namespace
}  // namespace quarvel
