#include "scan/block_walker.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"

namespace quarvel {
namespace {

using testing::gif_bytes;

// Blocks are written as a string: ',' is a 1x1 image with an empty chain, '!' an extension of
// code 1 with an empty chain, ';' the terminator, and any other character a stray byte.
gif_bytes blocks_from(std::string_view layout) {
  gif_bytes gif = testing::screen(1, 1, 0x00);
  for (const char c : layout) {
    if (c == ',') {
      testing::append_image_descriptor(gif, 0, 0, 1, 1, 0);
      testing::append(gif, {2, 0});
    } else if (c == '!') {
      testing::append(gif, {'!', 1, 0});
    } else {
      gif.push_back(static_cast<unsigned char>(c));
    }
  }
  return gif;
}

// The report after the header, with each image and extension shortened to one word.
std::string walk_report(std::string_view layout) {
  const auto [text, status] = testing::scan(blocks_from(layout));
  EXPECT_EQ(status, exit_ok);
  std::string shown = text.substr(text.find("# colors:      2\n") + 17);
  const std::string image_body =
      "\nImage Left:     0\t\tImage Top:     0"
      "\nImage Width:        1\t\tImage Height:      1"
      "\nInterlaced: No\nLocal Color Map: No"
      "\nLZW min code size (bits):    2"
      "\nTotal bytes:  0 out of possible  0\n";
  const std::string extension =
      "\nGIF extension seen, code :  1\nTotal number of bytes in extension:  0\n";
  for (std::size_t at; (at = shown.find(image_body)) != std::string::npos;) {
    shown.replace(at, image_body.size(), "[image]");
  }
  for (std::size_t at; (at = shown.find(extension)) != std::string::npos;) {
    shown.replace(at, extension.size(), "[extension]");
  }
  return shown;
}

TEST(BlockWalker, UnexpectedDataIsReportedWhereItEnds) {
  struct walk_case {
    const char* layout;
    const char* report;
  };
  const walk_case cases[] = {
      {"", "\n? -- GIF file terminator ';' was not found.\n"},
      {",;", "\nImage #  1[image]"},
      {"xyz,;",
       "\n? -- 3 bytes of unexpected data found before\n     image 1.\n\nImage #  1[image]"},
      {";ab", "\n? -- 2 bytes of unexpected data found after\n     GIF file terminator.\n"},
      {"ab;", "\n? -- 2 bytes of unexpected data found before\n     GIF file terminator.\n"},
      {";abcde;", "\n? -- 5 bytes of unexpected data found before\n     GIF file terminator.\n"},
      {";;", ""},
      {",;,;", "\nImage #  1[image]\nImage #  2[image]"},
      {"ab!,;",
       "[extension]\n? -- 2 bytes of unexpected data found before\n     image 1.\n"
       "\nImage #  1[image]"},
      {"a!b;c!d",
       "[extension]\n? -- 2 bytes of unexpected data found before\n"
       "     GIF file terminator.\n[extension]"
       "\n? -- 2 bytes of unexpected data found after\n     GIF file terminator.\n"},
      {",xy", "\nImage #  1[image]\n? -- GIF file terminator ';' was not found.\n"},
      {"x,y,z",
       "\n? -- 1 bytes of unexpected data found before\n     image 1.\n"
       "\nImage #  1[image]"
       "\n? -- 1 bytes of unexpected data found before\n     image 2.\n"
       "\nImage #  2[image]"
       "\n? -- GIF file terminator ';' was not found.\n"},
  };
  for (const walk_case& c : cases) {
    EXPECT_EQ(walk_report(c.layout), c.report) << "layout: " << c.layout;
  }
}

TEST(BlockWalker, ImageNumbersFillTwoColumnsAndThenGrow) {
  const std::string shown = walk_report(std::string(100, ',') + ";");
  EXPECT_NE(shown.find("\nImage #  9[image]\nImage # 10[image]"), std::string::npos);
  EXPECT_TRUE(shown.ends_with("\nImage # 99[image]\nImage # 100[image]"));
}

// The counters are wide: 70000 stray bytes, more than a 16-bit count holds, are counted
// exactly, and so are images past number 65535.
TEST(BlockWalker, CountsDoNotWrap) {
  EXPECT_EQ(walk_report(";" + std::string(70000, 'x')),
            "\n? -- 70000 bytes of unexpected data found after\n     GIF file terminator.\n");
  const auto [text, status] = testing::scan(blocks_from(std::string(65537, ',') + ";"));
  EXPECT_NE(text.find("\nImage # 65536\nImage Left:"), std::string::npos);
  EXPECT_NE(text.find("\nImage # 65537\nImage Left:"), std::string::npos);
  EXPECT_EQ(status, exit_ok);
}

// Long runs of stray bytes of every value that is no separator, the values next to the
// separators among them, are counted whole wherever they end.
TEST(BlockWalker, LongRunsOfStrayBytesOfEveryValueAreCountedWhole) {
  std::string strays;
  for (int value = 0; value < 256; ++value) {
    if (value != ',' && value != '!' && value != ';') strays.push_back(static_cast<char>(value));
  }
  EXPECT_EQ(walk_report(strays + "," + strays + "!" + strays + ";" + strays + strays),
            "\n? -- 253 bytes of unexpected data found before\n     image 1.\n"
            "\nImage #  1[image][extension]"
            "\n? -- 506 bytes of unexpected data found before\n     GIF file terminator.\n"
            "\n? -- 506 bytes of unexpected data found after\n     GIF file terminator.\n");
}

TEST(BlockWalker, ReportUnexpectedClearsTheCount) {
  std::string text;
  report_listener listener{testing::text_report(text)};
  scan_state state;
  state.unexpected_count = 12;
  report_unexpected(listener, state, 0, 7);
  flush(listener.out);
  EXPECT_EQ(text, "\n? -- 12 bytes of unexpected data found before\n     image 7.\n");
  EXPECT_EQ(state.unexpected_count, 0u);
}

}  // namespace
}  // namespace quarvel
