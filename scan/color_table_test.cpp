// Colour tables read from bytes built here, as facts and as the report lists them, against
// listings made with the printf formats of each notation: every table size in every notation,
// global and local tables, tables cut at every byte by the end of the file, and tables that
// straddle the reads of a file.
#include "scan/color_table.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace quarvel {
namespace {

using testing::append;
using testing::gif_bytes;
using testing::printf_text;

// Component `i` of every table here: 97 is odd, so each 256 components in a row take every
// value 0 to 255 once, and a table of 128 entries or more shows every figure of a notation.
unsigned char component(std::size_t i) { return static_cast<unsigned char>((i * 97 + 13) % 256); }

// The `colors` entries of a table, of which only the first `held` components are in the file.
std::vector<unsigned char> table_bytes(int colors, std::size_t held) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(colors) && i < held; ++i) {
    bytes.push_back(component(i));
  }
  return bytes;
}

// What the scan makes of the same table: the components past the end of the file as 0xFF.
std::vector<unsigned char> components_seen(int colors, std::size_t held) {
  std::vector<unsigned char> seen = table_bytes(colors, held);
  seen.resize(3 * static_cast<std::size_t>(colors), 0xFF);
  return seen;
}

// The listing of `components` as the report's printf formats make it: the heading of the
// notation, then "%3d - %3d %3d %3d  " per entry in decimal and percentage (value * 100 / 255,
// truncated), "%3d - %2x %2x %2x   " in hexadecimal, four entries to a line and a short last
// line closed.
std::string printf_listing(color_opt mode, const std::vector<unsigned char>& components) {
  std::string text;
  switch (mode) {
    case color_opt::decimal:
      text = "\nColor definitions in decimal   (index #, R, G, B)\n";
      break;
    case color_opt::percentage:
      text = "\nColor definitions by percentage   (index #, R, G, B)\n";
      break;
    case color_opt::hexadecimal:
      text = "\nColor definitions in hexidecimal    (index #, R, G, B)\n";
      break;
  }
  const std::size_t entries = components.size() / 3;
  for (std::size_t entry = 0; entry < entries; ++entry) {
    const unsigned char* rgb = &components[3 * entry];
    const int index = static_cast<int>(entry);
    if (mode == color_opt::hexadecimal) {
      text += printf_text("%3d - %2x %2x %2x   ", index, rgb[0], rgb[1], rgb[2]);
    } else {
      const int scale = mode == color_opt::percentage ? 100 : 255;
      text += printf_text("%3d - %3d %3d %3d  ", index, rgb[0] * scale / 255, rgb[1] * scale / 255,
                          rgb[2] * scale / 255);
    }
    if (entry % 4 == 3) text += "\n";
  }
  if (entries % 4 != 0) text += "\n";
  return text;
}

constexpr color_opt notations[] = {color_opt::hexadecimal, color_opt::decimal,
                                   color_opt::percentage};
constexpr table_type kinds[] = {table_type::global, table_type::local};

std::string name_of(color_opt mode, table_type kind) {
  return std::string(mode == color_opt::hexadecimal ? "hexadecimal"
                     : mode == color_opt::decimal   ? "decimal"
                                                    : "percentage") +
         (kind == table_type::global ? ", global" : ", local");
}

// A file with a table of 1 << bits entries, of which the first `held` components are there,
// then `after`: the global table of a 1 x 1 screen, or else the local table of a 1 x 1 image
// at 0, 0 on a screen without one.
gif_bytes file_with_table(table_type kind, int bits, std::size_t held,
                          std::initializer_list<int> after) {
  const int flags = 0x80 | (bits - 1);
  gif_bytes gif = testing::screen(1, 1, kind == table_type::global ? flags : 0x00);
  if (kind == table_type::local) testing::append_image_descriptor(gif, 0, 0, 1, 1, flags);
  const std::vector<unsigned char> table = table_bytes(1 << bits, held);
  gif.insert(gif.end(), table.begin(), table.end());
  append(gif, after);
  return gif;
}

// The report's lines before the table of that file: the screen's, and the image's up to its
// local table's line.
std::string lines_before_table(table_type kind, int bits) {
  const bool global = kind == table_type::global;
  std::string lines = "\nVersion: GIF87a" +
                      printf_text("\nScreen Width:     %5d\tScreen Height:    %5d", 1, 1) +
                      (global ? "\nGlobal Color Map: Yes" : "\nGlobal Color Map: No") +
                      printf_text("\nColor res:  %5d\tBackground index:  %5d", 1, 0) +
                      printf_text("\nBits per pixel: %5d\t# colors:  %5d\n", global ? bits : 1,
                                  global ? 1 << bits : 2);
  if (global) return lines;
  return lines + printf_text("\nImage # %2d", 1) +
         printf_text("\nImage Left: %5d\t\tImage Top: %5d", 0, 0) +
         printf_text("\nImage Width:    %5d\t\tImage Height:  %5d", 1, 1) + "\nInterlaced: No" +
         "\nLocal Color Map: Yes" +
         printf_text("\nBits per pixel: %5d\t\t# colors :     %5d", bits, 1 << bits);
}

