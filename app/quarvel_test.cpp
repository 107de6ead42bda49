// End-to-end runs of the built program: arguments, standard input, exit status, and the exact
// bytes of standard output. Every comparison here is of bytes, with POSIX line ends; when the
// program under test is quarvel.exe under wine, the harness first turns the console's "\r\n"
// back into "\n" (e2e_support.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/e2e_support.h"

namespace quarvel {
namespace {

using testing::e2e::Quarvel;
using testing::e2e::read_file;
using testing::e2e::run_result;
using testing::e2e::shell_quoted;
using testing::e2e::write_file;
namespace fs = std::filesystem;

// Compared byte for byte with what the program prints, so the spelling "hexidecimal" has to match
// the program's own.
constexpr std::string_view usage =
    "\nUSAGE:    quarvel  color_opt  filename\n"
    "\ncolor_opt   specifies how color lookup table"
    "\n            definitions are displayed"
    "\n  -h  :     output as hexidecimal (0 - FF) (default)"
    "\n  -d  :     output as decimal (0 - 255)"
    "\n  -p  :     output as percentage (0 - 100)\n";

constexpr std::string_view prompt = "\nEnter GIF filename:  ";

// Derives the expected -d report from the hex one by swapping the color table row and the heading.
// If either text were missing, find would give npos and replace would throw std::out_of_range, so
// the test fails rather than compare with a half-changed report.
std::string decimal_report() {
  std::string report(testing::small_file_report_hex);
  const std::string hex_table = "  0 -  0  0  0     1 - ff ff ff   \n";
  report.replace(report.find(hex_table), hex_table.size(),
                 "  0 -   0   0   0    1 - 255 255 255  \n");
  const std::string hex_heading = "in hexidecimal    (index";
  report.replace(report.find(hex_heading), hex_heading.size(), "in decimal   (index");
  return report;
}

TEST_F(Quarvel, NoArgumentPrintsUsageAndLeavesStandardInputAlone) {
  // The shell's cat reads the same standard input after the program: it gets all of it.
  write_file(dir_ / "names", "small.gif\n");
  // The braces give the program, echo and cat one shared standard input and output; echo records
  // the program's status, which cat's would otherwise hide.
  const std::string command = "cd " + shell_quoted(dir_.string()) + " && { " +
                              testing::e2e::program_command() +
                              "; echo \"status $?\"; cat; } <names >stdout";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(testing::e2e::console_text(read_file(dir_ / "stdout")),
            std::string(usage) + "status 0\nsmall.gif\n");
}

TEST_F(Quarvel, NamedFileIsScannedWithoutAPrompt) {
  const run_result result = run({"small.gif"});
  EXPECT_EQ(result.out, testing::small_file_report_hex);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

TEST_F(Quarvel, ArgumentsChooseModeAndFile) {
  struct argument_case {
    std::vector<std::string> arguments;
    std::string input;
    std::string out;
  };
  const std::string hex(testing::small_file_report_hex);
  const std::string decimal = decimal_report();
  const std::string p = std::string(prompt);
  // A name whose second letter is that of an option is no option: the notation stays.
  fs::copy_file(small_, dir_ / "ad.gif");
  fs::copy_file(small_, dir_ / "ap.gif");
  // A lone argument is an option if it starts with a dash, otherwise the file. Of two, the second
  // is the file. Of three, the first is, yet it still sets the notation: {"-d", "small.gif", "x"}
  // finds no file called -d, prompts once and reports in decimal. An empty line at the prompt
  // opens nothing, hence the two prompts of {"small.gif", "missing.gif"}.
  const argument_case cases[] = {
      {{"ad.gif"}, "", hex},
      {{"ap.gif"}, "", hex},
      {{"ad.gif", "small.gif"}, "", hex},
      {{"-d", "small.gif"}, "", decimal},
      {{"-Dec", "small.gif"}, "", decimal},
      {{"-h", "small.gif"}, "", hex},
      {{"missing.gif", "small.gif"}, "", hex},
      {{"small.gif", "missing.gif"}, "\nsmall.gif\n", p + p + hex},
      {{"-d"}, "small.gif\n", p + decimal},
      {{"-"}, "small.gif\r\n", p + hex},
      {{"-d", "small.gif", "x"}, "small.gif\n", p + decimal},
      {{"small.gif", "-d", "x"}, "", hex},
  };
  for (const argument_case& c : cases) {
    const run_result result = run(c.arguments, c.input);
    // Several cases share a first argument, so the message adds the count to tell them apart.
    EXPECT_EQ(result.out, c.out) << c.arguments[0] << " with " << c.arguments.size();
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(Quarvel, ThreeArgumentsOpenAFileNamedLikeTheOption) {
  // With this file present, the first argument serves as both option and name: no prompt, and a
  // decimal report.
  fs::copy_file(small_, dir_ / "-d");
  const run_result result = run({"-d", "a", "b"});
  EXPECT_EQ(result.out, decimal_report());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

TEST_F(Quarvel, PromptsUntilAFileOpens) {
  fs::create_directory(dir_ / "folder");
  const std::string long_name(3000, 'n');
  // Four prompts: after missing.gif, the empty line, the directory and the 3000-letter name, none
  // of which opens as a file.
  const run_result result = run({"missing.gif"}, "\nfolder\n" + long_name + "\nsmall.gif\n");
  EXPECT_EQ(result.out, std::string(prompt) + std::string(prompt) + std::string(prompt) +
                            std::string(prompt) + std::string(testing::small_file_report_hex));
  EXPECT_EQ(result.status, 0);
}

TEST_F(Quarvel, LongFileNameIsUsedWhole) {
  // 204 characters, within the 255 that common file systems allow. A shortened name would match no
  // file: the first run would prompt, and the second would meet the end of input and give status
  // 4.
  const std::string long_name = std::string(200, 'a') + ".gif";
  fs::copy_file(small_, dir_ / long_name);
  EXPECT_EQ(run({long_name}).out, testing::small_file_report_hex);
  EXPECT_EQ(run({"-p"}, long_name + "\n").status, 0);
}

TEST_F(Quarvel, EndOfInputAtThePromptEndsTheRun) {
  // One prompt because -d names no file, another because missing.gif does not open; then the input
  // ends, and a newline closes the prompt's line.
  const run_result result = run({"-d"}, "missing.gif\n");
  EXPECT_EQ(result.out, std::string(prompt) + std::string(prompt) + "\n");
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.err, "");
}

TEST_F(Quarvel, FatalConditionsGiveTheirStatus) {
  struct fatal_case {
    std::string bytes;
    int status;
    std::string_view last;
  };
  const testing::gif_bytes small = testing::small_file();
  const std::string whole(small.begin(), small.end());
  // Three bytes off the end cut into the image data (status 2), two take its closing zero and the
  // ';' (status 3), and one takes the ';' alone, which is reported but still gives 0.
  const fatal_case cases[] = {
      {"", 1, "\n? -- NOT a GIF file\n"},
      {"BM", 1, "\n? -- NOT a GIF file\n"},
      {whole.substr(0, whole.size() - 3), 2, "\n? -- EOF reached inside image data block.\n"},
      {whole.substr(0, whole.size() - 2), 3, "\n     of image was read.\n"},
      {whole.substr(0, whole.size() - 1), 0, "\n? -- GIF file terminator ';' was not found.\n"},
  };
  for (const fatal_case& c : cases) {
    write_file(dir_ / "case.gif", c.bytes);
    const run_result result = run({"case.gif"});
    EXPECT_EQ(result.status, c.status) << c.bytes.size() << " bytes";
    EXPECT_TRUE(result.out.ends_with(c.last)) << result.out;
  }
}

TEST_F(Quarvel, FileIsReadAsBytesOnEveryPlatform) {
  // Bytes that a text-mode read would change: CR LF pairs would lose their CR, and 0x1A would
  // end the file on Windows. Read as bytes, every count comes out whole.
  testing::gif_bytes gif = testing::screen(0x1A0D, 0x0D0A, 0x00, 0, 0, "GIF\r\na");
  // The sub-block announces six bytes and holds two CR LF pairs; without their CRs only four would
  // be left, and the count would run on over the closing 0 and the ';'.
  testing::append(gif, {'!', 0xFE, 6, '\r', '\n', 0x1A, '\n', '\r', '\n', 0, ';'});
  write_file(dir_ / "bytes.gif", std::string(gif.begin(), gif.end()));
  const run_result result = run({"bytes.gif"});
  // GIF stores sizes low byte first: width 0x1A0D is 0D 1A in the file and 6669 here, height
  // 0x0D0A is 0A 0D and 3338.
  EXPECT_EQ(result.out,
            "\nVersion: GIF\r\na"
            "\nScreen Width:      6669\tScreen Height:     3338"
            "\nGlobal Color Map: No"
            "\nColor res:      1\tBackground index:      0"
            "\nBits per pixel:     1\t# colors:      2\n"
            "\nGIF extension seen, code :  254"
            "\nTotal number of bytes in extension:  6\n");
  EXPECT_EQ(result.status, 0);
}

TEST_F(Quarvel, ReportThatCannotBeWrittenFailsTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // /dev/full opens normally but refuses writes for lack of space, so the scan succeeds and the
  // output fails.
  const run_result result = run({"small.gif"}, "", "/dev/full");
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.err, "quarvel: the report could not be written\n");
}

}  // namespace
}  // namespace quarvel
