#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace quarvel {
namespace {

TEST(CommandLine, ColorOptFromTheFirstTwoCharacters) {
  struct mode_case {
    const char* argument;
    color_opt mode;
  };
  const mode_case cases[] = {
      {"-d", color_opt::decimal},         {"-D", color_opt::decimal},
      {"-dec", color_opt::decimal},       {"-Decimal", color_opt::decimal},
      {"-dx", color_opt::decimal},        {"-p", color_opt::percentage},
      {"-P", color_opt::percentage},      {"-percent", color_opt::percentage},
      {"-h", color_opt::hexadecimal},     {"-", color_opt::hexadecimal},
      {"-z", color_opt::hexadecimal},     {"--d", color_opt::hexadecimal},
      {"d", color_opt::hexadecimal},      {"pic.gif", color_opt::hexadecimal},
      {"ad.gif", color_opt::hexadecimal}, {"ap.gif", color_opt::hexadecimal},
      {"xD", color_opt::hexadecimal},     {"xP", color_opt::hexadecimal},
      {"", color_opt::hexadecimal},
  };
  for (const mode_case& c : cases) EXPECT_EQ(choose_color_opt(c.argument), c.mode) << c.argument;
}

TEST(CommandLine, FileNameByNumberOfArguments) {
  using args = std::vector<std::string_view>;
  struct name_case {
    args arguments;
    std::optional<std::string_view> name;
  };
  const name_case cases[] = {
      {{"-d"}, std::nullopt},
      {{"-"}, std::nullopt},
      {{"a.gif"}, "a.gif"},
      {{"-d", "a.gif"}, "a.gif"},
      {{"a.gif", "b.gif"}, "b.gif"},
      {{"-d", "a.gif", "b.gif"}, "-d"},
      {{"a.gif", "b.gif", "c.gif", "d.gif"}, "a.gif"},
  };
  for (const name_case& c : cases) {
    EXPECT_EQ(choose_file_name(c.arguments), c.name) << c.arguments.size() << " arguments";
  }
}

TEST(CommandLine, ReadLineDropsEitherLineBreak) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> input(std::tmpfile(), &std::fclose);
  ASSERT_NE(input, nullptr);
  const std::string lines = "a.gif\nb c.gif\r\n\nlast";
  std::fwrite(lines.data(), 1, lines.size(), input.get());
  std::rewind(input.get());
  EXPECT_EQ(read_line(input.get()), "a.gif");
  EXPECT_EQ(read_line(input.get()), "b c.gif");
  EXPECT_EQ(read_line(input.get()), "");
  EXPECT_EQ(read_line(input.get()), "last");
  EXPECT_EQ(read_line(input.get()), std::nullopt);
}

// A line too long to be a file name is passed over, not kept, and the next line is read as
// usual; one just within the limit is kept whole.
TEST(CommandLine, ReadLineDropsALineLongerThanAnyName) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> input(std::tmpfile(), &std::fclose);
  ASSERT_NE(input, nullptr);
  const std::string longest(longest_line, 'n');
  const std::string lines = longest + "\r\n" + longest + "n\n" + longest + "nn\nnext.gif\n";
  std::fwrite(lines.data(), 1, lines.size(), input.get());
  std::rewind(input.get());
  EXPECT_EQ(read_line(input.get()), longest);
  EXPECT_EQ(read_line(input.get()), "");
  EXPECT_EQ(read_line(input.get()), "");
  EXPECT_EQ(read_line(input.get()), "next.gif");
}

}  // namespace
}  // namespace quarvel
