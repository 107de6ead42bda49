// The one-line words of every warning and fatal message, as quarvel-json and the library give
// them: written out here in full, so that a change to the report's words shows in both.
#include "words/message_words.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quarvel {
namespace {

// Checks, by exact comparison, the folding of a raw report message into one line and the wording
// built for warnings and fatal errors. The first test feeds text straight to one_line; the other
// two walk tables of cases through a message_words object. Those objects and the output string are
// reused from call to call, so leftovers of an earlier message would show as a mismatch.
TEST(MessageWords, OneLineDropsTheMarkAndFoldsWhiteSpace) {
  std::string line;
  // The line break and the five spaces of indent after it become one space; the leading break, the
  // mark and the final break leave nothing.
  EXPECT_EQ(one_line("\n? -- Code size 9 at start of image\n     is out of range (2-8).\n", line),
            "Code size 9 at start of image is out of range (2-8).");
  EXPECT_EQ(one_line("\n? -- NOT a GIF file\n", line), "NOT a GIF file");
  EXPECT_EQ(one_line("  two\t\tspaces  ", line), "two spaces");
  EXPECT_EQ(one_line("", line), "");
}

TEST(MessageWords, EveryWarningInTheReportsWords) {
  struct word_case {
    warning_info warning;
    std::string_view words;
  };
  // The third value is the code size or byte count, the fourth an image number or one of two
  // markers for the terminator. The count is never put in the singular ("1 bytes"), and
  // 18446744073709551615, the largest 64-bit unsigned value, must print in full.
  const word_case cases[] = {
      {{warning_type::screen_reserved_bit, 0, 0, 0}, "Reserved zero bit is not zero."},
      {{warning_type::screen_reserved_byte, 0, 0, 0},
       "Reserved byte after Background index is not zero."},
      {{warning_type::image_reserved_bits, 0, 0, 0}, "Reserved zero bits in image not zeros."},
      {{warning_type::code_size_out_of_range, 0, 12, 0},
       "Code size 12 at start of image is out of range (2-8)."},
      {{warning_type::unexpected_data, 0, 7, 3},
       "7 bytes of unexpected data found before image 3."},
      {{warning_type::unexpected_data, 0, 1, unexpected_before_terminator},
       "1 bytes of unexpected data found before GIF file terminator."},
      {{warning_type::unexpected_data, 0, 18446744073709551615U, unexpected_after_terminator},
       "18446744073709551615 bytes of unexpected data found after GIF file terminator."},
      {{warning_type::no_terminator, 0, 0, 0}, "GIF file terminator ';' was not found."},
  };
  message_words words;
  for (const word_case& c : cases) EXPECT_EQ(words.of(c.warning), c.words);
}

TEST(MessageWords, EveryFatalMessageInTheReportsWords) {
  struct word_case {
    fatal_type kind;
    std::string_view words;
  };
  const word_case cases[] = {
      {fatal_type::not_gif, "NOT a GIF file"},
      {fatal_type::eof_in_image_data, "EOF reached inside image data block."},
      {fatal_type::eof_in_extension_data, "EOF reached inside extension data block."},
      {fatal_type::eof_before_image_length, "EOF reached before zero byte count of image was read."},
      {fatal_type::eof_before_extension_length,
       "EOF was reached before zero byte count of extension was read."},
  };
  message_words words;
  // Each message is written afresh: a longer one before leaves nothing behind.
  for (const word_case& c : cases) {
    EXPECT_EQ(words.of(c.kind), c.words);
    // After the 53 characters of eof_before_image_length come these 38, so an uncleared tail would
    // show.
    EXPECT_EQ(words.of(warning_info{warning_type::no_terminator, 0, 0, 0}),
              "GIF file terminator ';' was not found.");
  }
}

}  // namespace
}  // namespace quarvel