// The image's estimate of packed pixels: 1 x 1 / (8 / bits).
int one_pixel_estimate(int bits) { return 1 * 1 / (8 / bits); }

TEST(ColorTableReport, TableOfEverySizeInEveryNotationAndTheScanGoesOnAfterIt) {
  for (const table_type kind : kinds) {
    for (const color_opt mode : notations) {
      for (int bits = 1; bits <= 8; ++bits) {
        SCOPED_TRACE(printf_text("%s, %d entries", name_of(mode, kind).c_str(), 1 << bits));
        const std::size_t whole = 3u << bits;
        // After a local table: code size 2, one sub-block of one byte, the chain's end.
        const testing::scan_result result = testing::scan(
            kind == table_type::global ? file_with_table(kind, bits, whole, {';'})
                                       : file_with_table(kind, bits, whole, {2, 1, 0x44, 0, ';'}),
            mode);
        EXPECT_EQ(result.status, exit_ok);
        const std::string after = kind == table_type::global
                                      ? ""
                                      : printf_text("\nLZW min code size (bits):  %3d", 2) +
                                            printf_text("\nTotal bytes:  %d out of possible  %d\n",
                                                        1, one_pixel_estimate(bits));
        EXPECT_EQ(result.report, lines_before_table(kind, bits) +
                                     printf_listing(mode, components_seen(1 << bits, whole)) +
                                     after);
      }
    }
  }
}

// Every cut of every size, each cut in one of the notations in turn, so that every notation
// meets every size and the cuts of both sides of each entry.
TEST(ColorTableReport, TableCutByTheEndOfTheFileIsListedWholeWithTheMissingComponentsAsFF) {
  for (const table_type kind : kinds) {
    for (int bits = 1; bits <= 8; ++bits) {
      const std::size_t whole = 3u << bits;
      for (std::size_t held = 0; held < whole; ++held) {
        const color_opt mode = notations[held % 3];
        SCOPED_TRACE(name_of(mode, kind) + ", " + std::to_string(1 << bits) + " entries, " +
                     std::to_string(held) + " bytes");
        // After a global table the walk meets the end of the file at once; after a local one
        // the code size reads 0xFF and the chain ends at once.
        const testing::scan_result result =
            testing::scan(file_with_table(kind, bits, held, {}), mode);
        EXPECT_EQ(result.status, kind == table_type::global ? exit_ok : exit_eof_before_length);
        const std::string after = kind == table_type::global
                                      ? "\n? -- GIF file terminator ';' was not found.\n"
                                      : "\n? -- Code size 255 at start of image"
                                        "\n     is out of range (2-8).\n" +
                                            printf_text("\nTotal bytes:  %d out of possible  %d\n",
                                                        0, one_pixel_estimate(bits)) +
                                            "\n? -- EOF reached before zero byte count"
                                            "\n     of image was read.\n";
        ASSERT_EQ(result.report, lines_before_table(kind, bits) +
                                     printf_listing(mode, components_seen(1 << bits, held)) +
                                     after);
      }
    }
  }
}

// The facts of a table read from `in`, with its entries copied out of the buffer or scratch.
struct table_read {
  color_table_info facts;
  std::vector<unsigned char> entries;
};

table_read read_table(byte_source& in, table_type kind, std::uint64_t image, int bits) {
  color_table_scratch scratch;
  table_read read;
  read.facts = read_color_table_facts(in, kind, image, bits, scratch);
  read.entries.assign(read.facts.entries, read.facts.entries + 3 * read.facts.colors);
  return read;
}

TEST(ColorTableRead, FactsOfEverySizeAndTheSourceLeftJustAfterTheTable) {
  for (int bits = 1; bits <= 8; ++bits) {
    for (const table_type kind : kinds) {
      SCOPED_TRACE(printf_text("%d entries, %s", 1 << bits,
                               kind == table_type::global ? "global" : "local"));
      // Five bytes before the table, read before it; a ';' after it.
      gif_bytes bytes = {1, 2, 3, 4, 5};
      const std::vector<unsigned char> table = table_bytes(1 << bits, 3u << bits);
      bytes.insert(bytes.end(), table.begin(), table.end());
      append(bytes, {';'});
      byte_source in = memory_source(bytes);
      for (int skipped = 0; skipped < 5; ++skipped) read_byte(in);

      const std::uint64_t image = kind == table_type::global ? 0 : 7;
      const table_read read = read_table(in, kind, image, bits);
      EXPECT_EQ(read.facts.offset, 5u);
      EXPECT_EQ(read.facts.type, kind);
      EXPECT_EQ(read.facts.image_number, image);
      EXPECT_EQ(read.facts.bits_per_pixel, bits);
      EXPECT_EQ(read.facts.colors, 1 << bits);
      EXPECT_EQ(read.entries, table);
      EXPECT_EQ(offset(in), 5u + table.size());
      EXPECT_EQ(read_byte(in), ';');
    }
  }
}

