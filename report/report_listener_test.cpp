// The console report's listener, handed facts directly (figures a small file cannot reach
// among them), against the messages written out with the printf formats they are given in.
#include "report/report_listener.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace quarvel {
namespace {

using testing::printf_text;

// The largest 64-bit figure has 20 digits, the longest number that a message must find room for.
constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

// What `write` puts in a report of its own, flushed.
std::string report_of(const std::function<void(report_listener&)>& write,
                      color_opt mode = color_opt::hexadecimal) {
  std::string text;
  // The listener keeps a reference to the buffer and `text` receives what is drained from it, so
  // `text` is declared first and outlives the writing.
  report_listener listener{testing::text_report(text), mode};
  write(listener);
  // Without this flush, whatever is still in the buffer would be missing from the returned text,
  // which for a short message is all of it.
  flush(listener.out);
  return text;
}

// Each warning through the listener and through `put_warning`, which the header uses too.
void expect_warning_text(const warning_info& warning, const std::string& text) {
  SCOPED_TRACE(text);
  // This holds for the types that the listener passes on. The screen's reserved bit gives an empty
  // report by this way and has a test of its own below.
  EXPECT_EQ(report_of([&](report_listener& report) { report.warning(warning); }), text);
  EXPECT_EQ(report_of([&](report_listener& report) { put_warning(report.out, warning); }), text);
}

TEST(ReportListener, EveryWarningInTheReportsWords) {
  expect_warning_text({warning_type::screen_reserved_byte, 0, 0, 0},
                      "\n? -- Reserved byte after Background index is not zero.\n");
  expect_warning_text({warning_type::image_reserved_bits, 40, 0, 0},
                      "\n? -- Reserved zero bits in image not zeros.\n");
  expect_warning_text({warning_type::no_terminator, 99, 0, 0},
                      "\n? -- GIF file terminator ';' was not found.\n");
  // These sizes lie on both sides of the range 2 to 8, with 1 and 9 just outside it. The figure is
  // written without padding, so 9 gives "Code size 9 at start".
  for (const std::uint64_t size : {0u, 1u, 9u, 12u, 255u}) {
    expect_warning_text(
        {warning_type::code_size_out_of_range, 7, size, 0},
        printf_text("\n? -- Code size %d at start of image", static_cast<int>(size)) +
            "\n     is out of range (2-8).\n");
  }
  // Counts and image numbers past 16 and 32 bits, and the places before and after the
  // terminator; only the place after it says "after".
  const std::uint64_t counts[] = {1, 3, 32768, std::uint64_t{1} << 32, most};
  // The first four places are image numbers. The last two are the terminator's marks, which are
  // not positive and so are never printed as numbers.
  const std::int64_t places[] = {
      1, 99, 100, std::int64_t{1} << 40, unexpected_before_terminator, unexpected_after_terminator};
  for (const std::uint64_t count : counts) {
    for (const std::int64_t place : places) {
      const char* const first = place == unexpected_after_terminator
                                    ? "\n? -- %" PRIu64 " bytes of unexpected data found after"
                                    : "\n? -- %" PRIu64 " bytes of unexpected data found before";
      // The third member is the count and the fourth the place. A count of 3 at place 99 reads "3
      // bytes of unexpected data found before", then "image 99." on the indented line.
      expect_warning_text(
          {warning_type::unexpected_data, 0, count, place},
          printf_text(first, count) + (place > 0 ? printf_text("\n     image %" PRId64 ".\n", place)
                                                 : std::string("\n     GIF file terminator.\n")));
    }
  }
}

// The screen's reserved bit is told among the screen's lines, by the header: the fact that
// follows the header must not tell it again.
TEST(ReportListener, ScreenReservedBitIsToldOnceAmongTheScreensLines) {
  const warning_info reserved_bit{warning_type::screen_reserved_bit, 0, 0, 0};
  // An empty report proves that the listener swallows the fact, while the direct call below proves
  // that the words still exist for the header to use.
  EXPECT_EQ(report_of([&](report_listener& report) { report.warning(reserved_bit); }), "");
  EXPECT_EQ(report_of([&](report_listener& report) { put_warning(report.out, reserved_bit); }),
            "\n? -- Reserved zero bit is not zero.\n");
}

TEST(ReportListener, EveryFatalInTheReportsWords) {
  struct fatal_case {
    fatal_type kind;
    const char* text;
  };
  const fatal_case cases[] = {
      {fatal_type::not_gif, "\n? -- NOT a GIF file\n"},
      {fatal_type::eof_in_image_data, "\n? -- EOF reached inside image data block.\n"},
      {fatal_type::eof_in_extension_data, "\n? -- EOF reached inside extension data block.\n"},
      {fatal_type::eof_before_image_length,
       "\n? -- EOF reached before zero byte count\n     of image was read.\n"},
      {fatal_type::eof_before_extension_length,
       "\n? -- EOF was reached before zero byte count\n     of extension was read.\n"},
  };
  for (const fatal_case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(report_of([&](report_listener& report) {
                // The figures beside the kind are not zero, so a message that let one of them into
                // its text would fail the comparison.
                report.fatal({c.kind, 10, 20, 30});
              }),
              c.text);
    EXPECT_EQ(report_of([&](report_listener& report) { put_fatal(report.out, c.kind); }), c.text);
  }
}

TEST(ReportListener, HeaderLinesWithTheirFigures) {
  // The public members alone, the scan's `held` left whole.
  const header_info headers[] = {
      {.version = "GIF87a",
       .signature = "GIF87a",
       .width = 2,
       .height = 2,
       .global_color_table = true},
      {.version = "GIF89a",
       .signature = "GIF89a",
       .width = 0,
       .height = 65535,
       .color_resolution = 8,
       .background = 255,
       .bits_per_pixel = 8,
       .colors = 256},
      {.version = "G",
       .signature = "G",
       .width = 65535,
       .height = 9,
       .global_color_table = true,
       .reserved_bit = true,
       .color_resolution = 3,
       .background = 10,
       .bits_per_pixel = 4,
       .colors = 16},
      {.version = "GIF\xff\x80z",
       .signature = "GIF\xff\x80z",
       .width = 10000,
       .height = 34463,
       .reserved_bit = true,
       .color_resolution = 5,
       .background = 99,
       .bits_per_pixel = 7,
       .colors = 128},
  };
  for (const header_info& h : headers) {
    SCOPED_TRACE(h.version);
    // The expected text is built in the order of the report's lines. Figures are padded to five
    // places, so a width of 2 takes four spaces before it and 65535 takes none.
    const std::string want =
        "\nVersion: " + std::string(h.version) +
        printf_text("\nScreen Width:     %5d\tScreen Height:    %5d", h.width, h.height) +
        (h.global_color_table ? "\nGlobal Color Map: Yes" : "\nGlobal Color Map: No") +
        (h.reserved_bit ? "\n? -- Reserved zero bit is not zero.\n" : "") +
        printf_text("\nColor res:  %5d\tBackground index:  %5d", h.color_resolution, h.background) +
        printf_text("\nBits per pixel: %5d\t# colors:  %5d\n", h.bits_per_pixel, h.colors);
    EXPECT_EQ(report_of([&](report_listener& report) { report.header(header_info{h}); }), want);
  }
}

TEST(ReportListener, ImageLinesWithTheirFigures) {
  // The image numbers step over the two-place padding (9, 10, 99, 100), then past 16 bits, and end
  // at the 20-digit maximum. That last row also takes the longer "Yes" wordings, which `image`
  // counts when it reserves room. Members left out of a row keep their defaults, and the expected
  // text reads them from the same object.
  const image_info images[] = {
      {.number = 1, .left = 0, .top = 0, .width = 2, .height = 2},
      {.number = 9, .left = 1, .top = 10, .width = 100, .height = 1000, .interlaced = true},
      {.number = 10, .left = 9999, .top = 10000, .width = 65535, .local_color_table = true},
      {.number = 99,
       .left = 65535,
       .top = 65535,
       .width = 65535,
       .height = 65535,
       .interlaced = true,
       .local_color_table = true},
      {.number = 100, .left = 12, .top = 345, .width = 6789, .height = 1},
      {.number = 65536},
      {.number = most,
       .left = 1,
       .top = 2,
       .width = 3,
       .height = 4,
       .interlaced = true,
       .local_color_table = true},
  };
  for (const image_info& i : images) {
    SCOPED_TRACE(i.number);
    const std::string want =
        printf_text("\nImage # %2" PRIu64, i.number) +
        printf_text("\nImage Left: %5d\t\tImage Top: %5d", i.left, i.top) +
        printf_text("\nImage Width:    %5d\t\tImage Height:  %5d", i.width, i.height) +
        (i.interlaced ? "\nInterlaced: Yes" : "\nInterlaced: No") +
        (i.local_color_table ? "\nLocal Color Map: Yes" : "\nLocal Color Map: No");
    EXPECT_EQ(report_of([&](report_listener& report) { report.image(image_info{i}); }), want);
  }
}

// Out of range, the warning that follows stands in the line's place.
TEST(ReportListener, CodeSizeLineOnlyForACodeSizeInRange) {
  for (int size = 0; size < 256; ++size) {
    SCOPED_TRACE(size);
    code_size_info code;
    code.code_size = static_cast<std::uint8_t>(size);
    // The listener goes by this flag and does not check the size itself, so the test has to work
    // it out. Of the 256 sizes only 2 to 8 produce a line; the other 249 must leave the report
    // empty.
    code.in_range = size >= 2 && size <= 8;
    EXPECT_EQ(report_of([&](report_listener& report) { report.code_size(code); }),
              code.in_range ? printf_text("\nLZW min code size (bits):  %3d", size) : "");
  }
}

TEST(ReportListener, TotalsOfDataChainsAndExtensionCodes) {
  // 4294967295 and the value after it stand on either side of the 32-bit limit, so a total
  // narrowed to 32 bits would show 0 for the second.
  for (const std::uint64_t total : {std::uint64_t{0}, std::uint64_t{520}, std::uint64_t{4294967295},
                                    std::uint64_t{1} << 32, most}) {
    for (const std::uint32_t possible : {0u, 40000u, 4294967295u}) {
      SCOPED_TRACE(printf_text("%" PRIu64 " of %u", total, possible));
      image_data_info data;
      data.data_bytes = total;
      data.possible_bytes = possible;
      EXPECT_EQ(report_of([&](report_listener& report) { report.image_data(data); }),
                printf_text("\nTotal bytes:  %" PRIu64 " out of possible  %u\n", total, possible));
    }
    extension_data_info data;
    data.data_bytes = total;
    EXPECT_EQ(report_of([&](report_listener& report) { report.extension_data(data); }),
              printf_text("\nTotal number of bytes in extension:  %" PRIu64 "\n", total));
  }
  // The code is written in decimal without padding, and its line has no break at the end because
  // the message that follows begins with one.
  for (const int code : {0, 1, 33, 249, 254, 255}) {
    extension_info extension;
    extension.code = static_cast<std::uint8_t>(code);
    EXPECT_EQ(report_of([&](report_listener& report) { report.extension(extension); }),
              printf_text("\nGIF extension seen, code :  %d", code));
  }
}

// A local table's own line comes before its listing, in the notation the report was made
// with; the global table has its figures among the screen's lines and none of its own.
TEST(ReportListener, LocalTableHasItsOwnLineBeforeTheListing) {
  // Twelve bytes make four entries of three components. The table holds only a pointer to them, so
  // the array has to outlive every report made below.
  const unsigned char entries[] = {0, 128, 255, 10, 20, 30, 1, 2, 3, 4, 5, 6};
  color_table_info table;
  table.bits_per_pixel = 2;
  table.colors = 4;
  table.entries = entries;
  const std::string decimal =
      "\nColor definitions in decimal   (index #, R, G, B)\n"
      "  0 -   0 128 255    1 -  10  20  30    2 -   1   2   3    3 -   4   5   6  \n";
  table.type = table_type::global;
  // The same table is listed twice with only its type changed, so the difference between the two
  // texts is exactly the local table's line.
  EXPECT_EQ(
      report_of([&](report_listener& report) { report.color_table(table); }, color_opt::decimal),
      decimal);
  table.type = table_type::local;
  EXPECT_EQ(
      report_of([&](report_listener& report) { report.color_table(table); }, color_opt::decimal),
      printf_text("\nBits per pixel: %5d\t\t# colors :     %5d", 2, 4) + decimal);
  // The notation changes the listing but not the line above it. Percentages are cut: 128 gives 50,
  // 30 gives 11 and 5 gives 1.
  EXPECT_EQ(
      report_of([&](report_listener& report) { report.color_table(table); }, color_opt::percentage),
      printf_text("\nBits per pixel: %5d\t\t# colors :     %5d", 2, 4) +
          "\nColor definitions by percentage   (index #, R, G, B)\n"
          "  0 -   0  50 100    1 -   3   7  11    2 -   0   0   1    3 -   1   1   2  \n");
}

// Facts by the thousand, so that the report's buffer fills and drains between and inside
// messages of every length: nothing lost, nothing doubled, nothing cut.
TEST(ReportListener, MessagesAcrossTheReportsBufferAreWhole) {
  std::string want;
  const std::string text = report_of([&](report_listener& report) {
    // The expected text grows beside the report, message by message, so both must keep the same
    // order within a round.
    for (std::uint64_t n = 1; n <= 20000; ++n) {
      image_info image;
      image.number = n;
      // Both products outgrow 16 bits and wrap: 9363 * 7 is 65541 and is stored as 5. The expected
      // text reads the stored members, so it wraps with them.
      image.left = static_cast<std::uint16_t>(n * 7);
      image.width = static_cast<std::uint16_t>(n * 13);
      image.interlaced = n % 2 == 0;
      report.image(image);
      want += printf_text("\nImage # %2" PRIu64, n) +
              printf_text("\nImage Left: %5d\t\tImage Top: %5d", image.left, 0) +
              printf_text("\nImage Width:    %5d\t\tImage Height:  %5d", image.width, 0) +
              (image.interlaced ? "\nInterlaced: Yes" : "\nInterlaced: No") +
              "\nLocal Color Map: No";
      code_size_info code;
      // Sizes 0, 1 and 9 are out of range, so three rounds in ten have no code size line. With the
      // growing figures this shifts where messages fall against the end of the buffer.
      code.code_size = static_cast<std::uint8_t>(n % 10);
      code.in_range = code.code_size >= 2 && code.code_size <= 8;
      report.code_size(code);
      if (code.in_range) want += printf_text("\nLZW min code size (bits):  %3d", code.code_size);
      image_data_info data;
      // The cube reaches 8000000000000 in the last round, so this total grows from 1 digit to 13
      // and passes 32 bits on the way.
      data.data_bytes = n * n * n;
      data.possible_bytes = static_cast<std::uint32_t>(n);
      report.image_data(data);
      want += printf_text("\nTotal bytes:  %" PRIu64 " out of possible  %" PRIu64 "\n",
                          data.data_bytes, data.possible_bytes);
      // The code keeps the low eight bits of `n`, so round 256 shows 0 and round 257 shows 1,
      // matching the remainder in the expected text.
      report.extension({n, static_cast<std::uint8_t>(n)});
      want += printf_text("\nGIF extension seen, code :  %d", static_cast<int>(n % 256));
      // The third member is the byte total. Shifted by 20 bits, it reaches 4294967296 at round
      // 4096 and so needs more than 32 bits from there on.
      report.extension_data({n, 0, n << 20, 0, false});
      want += printf_text("\nTotal number of bytes in extension:  %" PRIu64 "\n", n << 20);
    }
  });
  // The comparison below says nothing about draining unless the report outgrows the buffer many
  // times. A larger buffer would fail here and call for more rounds.
  ASSERT_GT(want.size(), 20 * sizeof(output_buffer::buffer));
  EXPECT_EQ(text, want);
}

// The report of a whole scan: the status of the scan, and the text left in the buffer for the
// caller to flush.
TEST(ReportListener, RunScanWritesTheReportAndLeavesItToBeFlushed) {
  const testing::gif_bytes small = testing::small_file();
  std::string text;
  output_buffer& out = testing::text_report(text);
  byte_source in = memory_source(small);
  EXPECT_EQ(run_scan(in, out, color_opt::hexadecimal), exit_ok);
  // Nothing has reached the string yet, which shows that `run_scan` leaves the flush to its
  // caller. This relies on the small report fitting in the buffer, since a full buffer drains by
  // itself.
  EXPECT_EQ(text, "");
  flush(out);
  EXPECT_EQ(text, testing::small_file_report_hex);

  // The lower-case first letter is enough for the file to be refused.
  const testing::gif_bytes not_gif = {'g', 'I', 'F'};
  std::string rejected;
  output_buffer& rejecting = testing::text_report(rejected);
  byte_source other = memory_source(not_gif);
  EXPECT_EQ(run_scan(other, rejecting, color_opt::decimal), exit_not_gif);
  flush(rejecting);
  // The fatal message is the whole report: no screen lines come before it, and the notation passed
  // in makes no difference because no table is listed.
  EXPECT_EQ(rejected, "\n? -- NOT a GIF file\n");
}

}  // namespace
}  // namespace quarvel
