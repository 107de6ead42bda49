// The findings' codes and sentences, written out here by hand, one case a kind (and one more
// for each sentence a 0 changes): the released codes and numbers must not move, and the words
// are what quarvel-json and the library have always written.
#include "words/findings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lzw/lzw_finding.h"
#include "testing/json_parse.h"

namespace quarvel {
namespace {

// One call of finding_text and what must come back. The kind stands beside its number so that a
// kind moved within its list fails, even though its code and sentence moved along with it.
struct finding_case {
  finding_type kind;
  unsigned number;  // released: the public finding_type's too
  std::uint64_t value;
  std::uint64_t other;
  const char* code;
  const char* text;
};

// A kind stands twice where a 0 picks another sentence, and the figures show which member decides.
// graphic_control_size with 0 and 7 still reads "without data", so `value` decides there;
// transparent_index_past_table with 9 and 0 loses its table, so `other` does. Elsewhere a 0 is
// printed like any figure, as in "Image of 0 x 3 pixels." The row of 18446744073709551615, the
// largest 64-bit number, shows that figures are neither cut short nor printed as signed.
const finding_case finding_cases[] = {
    {finding_type::graphic_control_size, 0, 5, 0, "graphic_control_size",
     "Graphic Control Extension of 5 bytes, not 4."},
    {finding_type::graphic_control_size, 0, 0, 7, "graphic_control_size",
     "Graphic Control Extension without data."},
    {finding_type::graphic_control_repeated, 1, 0, 781, "graphic_control_repeated",
     "Second Graphic Control Extension before one image; it replaces the one at offset 781."},
    {finding_type::graphic_control_unused, 2, 0, 0, "graphic_control_unused",
     "Graphic Control Extension followed by no image."},
    {finding_type::transparent_index_past_table, 3, 9, 4, "transparent_index_past_table",
     "Transparent colour index 9 past the 4 colours of its colour table."},
    {finding_type::transparent_index_past_table, 3, 9, 0, "transparent_index_past_table",
     "Transparent colour index 9 without a colour table."},
    {finding_type::background_past_table, 4, 200, 128, "background_past_table",
     "Background colour index 200 past the 128 colours of the global colour table."},
    {finding_type::application_size, 5, 10, 0, "application_size",
     "Application Extension's identifier block of 10 bytes, not 11."},
    {finding_type::application_size, 5, 0, 0, "application_size",
     "Application Extension without an identifier."},
    {finding_type::loop_sub_block_size, 6, 4, 0, "loop_sub_block_size",
     "Loop count sub-block of 4 bytes, not 3."},
    {finding_type::loop_count_repeated, 7, 0, 4096, "loop_count_repeated",
     "Loop count 0 after another at offset 4096; browsers play the last block's first loop "
     "count, as counted here."},
    {finding_type::image_outside_screen, 8, 65535, 18446744073709551615u, "image_outside_screen",
     "Image reaches column 65535 and row 18446744073709551615, past the logical screen."},
    {finding_type::image_empty, 9, 0, 3, "image_empty", "Image of 0 x 3 pixels."},
    {finding_type::gif89a_extension_in_gif87a, 10, 249, 0, "gif89a_extension_in_gif87a",
     "GIF87a file with a GIF89a extension (code 249)."},
    {finding_type::lzw_code_size, 11, 12, 0, "lzw_code_size",
     "LZW minimum code size of 12, which no LZW decodes."},
    {finding_type::lzw_undefined_code, 12, 4095, 0, "lzw_undefined_code",
     "LZW code 4095 past the next free entry of the code table."},
    {finding_type::lzw_index_past_table, 13, 3, 2, "lzw_index_past_table",
     "LZW colour index 3 past the 2 colours of the colour table."},
    {finding_type::lzw_no_color_table, 14, 0, 0, "lzw_no_color_table",
     "LZW codes make pixels of an image without a colour table."},
    {finding_type::lzw_too_many_pixels, 15, 10, 9, "lzw_too_many_pixels",
     "LZW codes make 10 pixels of an image of 9."},
    {finding_type::lzw_too_few_pixels, 16, 0, 1, "lzw_too_few_pixels",
     "LZW data ends after 0 of the image's 1 pixels."},
    {finding_type::lzw_no_end_code, 17, 0, 0, "lzw_no_end_code",
     "LZW data ends without an end code."},
    {finding_type::content_after_trailer, 18, 2, 770, "content_after_trailer",
     "2 bytes after the trailer at offset 770, which browsers never read."},
    {finding_type::no_trailer, 19, 0, 0, "no_trailer", "File ends without a trailer."},
    {finding_type::version_unknown, 20, 0, 0, "version_unknown",
     "Version neither 87a nor 89a: browsers show nothing."},
    {finding_type::code_size_past_8, 21, 10, 0, "code_size_past_8",
     "LZW minimum code size of 10: Chromium and giflib show nothing of the image, Firefox "
     "decodes it."},
    {finding_type::loop_after_first_image, 22, 3, 0, "loop_after_first_image",
     "Loop count 3 after the first image: Chromium plays it, Firefox ignores it."},
    {finding_type::disposal_4, 23, 0, 0, "disposal_4",
     "Disposal method 4, which browsers treat as 3 (restore to the previous frame)."},
    {finding_type::index_without_color, 24, 5, 4, "index_without_color",
     "Colour index 5 past the 4 colours of the table: Chromium draws it transparent black, "
     "Firefox takes the index modulo the table's size."},
    {finding_type::first_image_grows_canvas, 25, 32, 58, "first_image_grows_canvas",
     "First image reaches past the screen: Chromium shows a canvas of 32 x 58, Firefox one of "
     "the image's size."},
    {finding_type::loop_block_without_sub_block, 26, 0, 0, "loop_block_without_sub_block",
     "Loop block without a sub-block: Chromium loses frames after it, Firefox plays them."},
    {finding_type::canvas_side_past_32767, 27, 65535, 1, "canvas_side_past_32767",
     "Canvas of 65535 x 1: Chromium shows nothing past 32767 pixels a side, Firefox shows it."},
    {finding_type::control_read_by_firefox, 28, 5, 0, "control_read_by_firefox",
     "Graphic Control of 5 bytes: Chromium shows no frame from here on, Firefox reads its first "
     "4 and goes on."},
    {finding_type::control_read_by_firefox, 28, 0, 0, "control_read_by_firefox",
     "Graphic Control without data: Chromium shows no frame from here on, Firefox goes on."},
    {finding_type::frame_breaks_firefox_stops, 29, 0, 0, "frame_breaks_firefox_stops",
     "Frame whose LZW codes break or end early: Chromium shows the frames after it, Firefox "
     "none."},
    {finding_type::failed_frame_left_out, 30, 0, 0, "failed_frame_left_out",
     "Every frame fails: Chromium leaves out the last, Firefox shows what its data holds."},
    {finding_type::loop_sub_block_firefox_reads, 31, 5, 7, "loop_sub_block_firefox_reads",
     "Loop sub-block of 5 bytes: Chromium plays once, Firefox reads a loop count of 7."},
    {finding_type::code_size_past_12, 32, 13, 0, "code_size_past_12",
     "LZW minimum code size of 13: Chromium shows nothing of the image, Firefox no frame from "
     "here on."},
};

TEST(Findings, EachKindHasItsReleasedNumberCodeAndSentence) {
  // A set, because kinds with two sentences bring the same number twice and must count once.
  std::set<unsigned> numbers;
  for (const finding_case& c : finding_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(static_cast<unsigned>(c.kind), c.number);
    EXPECT_EQ(finding_code(c.kind), c.code);
    // The 1234 goes to a member that finding_text does not read, so it may turn up in no sentence.
    EXPECT_EQ(finding_text({c.kind, 1234, c.value, c.other}), c.text);
    numbers.insert(c.number);
  }
  // Every kind has its case: a kind added to the table without one fails here.
  EXPECT_EQ(numbers.size(), finding_type_count);
  // Together with the size above, this proves that the numbers have no gap: as many different
  // numbers as there are kinds, the largest one less than that count, can only be 0 up to the
  // largest. finding_code and finding_text use the number as an index, and the loops below cast
  // each number back to a kind, so both rest on this.
  EXPECT_EQ(*numbers.rbegin() + 1, finding_type_count);
}

// Goes over the kinds by number, not over the cases above, so a new kind's wording is checked here
// even before it has a case.
TEST(Findings, SentencesHoldNoLineBreakAndNoMarkLeftOver) {
  for (unsigned kind = 0; kind < finding_type_count; ++kind) {
    // 0 reaches the sentence for a missing figure, where the kind has one, and 1 reaches the usual
    // sentence.
    for (const std::uint64_t figure : {std::uint64_t{0}, std::uint64_t{1}}) {
      // The same figure goes into both members, so the test need not know which of them the kind
      // looks at for its 0.
      const std::string text = finding_text({static_cast<finding_type>(kind), 0, figure, figure});
      SCOPED_TRACE(text);
      EXPECT_EQ(text.find('\n'), std::string::npos);
      // finding_text copies whatever it does not know as a mark, so a misspelt mark in a kind's
      // wording would come out with its brace and be found here.
      EXPECT_EQ(text.find('{'), std::string::npos);
      EXPECT_EQ(text.back(), '.');
    }
  }
}

// An image's check with every figure told apart, so that a finding that takes the wrong one
// shows it.
lzw_info checked_image(lzw_fault_type kind, int code) {
  // The figures differ from one another and from the codes the cases pass in: a sentence with 100,
  // 12, 2, 77, 64 or 5 in it tells which member the figure came from.
  lzw_info lzw;
  lzw.offset = 100;
  lzw.code_size = 12;
  lzw.colors = 2;
  lzw.pixels = 77;
  lzw.image_pixels = 64;
  // The cases for index_past_table pass code 6, yet their sentence must say 5: the index named is
  // this largest one, not the code at which the fault was met.
  lzw.largest_index = 5;
  // The 140 must come back as the finding's offset, and `code` as the figure of undefined_code.
  record_fault(lzw, kind, 140, 3, code);
  return lzw;
}

// Follows a fault the whole way: checked_image records it, lzw_finding turns it into a finding,
// and finding_code and finding_text put that into words. The kinds of fault have numbers of their
// own, from 0, while their findings run from 11 in the same order: undefined_code is fault 1 and
// finding 12.
TEST(Findings, AnLzwFaultIsTheFindingOfItsKindWithItsFigures) {
  struct fault_case {
    lzw_fault_type kind;
    unsigned number;  // released: the public lzw_fault_type's too
    // Shows only in the sentence of undefined_code, as 300. The other rows pass 6 or -1, and
    // neither may appear in their text.
    int code;
    // Two codes for one fault: `name` is what lzw_fault_code gives, `finding` what finding_code
    // gives for the finding made from it, here the same word with "lzw_" before it.
    const char* name;
    const char* finding;
    const char* text;
  };
  const fault_case cases[] = {
      {lzw_fault_type::code_size, 0, -1, "code_size", "lzw_code_size",
       "LZW minimum code size of 12, which no LZW decodes."},
      {lzw_fault_type::undefined_code, 1, 300, "undefined_code", "lzw_undefined_code",
       "LZW code 300 past the next free entry of the code table."},
      {lzw_fault_type::index_past_table, 2, 6, "index_past_table", "lzw_index_past_table",
       "LZW colour index 5 past the 2 colours of the colour table."},
      {lzw_fault_type::no_color_table, 3, 6, "no_color_table", "lzw_no_color_table",
       "LZW codes make pixels of an image without a colour table."},
      {lzw_fault_type::too_many_pixels, 4, 6, "too_many_pixels", "lzw_too_many_pixels",
       "LZW codes make 77 pixels of an image of 64."},
      {lzw_fault_type::too_few_pixels, 5, -1, "too_few_pixels", "lzw_too_few_pixels",
       "LZW data ends after 77 of the image's 64 pixels."},
      {lzw_fault_type::no_end_code, 6, -1, "no_end_code", "lzw_no_end_code",
       "LZW data ends without an end code."},
  };
  // A kind of fault added without a row here fails at this line, since the loop below sees only
  // the rows there are.
  EXPECT_EQ(std::size(cases), static_cast<std::size_t>(lzw_fault_type_count));
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<unsigned>(c.kind), c.number);
    EXPECT_EQ(lzw_fault_code(c.kind), c.name);
    // Each row starts from a new lzw_info, so no fault recorded for an earlier row is left in it.
    const finding_info found = lzw_finding(checked_image(c.kind, c.code));
    EXPECT_EQ(finding_code(found.type), c.finding);
    EXPECT_EQ(found.offset, 140u);  // where the fault's code starts, not the image
    EXPECT_EQ(finding_text(found), c.text);
  }
  // The faults without a figure leave both at 0, as they always have.
  const finding_info none = lzw_finding(checked_image(lzw_fault_type::no_end_code, -1));
  // Checked on the members because the sentence has no figure in it and could not show a stray
  // one: checked_image sets 77 and 64 pixels for this fault too.
  EXPECT_EQ(none.value, 0u);
  EXPECT_EQ(none.other, 0u);
}

