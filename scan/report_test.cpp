/*
 * Checks the buffered report output by comparing what arrives in a string with text built
 * separately, and by writing to a stream that refuses writes. Output stays in the buffer until it
 * fills or flush() is called, so each test flushes before it looks at the result. Numbers, pieces
 * and long texts are mixed so that they cross the buffer's end in different ways.
 */
#include "scan/report.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "scan/test_support.h"

namespace quarvel {
namespace {

using testing::text_report;

TEST(Report, NumbersArePaddedLikePrintf) {
  struct number_case {
    std::uint64_t value;
    // A width beyond 20 counts as 20, and a negative one adds no padding, where printf would align
    // to the left.
    int width;
    const char* shown;
  };
  const number_case cases[] = {
      {0, 0, "0"},
      {7, 5, "    7"},
      {9, 2, " 9"},
      {10, 2, "10"},
      {99, 3, " 99"},
      {100, 3, "100"},
      {12345, 5, "12345"},
      {123456, 5, "123456"},
      {1000000, 2, "1000000"},
      {4294967295, 0, "4294967295"},
      {9999999999999999999u, 0, "9999999999999999999"},
      {10000000000000000000u, 0, "10000000000000000000"},
      {18446744073709551615u, 20, "18446744073709551615"},
      {42, 20, "                  42"},
      {42, 25, "                  42"},
      {42, -3, "42"},
  };
  for (const number_case& c : cases) {
    std::string text;
    report& out = text_report(text);
    put_number(out, c.value, c.width);
    flush(out);
    EXPECT_EQ(text, c.shown) << c.value << " in " << c.width;
  }
}

// Numbers, pieces written in place and plain text, many times over the size of the buffer, so
// that every kind of output meets the end of the buffer at every offset.
TEST(Report, OutputAcrossManyBuffersArrivesWhole) {
  std::string text;
  report& out = text_report(text);
  std::string expected;
  for (std::uint64_t i = 0; i < 40000; ++i) {
    // Widths run from 0 to 8 while the values grow to nine digits, so fields are both padded and
    // overrun.
    const int width = static_cast<int>(i % 9);
    put_number(out, i * 7919, width);
    char number[32];
    std::snprintf(number, sizeof number, "%*" PRIu64, width, i * 7919);
    expected += number;

    char* room = put_room(out, 3);
    room[0] = '<';
    room[1] = static_cast<char>('a' + i % 26);
    room[2] = '>';
    expected += {'<', static_cast<char>('a' + i % 26), '>'};

    const std::string_view piece = i % 2 == 0 ? "\n" : "\t\t# colors :     ";
    put(out, piece);
    expected += piece;
  }
  ASSERT_GT(expected.size(), 4 * out.buffer.size());
  EXPECT_TRUE(flush(out));
  EXPECT_EQ(text, expected);
}

TEST(Report, TextLongerThanTheBufferArrivesWhole) {
  std::string text;
  report& out = text_report(text);
  put(out, "head ");
  std::string long_text(3 * out.buffer.size() + 17, 'x');
  // A mark every 1000 bytes makes a lost or shifted chunk visible, which a run of equal letters
  // would hide.
  for (std::size_t i = 0; i < long_text.size(); i += 1000) long_text[i] = 'y';
  put(out, long_text);
  put_number(out, 5, 3);
  EXPECT_TRUE(flush(out));
  EXPECT_EQ(text, "head " + long_text + "  5");
}

TEST(Report, AFailedWriteIsLatched) {
  // A stream open only for reading refuses every write.
  std::FILE* file = std::fopen(QUARVEL_SOURCE_DIR "/README.md", "rb");
  ASSERT_NE(file, nullptr);
  // Static because its 64 KB buffer is large for the stack.
  static report out;
  out = report{};
  attach_file(out, file);
  put(out, "lost");
  EXPECT_FALSE(flush(out));
  // After the failure this number is dropped when flushed, and flush() must go on returning false.
  put_number(out, 1);
  EXPECT_FALSE(flush(out));
  std::fclose(file);
}

}  // namespace
}  // namespace quarvel
