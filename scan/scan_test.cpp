#include "scan/scan.h"

#include <gtest/gtest.h>

#include "scan/test_support.h"

namespace quarvel {
namespace {

using testing::gif_bytes;

// Header and global table (bytes 0-18), an extension (19-26), an image (27-45), ';' (46).
gif_bytes file_with_extension_and_image() {
  gif_bytes gif = testing::screen(2, 2, 0x80);
  testing::append(gif, {0, 0, 0, 255, 255, 255});
  testing::append(gif, {'!', 0xF9});
  testing::append_chain(gif, {4});
  testing::append_image_descriptor(gif, 0, 0, 2, 2, 0x00);
  testing::append(gif, {2});
  testing::append_chain(gif, {3, 2});
  testing::append(gif, {';'});
  return gif;
}

// Cut at every length, the scan ends with the status and last message that the place of the
// cut calls for.
TEST(Scan, EveryTruncationEndsAsItMust) {
  const gif_bytes whole = file_with_extension_and_image();
  ASSERT_EQ(whole.size(), 47u);
  struct cut_case {
    std::size_t first, last;  // lengths kept
    exit_status status;
    std::string_view ending;
  };
  constexpr std::string_view no_terminator = "\n? -- GIF file terminator ';' was not found.\n";
  constexpr std::string_view in_extension = "\n? -- EOF reached inside extension data block.\n";
  constexpr std::string_view in_image = "\n? -- EOF reached inside image data block.\n";
  constexpr std::string_view extension_length =
      "\n? -- EOF was reached before zero byte count\n     of extension was read.\n";
  constexpr std::string_view image_length =
      "\n? -- EOF reached before zero byte count\n     of image was read.\n";
  const cut_case cases[] = {
      {0, 0, exit_not_gif, "\n? -- NOT a GIF file\n"},
      {1, 19, exit_ok, no_terminator},                     // in the header or the global table
      {20, 21, exit_eof_before_length, extension_length},  // before the first length byte
      {22, 25, exit_eof_in_sub_block, in_extension},
      {26, 26, exit_eof_before_length, extension_length},
      {27, 27, exit_ok, no_terminator},
      {28, 38, exit_eof_before_length, image_length},  // in the descriptor or at the code size
      {39, 41, exit_eof_in_sub_block, in_image},
      {42, 42, exit_eof_before_length, image_length},
      {43, 44, exit_eof_in_sub_block, in_image},
      {45, 45, exit_eof_before_length, image_length},
      {46, 46, exit_ok, no_terminator},
      {47, 47, exit_ok, "\nTotal bytes:  5 out of possible  0\n"},
  };
  std::size_t next_length = 0;
  for (const cut_case& c : cases) {
    ASSERT_EQ(c.first, next_length) << "the table must cover every length";
    for (std::size_t length = c.first; length <= c.last; ++length) {
      const auto [text, status] =
          testing::scan(std::span<const unsigned char>(whole.data(), length));
      EXPECT_EQ(status, c.status) << "cut at " << length;
      EXPECT_TRUE(text.ends_with(c.ending)) << "cut at " << length << ":\n" << text;
    }
    next_length = c.last + 1;
  }
  EXPECT_EQ(next_length, whole.size() + 1);
}

// What a fatal condition stops is the scan, not the caller: a second scan after it starts
// afresh.
TEST(Scan, FatalConditionReturnsToTheCaller) {
  const gif_bytes whole = testing::small_file();
  const gif_bytes cut(whole.begin(), whole.end() - 3);
  EXPECT_EQ(testing::scan(cut).status, exit_eof_in_sub_block);
  EXPECT_EQ(testing::scan(testing::small_file()).report, testing::small_file_report_hex);
}

}  // namespace
}  // namespace quarvel
