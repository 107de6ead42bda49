/*
 * Runs colour tables through `read_color_table` into a `report_listener` and compares the whole
 * listing, spaces and line breaks included. Every test goes through `list`, which flushes the
 * report into a string. The tables cover a line cut short, a line exactly full, rounding in each
 * notation, all 256 entries, and a table whose bytes run out early.
 */
#include "report/color_listing.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "testing/test_support.h"

namespace quarvel {
namespace {

using testing::gif_bytes;

std::string list(const gif_bytes& table, color_opt mode, int count) {
  // Read as the scan reads a table, so that entries past the end of the bytes count too.
  byte_source in = memory_source(table);
  std::string text;
  report_listener listener{testing::text_report(text), mode};
  // The last argument is the table size as a power of two: 2 gives 1, 4 gives 2 and 256 gives 8.
  // `count` must therefore be a power of two; 3 would also give 1 and list only two entries.
  read_color_table(in, listener, table_type::global, 0,
                   static_cast<int>(std::bit_width(unsigned(count))) - 1);
  flush(listener.out);
  return text;
}

TEST(ColorTable, TwoEntriesCloseTheirShortLine) {
  const gif_bytes table = {0, 0, 0, 255, 255, 255};
  EXPECT_EQ(list(table, color_opt::hexadecimal, 2),
            "\nColor definitions in hexidecimal    (index #, R, G, B)\n"
            "  0 -  0  0  0     1 - ff ff ff   \n");
  EXPECT_EQ(list(table, color_opt::decimal, 2),
            "\nColor definitions in decimal   (index #, R, G, B)\n"
            "  0 -   0   0   0    1 - 255 255 255  \n");
  EXPECT_EQ(list(table, color_opt::percentage, 2),
            "\nColor definitions by percentage   (index #, R, G, B)\n"
            "  0 -   0   0   0    1 - 100 100 100  \n");
}

TEST(ColorTable, FourEntriesMakeOneLineAndNoMore) {
  // Four entries fill the line, whose break is already part of the prepared layout, so a second
  // break added for a short line would show here as an empty line.
  const gif_bytes table = {1, 2, 3, 10, 11, 12, 16, 100, 200, 254, 255, 0};
  EXPECT_EQ(list(table, color_opt::hexadecimal, 4),
            "\nColor definitions in hexidecimal    (index #, R, G, B)\n"
            "  0 -  1  2  3     1 -  a  b  c     2 - 10 64 c8     3 - fe ff  0   \n");
}

TEST(ColorTable, ComponentsInEachNotation) {
  struct component_case {
    int value;
    const char* decimal;
    const char* percentage;
    const char* hex;
  };
  // Percentages are cut, not rounded: 254 * 100 / 255 is 99, and 2 gives 0 while 3 gives 1. The
  // values 10, 16 and 100 percent are where a figure gains a digit.
  const component_case cases[] = {
      {0, "  0", "  0", " 0"},   {1, "  1", "  0", " 1"},   {2, "  2", "  0", " 2"},
      {3, "  3", "  1", " 3"},   {10, " 10", "  3", " a"},  {15, " 15", "  5", " f"},
      {16, " 16", "  6", "10"},  {99, " 99", " 38", "63"},  {128, "128", " 50", "80"},
      {254, "254", " 99", "fe"}, {255, "255", "100", "ff"},
  };
  for (const component_case& c : cases) {
    SCOPED_TRACE(c.value);
    // Entry 0 is (value, 0, 255); entry 1 pads the table to two entries.
    const gif_bytes table = {static_cast<unsigned char>(c.value), 0, 255, 0, 0, 0};
    const std::string decimal = list(table, color_opt::decimal, 2);
    const std::string percentage = list(table, color_opt::percentage, 2);
    const std::string hex = list(table, color_opt::hexadecimal, 2);
    // The search starts at 1 to pass the heading's leading line break and find the one that ends
    // it. An entry is 19 characters in decimal and percentage, and 17 in hexadecimal.
    EXPECT_EQ(decimal.substr(decimal.find('\n', 1) + 1, 19),
              std::string("  0 - ") + c.decimal + "   0 255  ");
    EXPECT_EQ(percentage.substr(percentage.find('\n', 1) + 1, 19),
              std::string("  0 - ") + c.percentage + "   0 100  ");
    EXPECT_EQ(hex.substr(hex.find('\n', 1) + 1, 17), std::string("  0 - ") + c.hex + "  0 ff   ");
  }
}

TEST(ColorTable, FullTableHasSixtyFourLinesOfFour) {
  gif_bytes table;
  testing::append_colors(table, 256);
  const std::string text = list(table, color_opt::decimal, 256);
  const std::string heading = "\nColor definitions in decimal   (index #, R, G, B)\n";
  ASSERT_EQ(text.substr(0, heading.size()), heading);
  const std::string body = text.substr(heading.size());
  // Each line is four entries of 19 characters and a break, 77 in all, so 64 lines make 4928.
  EXPECT_EQ(body.size(), 64 * (4 * 19 + 1));
  EXPECT_EQ(body.substr(0, 77),
            "  0 -   0 255   0    1 -   1 254   7    2 -   2 253  14    3 -   3 252  21  \n");
  EXPECT_EQ(body.substr(body.size() - 20), "255 - 255   0 249  \n");
}

TEST(ColorTable, EntriesPastTheEndOfTheFileShowAllBitsSet) {
  const gif_bytes table = {1, 2, 3, 4};  // entry 1 lacks green and blue; entries 2, 3 lack all
  EXPECT_EQ(list(table, color_opt::hexadecimal, 4),
            "\nColor definitions in hexidecimal    (index #, R, G, B)\n"
            "  0 -  1  2  3     1 -  4 ff ff     2 - ff ff ff     3 - ff ff ff   \n");
  // The percentage heading is 54 characters long with both its line breaks, so the comparison
  // starts at entry 0.
  EXPECT_EQ(list(table, color_opt::percentage, 4).substr(54),
            "  0 -   0   0   1    1 -   1 100 100    2 - 100 100 100    3 - 100 100 100  \n");
}

}  // namespace
}  // namespace quarvel
