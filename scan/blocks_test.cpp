/*
 * Builds small GIF files in memory, runs them through a whole scan and compares the text report
 * and exit status with what the block scans should give. Most cases go through `after_header`,
 * which puts the blocks behind a fixed screen header and cuts that header's lines off the report;
 * the size estimate is also called directly. Blocks have to be assembled in file order:
 * descriptor, colour table if flag 0x80 is set, code size, chain, then the terminator. Expected
 * texts are exact, so a change of wording, spacing or line order in the report shows up here.
 */
#include "scan/blocks.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"

namespace quarvel {
namespace {

using testing::append;
using testing::append_chain;
using testing::append_colors;
using testing::append_image_descriptor;
using testing::gif_bytes;
using testing::scan;
using testing::screen;

// Everything the scan reports after the header of a screen without a global table.
std::string after_header(const gif_bytes& blocks, color_opt mode = color_opt::hexadecimal,
                         exit_status* status = nullptr, int screen_flags = 0x00) {
  // The low three bits of `screen_flags` plus 1 are the bits per pixel that images without a local
  // table inherit: 0x00 gives 1 and 0x03 gives 4. The flags must not announce a global table, as
  // the first bytes of `blocks` would then be read as colours.
  gif_bytes gif = screen(2, 2, screen_flags);
  gif.insert(gif.end(), blocks.begin(), blocks.end());
  const auto [text, got] = scan(gif, mode);
  if (status != nullptr) *status = got;
  const std::string header_end = "# colors:  ";
  // Cuts after the newline that ends the "# colors:" line, so what is left starts with the newline
  // that opens the first block's text. If that line is missing, both searches give npos, npos + 1
  // wraps to 0, and the whole report comes back to fail the comparison.
  return text.substr(text.find('\n', text.find(header_end)) + 1);
}

TEST(Blocks, CompleteSmallFileInEachNotation) {
  const gif_bytes gif = testing::small_file();
  const auto [hex, hex_status] = scan(gif);
  EXPECT_EQ(hex, testing::small_file_report_hex);
  EXPECT_EQ(hex_status, exit_ok);

  // Only the colour table section differs between notations, so the other two expected reports are
  // made from the hexadecimal one by swapping this piece. It has to match the report byte for
  // byte, trailing spaces included.
  const std::string table_hex =
      "\nColor definitions in hexidecimal    (index #, R, G, B)\n"
      "  0 -  0  0  0     1 - ff ff ff   \n";
  std::string expected(testing::small_file_report_hex);
  const std::size_t at = expected.find(table_hex);
  // An assertion that ends the test, because `replace` with a position of npos would throw.
  ASSERT_NE(at, std::string::npos);

  std::string decimal = expected;
  decimal.replace(at, table_hex.size(),
                  "\nColor definitions in decimal   (index #, R, G, B)\n"
                  "  0 -   0   0   0    1 - 255 255 255  \n");
  EXPECT_EQ(scan(gif, color_opt::decimal).report, decimal);

  // Starts again from `expected`, not from `decimal`, so `at` and the length of `table_hex` still
  // fit. A component of 255 is shown as 100.
  std::string percentage = expected;
  percentage.replace(at, table_hex.size(),
                     "\nColor definitions by percentage   (index #, R, G, B)\n"
                     "  0 -   0   0   0    1 - 100 100 100  \n");
  EXPECT_EQ(scan(gif, color_opt::percentage).report, percentage);
}

TEST(Blocks, DataChainTotals) {
  struct chain_case {
    // The list doesn't own its elements: they live as long as `cases`, whose braces create them. A
    // row copied into something that outlives the array would be left dangling.
    std::initializer_list<int> lengths;
    const char* total;
  };
  // An empty chain is just the zero length byte. 255 + 255 + 10 = 520 passes what one byte can
  // hold; a total kept in 8 bits would show 8.
  const chain_case cases[] = {{{}, "0"}, {{4}, "4"}, {{255, 255, 10}, "520"}, {{1, 1, 1}, "3"}};
  for (const chain_case& c : cases) {
    gif_bytes blocks = {'!', 254};
    append_chain(blocks, c.lengths);
    blocks.push_back(';');
    exit_status status{};
    EXPECT_EQ(after_header(blocks, color_opt::hexadecimal, &status),
              std::string("\nGIF extension seen, code :  254"
                          "\nTotal number of bytes in extension:  ") +
                  c.total + "\n");
    EXPECT_EQ(status, exit_ok);
  }
}

TEST(Blocks, ExtensionWithGraphicControlCode) {
  gif_bytes blocks = {'!', 249, 4, 1, 2, 3, 4, 0, ';'};
  EXPECT_EQ(after_header(blocks),
            "\nGIF extension seen, code :  249\nTotal number of bytes in extension:  4\n");
}

TEST(Blocks, EndOfFileInsideASubBlock) {
  exit_status status{};
  // The first sub-block (length 3) is complete; the second promises 5 bytes and has 2. The scan
  // stops inside the chain walk, before the data facts are handed over, so neither a total nor the
  // missing-terminator message follows.
  EXPECT_EQ(after_header({'!', 1, 3, 1, 2, 3, 5, 1, 2}, color_opt::hexadecimal, &status),
            "\nGIF extension seen, code :  1"
            "\n? -- EOF reached inside extension data block.\n");
  EXPECT_EQ(status, exit_eof_in_sub_block);

  gif_bytes image;
  append_image_descriptor(image, 0, 0, 2, 2, 0);
  // Code size 2, then a sub-block of length 5 with only 2 bytes present.
  append(image, {2, 5, 1, 2});
  EXPECT_EQ(after_header(image, color_opt::hexadecimal, &status),
            "\nImage #  1"
            "\nImage Left:     0\t\tImage Top:     0"
            "\nImage Width:        2\t\tImage Height:      2"
            "\nInterlaced: No\nLocal Color Map: No"
            "\nLZW min code size (bits):    2"
            "\n? -- EOF reached inside image data block.\n");
  EXPECT_EQ(status, exit_eof_in_sub_block);
}

TEST(Blocks, EndOfFileWhereALengthByteWasDue) {
  exit_status status{};
  // Here the sub-block is complete and the file ends where the next length byte was due. The total
  // is therefore still reported, ahead of the fatal message, and the exit status differs from that
  // of a file cut inside a sub-block.
  EXPECT_EQ(after_header({'!', 1, 3, 1, 2, 3}, color_opt::hexadecimal, &status),
            "\nGIF extension seen, code :  1"
            "\nTotal number of bytes in extension:  3\n"
            "\n? -- EOF was reached before zero byte count"
            "\n     of extension was read.\n");
  EXPECT_EQ(status, exit_eof_before_length);

  gif_bytes image;
  append_image_descriptor(image, 0, 0, 16, 16, 0);
  append(image, {2, 2, 9, 9});
  const std::string text = after_header(image, color_opt::hexadecimal, &status);
  // 16 x 16 pixels at the screen's 1 bit each: 256 >> 3 = 32 possible bytes.
  EXPECT_TRUE(
      text.ends_with("\nLZW min code size (bits):    2"
                     "\nTotal bytes:  2 out of possible  32\n"
                     "\n? -- EOF reached before zero byte count"
                     "\n     of image was read.\n"))
      << text;
  EXPECT_EQ(status, exit_eof_before_length);
}

TEST(Blocks, CodeSizeOutOfRangeIsReportedAndTheChainStillWalked) {
  struct code_case {
    int code_size;
    const char* shown;
  };
  // Both ends of the accepted range and their nearest neighbours outside it. The out-of-range
  // message takes the place of the code size line.
  const code_case cases[] = {
      {0, "\n? -- Code size 0 at start of image\n     is out of range (2-8).\n"},
      {1, "\n? -- Code size 1 at start of image\n     is out of range (2-8).\n"},
      {2, "\nLZW min code size (bits):    2"},
      {8, "\nLZW min code size (bits):    8"},
      {9, "\n? -- Code size 9 at start of image\n     is out of range (2-8).\n"},
      {255, "\n? -- Code size 255 at start of image\n     is out of range (2-8).\n"}};
  for (const code_case& c : cases) {
    gif_bytes image;
    append_image_descriptor(image, 0, 0, 8, 1, 0);
    append(image, {c.code_size});
    append_chain(image, {3});
    image.push_back(';');
    const std::string text = after_header(image);
    // The total of 3 proves that the chain is walked after a bad code size too. The estimate is 8
    // x 1 pixels at 1 bit, 8 >> 3 = 1, and doesn't depend on the code size.
    EXPECT_TRUE(text.ends_with(std::string("\nLocal Color Map: No") + c.shown +
                               "\nTotal bytes:  3 out of possible  1\n"))
        << text;
  }
}

TEST(Blocks, ImageFlags) {
  gif_bytes interlaced;
  append_image_descriptor(interlaced, 1, 2, 320, 200, 0x40);
  append(interlaced, {8});
  append_chain(interlaced, {});
  // The screen says 4 bits per pixel; without a local table that is what the estimate uses.
  EXPECT_EQ(after_header(interlaced, color_opt::hexadecimal, nullptr, 0x03),
            "\nImage #  1"
            "\nImage Left:     1\t\tImage Top:     2"
            "\nImage Width:      320\t\tImage Height:    200"
            "\nInterlaced: Yes\nLocal Color Map: No"
            "\nLZW min code size (bits):    8"
            "\nTotal bytes:  0 out of possible  32000\n"
            "\n? -- GIF file terminator ';' was not found.\n");

  gif_bytes reserved;
  // 0x38 sets the three reserved bits and nothing else. The warning is handed over before the code
  // size is read, hence its place in the report. One pixel at 1 bit is 1 >> 3 = 0 bytes.
  append_image_descriptor(reserved, 0, 0, 1, 1, 0x38);
  append(reserved, {2, 0, ';'});
  EXPECT_EQ(after_header(reserved),
            "\nImage #  1"
            "\nImage Left:     0\t\tImage Top:     0"
            "\nImage Width:        1\t\tImage Height:      1"
            "\nInterlaced: No\nLocal Color Map: No"
            "\n? -- Reserved zero bits in image not zeros.\n"
            "\nLZW min code size (bits):    2"
            "\nTotal bytes:  0 out of possible  0\n");
}

// The low three bits size a local table only when the local-table bit is set: without it no
// table is read (the code size follows the flags at once) and the estimate keeps the global
// bits per pixel, here 4 from the screen, so 16 x 16 pixels make 128 bytes.
TEST(Blocks, TableSizeBitsWithoutTheLocalTableBitAreIgnored) {
  // Taken as real table sizes, these bits would give 2, 6 or 8 bits per pixel and estimates of 64
  // or 256, never the expected 128. 0x47 adds the interlace bit, which must still be honoured.
  for (const int flags : {0x01, 0x05, 0x07, 0x47}) {
    SCOPED_TRACE(flags);
    gif_bytes image;
    append_image_descriptor(image, 0, 0, 16, 16, flags);
    append(image, {2});
    append_chain(image, {3});
    image.push_back(';');
    EXPECT_EQ(after_header(image, color_opt::hexadecimal, nullptr, 0x03),
              std::string("\nImage #  1"
                          "\nImage Left:     0\t\tImage Top:     0"
                          "\nImage Width:       16\t\tImage Height:     16") +
                  (flags & 0x40 ? "\nInterlaced: Yes" : "\nInterlaced: No") +
                  "\nLocal Color Map: No"
                  "\nLZW min code size (bits):    2"
                  "\nTotal bytes:  3 out of possible  128\n");
  }
}

TEST(Blocks, LocalTableSetsTheBitsPerPixelOfItsImageOnly) {
  gif_bytes blocks;
  // 0x87 is the local table flag with size bits 7, so 8 bits per pixel and 256 colours, which must
  // follow at once. The second descriptor has no table and must fall back to the screen's value.
  append_image_descriptor(blocks, 0, 0, 320, 200, 0x87);
  append_colors(blocks, 256);
  append(blocks, {8});
  append_chain(blocks, {1});
  append_image_descriptor(blocks, 0, 0, 320, 200, 0x00);
  append(blocks, {2});
  append_chain(blocks, {1});
  blocks.push_back(';');
  // The screen says 1 bit per pixel.
  const std::string text = after_header(blocks, color_opt::percentage);
  const std::string local =
      "\nLocal Color Map: Yes"
      "\nBits per pixel:     8\t\t# colors :       256"
      "\nColor definitions by percentage   (index #, R, G, B)\n"
      "  0 -   0 100   0    1 -   0  99   2 ";
  EXPECT_NE(text.find(local), std::string::npos) << text;
  // 320 x 200 is 64000 pixels: 64000 bytes at 8 bits for the first image, and 64000 >> 3 = 8000 at
  // 1 bit for the second. A depth carried over from the first image would show 64000 twice.
  EXPECT_NE(text.find("\nTotal bytes:  1 out of possible  64000\n\nImage #  2"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\nTotal bytes:  1 out of possible  8000\n"));
}

TEST(Blocks, EstimateAtEachBitsPerPixel) {
  struct estimate_case {
    unsigned width, height;
    int bits_per_pixel;
    std::uint32_t estimate;
  };
  // 8 / bits is rounded down before it divides, so 3 bits count like 4 (64000 / 2) and 5 to 7 bits
  // like 8. The final division rounds down as well: 2 x 2 pixels at 1 bit give 0. 65535 x 65535 is
  // the largest product and still fits in 32 unsigned bits.
  const estimate_case cases[] = {
      {320, 200, 1, 8000},
      {320, 200, 2, 16000},
      {320, 200, 3, 32000},
      {320, 200, 4, 32000},
      {320, 200, 5, 64000},
      {320, 200, 6, 64000},
      {320, 200, 7, 64000},
      {320, 200, 8, 64000},
      {2, 2, 1, 0},
      {65535, 65535, 8, 4294836225u},
      {65535, 65535, 1, 536854528u},
      {0, 9, 8, 0},
  };
  for (const estimate_case& c : cases) {
    EXPECT_EQ(packed_size_estimate(static_cast<std::uint16_t>(c.width),
                                   static_cast<std::uint16_t>(c.height), c.bits_per_pixel),
              c.estimate)
        << c.width << "x" << c.height << " at " << c.bits_per_pixel;
  }
  // And as shown, unsigned: the full 65535 x 65535 of a local 8-bit table.
  gif_bytes blocks;
  append_image_descriptor(blocks, 0, 0, 65535, 65535, 0x87);
  append_colors(blocks, 256);
  append(blocks, {8, 0, ';'});
  // Printed as a signed 32-bit number, this estimate would appear as -131071.
  EXPECT_TRUE(after_header(blocks).ends_with("\nTotal bytes:  0 out of possible  4294836225\n"));
}

TEST(Blocks, FieldsPastTheEndOfTheFile) {
  exit_status status{};
  // Nothing follows the separator, so the code reads as 0xFF, shown as 255, and the chain ends at
  // once with a total of 0.
  EXPECT_EQ(after_header({'!'}, color_opt::hexadecimal, &status),
            "\nGIF extension seen, code :  255"
            "\nTotal number of bytes in extension:  0\n"
            "\n? -- EOF was reached before zero byte count"
            "\n     of extension was read.\n");
  EXPECT_EQ(status, exit_eof_before_length);

  // Flags past the end have every bit set: a 256-entry local table, also from past the end.
  const std::string text = after_header({',', 3, 0}, color_opt::decimal, &status);
  // Only the word for left is in the file: bytes 3, 0 make 3, little-endian. The other words are
  // two 0xFF bytes, 65535, and the flags 0xFF turn on interlacing, the local table and the
  // reserved-bits warning together.
  EXPECT_TRUE(
      text.starts_with("\nImage #  1"
                       "\nImage Left:     3\t\tImage Top: 65535"
                       "\nImage Width:    65535\t\tImage Height:  65535"
                       "\nInterlaced: Yes\nLocal Color Map: Yes"
                       "\n? -- Reserved zero bits in image not zeros.\n"
                       "\nBits per pixel:     8\t\t# colors :       256"
                       "\nColor definitions in decimal   (index #, R, G, B)\n"
                       "  0 - 255 255 255    1 - 255 255 255  "))
      << text;
  // Running out of input in the descriptor, table or code size doesn't stop the scan; it goes on
  // with 0xFF bytes until a chain length is due, and only there does it end with a fatal message.
  EXPECT_TRUE(
      text.ends_with("255 - 255 255 255  \n"
                     "\n? -- Code size 255 at start of image\n     is out of range (2-8).\n"
                     "\nTotal bytes:  0 out of possible  4294836225\n"
                     "\n? -- EOF reached before zero byte count"
                     "\n     of image was read.\n"))
      << text;
  EXPECT_EQ(status, exit_eof_before_length);
}

}  // namespace
}  // namespace quarvel