// Reads and parses the schema that the codes are compared with. Trouble is reported with
// EXPECT_TRUE, since gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one.
testing::json_value schema() {
  // QUARVEL_SOURCE_DIR has to be a string literal, as it is joined to the path by standing next to
  // it. If the file cannot be opened, nothing is copied and the parser gets an empty text.
  std::ifstream in(QUARVEL_SOURCE_DIR "/json/quarvel-json.schema.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  std::optional<testing::json_value> value = testing::json_parser(text.str()).parse_document(error);
  EXPECT_TRUE(value) << error;
  // After a failed parse the caller gets a default value, not an empty optional to take apart; the
  // failure is already recorded above.
  return value.value_or(testing::json_value{});
}

// The texts of a list's items in their order. A null list gives an empty vector, so a schema
// without the "enum" fails in the comparison instead of crashing the test.
std::vector<std::string> strings_of(const testing::json_value* list) {
  std::vector<std::string> strings;
  if (list != nullptr) {
    for (const testing::json_value& item : list->items) strings.push_back(item.text);
  }
  return strings;
}

// Vectors are equal only with the same strings in the same places, so a code that is missing,
// added, renamed or moved on either side fails, for the findings and then for the LZW faults.
TEST(Findings, TheSchemaListsEveryCodeInOrder) {
  // Kept in a variable until the test ends, because the pointers found below lead into it.
  const testing::json_value document = schema();
  const testing::json_value* defs = document.find("$defs");
  ASSERT_NE(defs, nullptr);
  std::vector<std::string> codes;
  for (unsigned kind = 0; kind < finding_type_count; ++kind) {
    // emplace_back, because a std::string is made from a string_view only explicitly, which
    // push_back would not do.
    codes.emplace_back(finding_code(static_cast<finding_type>(kind)));
  }
  const testing::json_value* finding_code_def = defs->find("finding_code");
  // ASSERT, not EXPECT: the next line goes through the pointer, so the test must stop here when it
  // is null.
  ASSERT_NE(finding_code_def, nullptr);
  EXPECT_EQ(strings_of(finding_code_def->find("enum")), codes);

  std::vector<std::string> faults;
  for (int kind = 0; kind < lzw_fault_type_count; ++kind) {
    faults.emplace_back(lzw_fault_code(static_cast<lzw_fault_type>(kind)));
  }
  const testing::json_value* fault = defs->find("lzw_fault");
  ASSERT_NE(fault, nullptr);
  const testing::json_value* properties = fault->find("properties");
  ASSERT_NE(properties, nullptr);
  // Only the step to "kind" needs this check before the line below uses it; a missing "enum" under
  // it is left to strings_of.
  ASSERT_NE(properties->find("kind"), nullptr);
  EXPECT_EQ(strings_of(properties->find("kind")->find("enum")), faults);
}

}  // namespace
}  // namespace quarvel
