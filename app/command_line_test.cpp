#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/test_support.h"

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

std::string contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c = std::getc(file); c != EOF; c = std::getc(file)) text.push_back(static_cast<char>(c));
  return text;
}

// A read that fails leaves the report as the bytes before it make it, whatever the scan was
// in the middle of, and turns the status, whatever it was, into 6 with one line naming the
// file and the reason. A clean end at the same place is only the end of the file.
TEST(CommandLine, ReadErrorKeepsTheReportAndGivesStatus6) {
  testing::gif_bytes gif = testing::screen(2, 2, 0x80);  // 0: signature, 6: screen
  testing::append(gif, {0, 0, 0, 255, 255, 255});        // 13: global table
  testing::append(gif, {'!', 0xFE});                     // 19: comment extension
  testing::append_chain(gif, {3});                       // 21: one sub-block of 3
  testing::append_image_descriptor(gif, 0, 0, 2, 2, 0);  // 26: image
  testing::append(gif, {2});                             // 36: LZW code size
  testing::append_chain(gif, {2});                       // 37: one sub-block of 2
  testing::append(gif, {';', 'x', 'y'});                 // 41: terminator, stray bytes
  ASSERT_EQ(gif.size(), 44u);

  struct read_case {
    std::size_t stop;  // where the bytes stop
    int error;         // why: 0 for the end of the file
    exit_status scan;  // what the scan makes of the bytes before `stop`
  };
  const read_case cases[] = {
      {0, EIO, exit_not_gif},
      {4, EIO, exit_ok},                  // inside the signature
      {10, EIO, exit_ok},                 // inside the screen descriptor
      {16, EIO, exit_ok},                 // inside the colour table
      {19, EIO, exit_ok},                 // between the table and the extension
      {23, EIO, exit_eof_in_sub_block},   // inside the extension's sub-block
      {26, ENXIO, exit_ok},               // between the extension and the image
      {37, EIO, exit_eof_before_length},  // where the image's first length byte is due
      {38, EIO, exit_eof_in_sub_block},   // inside the image's sub-block
      {41, EIO, exit_ok},                 // before the terminator
      {43, EIO, exit_ok},                 // among the bytes after the terminator
      {44, EIO, exit_ok},                 // the read that would have met the end
      {23, 0, exit_eof_in_sub_block},
      {44, 0, exit_ok},
  };
  for (const read_case& c : cases) {
    const std::span<const unsigned char> before(gif.data(), c.stop);
    const testing::scan_result expected = testing::scan(before);
    ASSERT_EQ(expected.status, c.scan) << c.stop;
    for (const std::size_t capacity : {1u, 5u, 4096u}) {
      SCOPED_TRACE(::testing::Message()
                   << "stop at " << c.stop << ", error " << c.error << ", buffer of " << capacity);
      testing::failing_stream stream{c.error != 0 ? gif : before, c.stop, c.error};
      if (c.error == 0) stream.fail_at = c.stop + 1;  // never
      byte_source in = testing::failing_source(stream, capacity);
      std::string text;
      output_buffer& out = testing::text_report(text);
      std::unique_ptr<std::FILE, int (*)(std::FILE*)> errors(std::tmpfile(), &std::fclose);
      ASSERT_NE(errors, nullptr);

      const exit_status status =
          scan_file(in, "case.gif", out, color_opt::hexadecimal, errors.get());
      if (c.error != 0) {
        // Already written: on a terminal the line follows the report.
        EXPECT_EQ(text, expected.report);
        EXPECT_EQ(status, exit_read_failed);
        EXPECT_EQ(contents(errors.get()),
                  std::string("quarvel: case.gif: read error: ") + std::strerror(c.error) + "\n");
      } else {
        flush(out);
        EXPECT_EQ(text, expected.report);
        EXPECT_EQ(status, c.scan);
        EXPECT_EQ(contents(errors.get()), "");
      }
    }
  }
}

}  // namespace
}  // namespace quarvel
