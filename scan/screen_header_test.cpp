/*
 * Checks how a GIF's opening bytes come out in the scan's text report and exit status. Each case
 * builds a file in memory, from a literal list of bytes or from `screen`, which takes width,
 * height, flags, background index, reserved byte and signature, then runs `scan` on it. The
 * expected text is spelled out, so a change of spacing, tabs or line order in the report breaks
 * these tests.
 */
#include "scan/screen_header.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace quarvel {
namespace {

using testing::gif_bytes;
using testing::scan;
using testing::screen;

constexpr std::string_view no_terminator = "\n? -- GIF file terminator ';' was not found.\n";

TEST(ScreenHeader, RejectsAFirstByteThatIsNotG) {
  // The empty file takes the same path as a wrong letter, since the end-of-file value is not 'G'
  // either; the lower-case 'g' shows that case matters.
  const gif_bytes cases[] = {{}, {'A'}, {'g', 'I', 'F', '8', '7', 'a'}, {0x89, 'P', 'N', 'G'}};
  for (const gif_bytes& gif : cases) {
    const auto [text, status] = scan(gif);
    EXPECT_EQ(text, "\n? -- NOT a GIF file\n");
    EXPECT_EQ(status, exit_not_gif);
  }
}

// With flags 0x00 the stored fields still count from one: resolution 0 + 1 = 1, bits per pixel 0 +
// 1 = 1, and 1 << 1 = 2 colours, though no table follows.
TEST(ScreenHeader, NoGlobalTable) {
  gif_bytes gif = screen(320, 200, 0x00);
  gif.push_back(';');
  const auto [text, status] = scan(gif);
  EXPECT_EQ(text,
            "\nVersion: GIF87a"
            "\nScreen Width:       320\tScreen Height:      200"
            "\nGlobal Color Map: No"
            "\nColor res:      1\tBackground index:      0"
            "\nBits per pixel:     1\t# colors:      2\n");
  EXPECT_EQ(status, exit_ok);
}

TEST(ScreenHeader, FullGlobalTableAndLargeFields) {
  // 0xF7 is 0x80 + 0x70 + 0x07: a table, resolution 7 + 1 = 8 and 8 bits per pixel, hence the 256
  // colours appended next.
  gif_bytes gif = screen(40000, 65535, 0xF7, 255, 0, "GIF89a");
  testing::append_colors(gif, 256);
  gif.push_back(';');
  const auto [text, status] = scan(gif, color_opt::decimal);
  const std::string head =
      "\nVersion: GIF89a"
      "\nScreen Width:     40000\tScreen Height:    65535"
      "\nGlobal Color Map: Yes"
      "\nColor res:      8\tBackground index:    255"
      "\nBits per pixel:     8\t# colors:    256\n"
      "\nColor definitions in decimal   (index #, R, G, B)\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // 256 colours at four a line make 64 lines of 77 characters, newline included; the equal size
  // also shows that nothing follows the table.
  EXPECT_EQ(text.size(), head.size() + 64 * 77);
  EXPECT_EQ(status, exit_ok);
}

TEST(ScreenHeader, ReservedBitAndByteWarnButGoOn) {
  gif_bytes gif = screen(2, 2, 0x08, 0, 7);
  gif.push_back(';');
  // The bit's warning stands in the middle of the header's lines, although `scan_header` raises it
  // after handing over the whole header.
  EXPECT_EQ(scan(gif).report,
            "\nVersion: GIF87a"
            "\nScreen Width:         2\tScreen Height:        2"
            "\nGlobal Color Map: No"
            "\n? -- Reserved zero bit is not zero.\n"
            "\nColor res:      1\tBackground index:      0"
            "\nBits per pixel:     1\t# colors:      2\n"
            "\n? -- Reserved byte after Background index is not zero.\n");
}

TEST(ScreenHeader, VersionTextEndsAtAZeroByte) {
  // The explicit length 6 keeps the bytes after the zero, which would otherwise end the literal at
  // "GI".
  gif_bytes gif = screen(1, 1, 0x00, 0, 0, std::string_view("GI\0\x38\x39z", 6));
  gif.push_back(';');
  EXPECT_EQ(scan(gif).report.substr(0, 19), "\nVersion: GI\nScreen");
}

TEST(ScreenHeader, OnlyTheFirstByteIsTested) {
  gif_bytes gif = screen(1, 1, 0x00, 0, 0, "Gxyz!~");
  gif.push_back(';');
  const auto [text, status] = scan(gif);
  EXPECT_EQ(text.substr(0, 16), "\nVersion: Gxyz!~");
  EXPECT_EQ(status, exit_ok);
}

// Past the end of the file every field byte reads as 0xFF, so the flags declare a 256-entry
// global table, which is listed from past the end too; the version shows what is there.
TEST(ScreenHeader, HeaderCutShortReadsAllBitsSet) {
  std::string table;
  for (int line = 0; line < 64; ++line) {
    for (int item = 0; item < 4; ++item) {
      const int index = line * 4 + item;
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%3d - ff ff ff   ", index);
      table += buffer;
    }
    table += "\n";
  }
  const std::string past_the_end =
      "\nGlobal Color Map: Yes"
      "\n? -- Reserved zero bit is not zero.\n"
      "\nColor res:      8\tBackground index:    255"
      "\nBits per pixel:     8\t# colors:    256\n"
      "\n? -- Reserved byte after Background index is not zero.\n"
      "\nColor definitions in hexidecimal    (index #, R, G, B)\n" +
      table + std::string(no_terminator);

  const gif_bytes version_only = {'G', 'I', 'F', '8'};
  EXPECT_EQ(scan(version_only).report,
            "\nVersion: GIF8"
            "\nScreen Width:     65535\tScreen Height:    65535" +
                past_the_end);

  // The width's low byte is 0x10 and its missing high byte reads as 0xFF: 0xFF10 = 65296.
  const gif_bytes half_a_width = {'G', 'I', 'F', '8', '9', 'a', 0x10};
  const auto [text, status] = scan(half_a_width);
  EXPECT_EQ(text,
            "\nVersion: GIF89a"
            "\nScreen Width:     65296\tScreen Height:    65535" +
                past_the_end);
  EXPECT_EQ(status, exit_ok);
}

}  // namespace
}  // namespace quarvel