// A table is read in place when the buffer holds it whole and copied into the scratch when a
// read ends inside it: reads of every size from one byte to past the whole file, with the
// table starting at several places of them.
TEST(ColorTableRead, TableAcrossTheReadsOfAFileIsWhole) {
  const std::vector<unsigned char> table = table_bytes(256, 768);
  for (const std::size_t before : {0u, 1u, 13u, 500u}) {
    gif_bytes bytes(before, 0x21);
    bytes.insert(bytes.end(), table.begin(), table.end());
    append(bytes, {';'});
    for (const std::size_t capacity : {1u, 2u, 3u, 7u, 64u, 255u, 256u, 767u, 768u, 769u, 4096u}) {
      SCOPED_TRACE(std::to_string(before) + " bytes before, reads of " + std::to_string(capacity));
      testing::failing_stream stream{bytes, bytes.size() + 1};
      byte_source in = testing::failing_source(stream, capacity, 2);
      for (std::size_t skipped = 0; skipped < before; ++skipped) read_byte(in);

      const table_read read = read_table(in, table_type::local, 3, 8);
      EXPECT_EQ(read.facts.offset, before);
      EXPECT_EQ(read.entries, table);
      EXPECT_EQ(read_byte(in), ';');
      EXPECT_EQ(read_byte(in), end_of_file);
    }
  }
}

TEST(ColorTableRead, TableCutByTheEndOfTheFileKeepsItsCountAndLeavesTheSourceAtTheEnd) {
  for (int bits = 1; bits <= 8; ++bits) {
    for (std::size_t held = 0; held < 3u << bits; ++held) {
      SCOPED_TRACE(std::to_string(1 << bits) + " entries, " + std::to_string(held) + " bytes");
      const gif_bytes bytes = table_bytes(1 << bits, held);
      byte_source in = memory_source(bytes);
      const table_read read = read_table(in, table_type::global, 0, bits);
      EXPECT_EQ(read.facts.colors, 1 << bits);
      ASSERT_EQ(read.entries, components_seen(1 << bits, held));
      EXPECT_EQ(offset(in), held);
      EXPECT_EQ(read_byte(in), end_of_file);
    }
  }
}

// A read that fails inside a table ends the input there, as the end of the file does, and the
// source keeps the reason.
TEST(ColorTableRead, ReadThatFailsInsideATableEndsItAsTheEndOfTheFileDoes) {
  const gif_bytes bytes = table_bytes(16, 48);
  testing::failing_stream stream{bytes, 20, 5};
  byte_source in = testing::failing_source(stream, 8);
  const table_read read = read_table(in, table_type::global, 0, 4);
  EXPECT_EQ(read.entries, components_seen(16, 20));
  EXPECT_EQ(in.read_error, 5);
  EXPECT_EQ(read_byte(in), end_of_file);
}

// The scan's own call: one `color_table` fact per table, the global one and each local one,
// in file order, with the image numbers of the local ones.
struct table_recorder : listener_base {
  std::vector<color_table_info> tables;
  std::vector<std::vector<unsigned char>> entries;
  void color_table(const color_table_info& table) {
    tables.push_back(table);
    entries.emplace_back(table.entries, table.entries + 3 * table.colors);
  }
};

TEST(ColorTableRead, ScanHandsOverEachTableOnceWithItsPlace) {
  gif_bytes gif =
      file_with_table(table_type::global, 2, 12, {});  // 13 bytes of screen, 12 of table
  testing::append_image_descriptor(gif, 0, 0, 1, 1, 0x00);
  append(gif, {2, 0});
  testing::append_image_descriptor(gif, 0, 0, 1, 1, 0x80);  // at 37, its table at 47
  append(gif, {9, 8, 7, 6, 5, 4, 2, 0, ';'});
  byte_source in = memory_source(gif);
  table_recorder recorder;
  ASSERT_EQ(run_scan(in, recorder), exit_ok);
  ASSERT_EQ(recorder.tables.size(), 2u);
  EXPECT_EQ(recorder.tables[0].type, table_type::global);
  EXPECT_EQ(recorder.tables[0].offset, 13u);
  EXPECT_EQ(recorder.tables[0].image_number, 0u);
  EXPECT_EQ(recorder.tables[0].colors, 4);
  EXPECT_EQ(recorder.entries[0], table_bytes(4, 12));
  EXPECT_EQ(recorder.tables[1].type, table_type::local);
  EXPECT_EQ(recorder.tables[1].offset, 47u);
  EXPECT_EQ(recorder.tables[1].image_number, 2u);
  EXPECT_EQ(recorder.tables[1].bits_per_pixel, 1);
  EXPECT_EQ(recorder.entries[1], (std::vector<unsigned char>{9, 8, 7, 6, 5, 4}));
}

}  // namespace
}  // namespace quarvel
