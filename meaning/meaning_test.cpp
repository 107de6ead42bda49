// The meaning decoder over GIFs built here byte by byte: every extension it knows, the control
// each image gets, each finding with the smallest file that shows it, texts over many
// sub-blocks and past the text limit, and the animation's figures.
#include "meaning/meaning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "words/findings.h"
#include "testing/json_checks.h"
#include "testing/control_cases.h"
#include "scan/listener.h"
#include "scan/scan.h"
#include "testing/test_support.h"

namespace quarvel {
namespace {

using testing::append;
using testing::append_word;
using testing::gif_bytes;

// Every meaning fact, copied out of its call.
struct recorder : listener_base {
  std::vector<pixel_aspect_info> aspects;
  std::vector<image_control_info> controls;
  std::vector<graphic_control_info> graphic_controls;
  // The text sits in a string of its own beside the info. The tests read the words from the second
  // member, and lengths, offsets and types from the first, so nothing depends on how long the
  // decoder keeps its buffer after the call returns.
  std::vector<std::pair<comment_info, std::string>> comments;
  std::vector<std::pair<plain_text_info, std::string>> plain_texts;
  std::vector<std::pair<application_info, std::string>> applications;
  std::vector<finding_info> findings;
  std::vector<animation_info> animations;
  // Findings and the pixel aspect are not written here, so a test of the order sees blocks, their
  // meanings, the animation and the end, with no finding in between.
  std::vector<std::string> order;  // the calls, in turn

  // The scan's own calls are noted by name alone. They are the fixed points against which the
  // order of the meaning calls is checked.
  void image(const image_info&) { order.push_back("image"); }
  void extension_data(const extension_data_info&) { order.push_back("extension_data"); }
  void end(const scan_end&) { order.push_back("end"); }
  void pixel_aspect(const pixel_aspect_info& f) { aspects.push_back(f); }
  void image_control(const image_control_info& f) {
    controls.push_back(f);
    order.push_back("image_control");
  }
  void graphic_control(const graphic_control_info& f) {
    graphic_controls.push_back(f);
    order.push_back("graphic_control");
  }
  void comment(const comment_info& f) {
    comments.push_back({f, std::string(f.text.text)});
    order.push_back("comment");
  }
  void plain_text(const plain_text_info& f) {
    plain_texts.push_back({f, std::string(f.text.text)});
    order.push_back("plain_text");
  }
  void application(const application_info& f) {
    // Identifier and authentication code are joined, so a test compares the name as it is written
    // in the file, such as "NETSCAPE2.0".
    applications.push_back({f, std::string(f.identifier).append(f.auth_code)});
    order.push_back("application");
  }
  void finding(const finding_info& f) { findings.push_back(f); }
  void animation(const animation_info& f) {
    animations.push_back(f);
    order.push_back("animation");
  }

  // Findings as pairs of code and offset, in the order they came. A test can then compare the
  // whole list with a literal, and a missing, extra or misplaced finding fails alike.
  std::vector<std::pair<std::string, std::uint64_t>> codes() const {
    std::vector<std::pair<std::string, std::uint64_t>> all;
    for (const finding_info& f : findings)
      all.push_back({std::string(finding_code(f.type)), f.offset});
    return all;
  }
};

// The decoder is itself the scan's listener and wraps the recorder: the scan calls the decoder,
// which passes the blocks on and adds its meaning calls, so `facts` holds both in one sequence. A
// limit of 0 keeps texts whole.
recorder decode(const gif_bytes& gif, std::size_t limit = default_text_limit) {
  recorder facts;
  meaning_decoder<recorder> decoder(facts, limit);
  byte_source in = memory_source(gif);
  run_scan(in, decoder);
  return facts;
}

// A GIF89a screen of 4 x 4 with a global table of 4 colours.
gif_bytes screen89(int aspect = 0) {
  // Flags 0x81 announce a global table of 2 << 1 = 4 colours. With 6 bytes of signature, 7 of
  // screen descriptor and 12 of colours, the first block starts at offset 25, and the expected
  // offsets below rest on that.
  gif_bytes gif = testing::screen(4, 4, 0x81, 0, aspect, "GIF89a");
  testing::append_colors(gif, 4);
  return gif;
}

// "!" 0xF9 4, flags, delay, index, 0.
void append_control(gif_bytes& gif, int flags, unsigned delay, int index, int size = 4) {
  // `size` is written as the sub-block's length whatever the fields need, which is how the tests
  // make controls of a wrong size. With the usual 4 the whole extension takes 8 bytes, so a block
  // right after it lies 8 further on.
  append(gif, {'!', 0xF9, size});
  gif_bytes fields;
  fields.push_back(static_cast<unsigned char>(flags));
  append_word(fields, delay);
  fields.push_back(static_cast<unsigned char>(index));
  // Makes the data agree with the length byte: a size of 5 adds a zero, a size of 3 drops the
  // transparent index. Without this the scan would take the sub-block's end from the wrong place
  // and the chain would fall out of step.
  fields.resize(static_cast<std::size_t>(size), 0);
  gif.insert(gif.end(), fields.begin(), fields.end());
  append(gif, {0});
}

// A 1 x 1 image at (left, top), or of the given size, with one sub-block of data.
void append_image(gif_bytes& gif, unsigned left = 0, unsigned top = 0, unsigned width = 1,
                  unsigned height = 1, int flags = 0) {
  testing::append_image_descriptor(gif, left, top, width, height, flags);
  // The low three bits of the flags give the table's size: 0x80 makes 2 << 0 = 2 colours, 0x82
  // makes 2 << 2 = 8. The table has to stand between the descriptor and the data.
  if ((flags & 0x80) != 0) testing::append_colors(gif, 2 << (flags & 7));
  // A code size, a sub-block of 2 bytes and the terminator. These 5 bytes and the descriptor's 10
  // make 15, the length of an image without a local table.
  append(gif, {2, 2, 0x4C, 0x01, 0});
}

// An extension of `code` whose sub-blocks hold `blocks`, in turn.
void append_extension(gif_bytes& gif, int code, const std::vector<std::string>& blocks) {
  // An empty `blocks` gives an extension with no data, just the terminator. A block must hold 1 to
  // 255 bytes: its size goes into one byte, so 256 would be written as 0 and end the chain early,
  // as an empty block would.
  append(gif, {'!', code});
  for (const std::string& block : blocks) {
    gif.push_back(static_cast<unsigned char>(block.size()));
    testing::append_text(gif, block);
  }
  gif.push_back(0);
}

// The loop sub-block's 3 bytes: the id 1, then the count with its low byte first. A count of 300
// becomes 1, 0x2C, 0x01. The braces build the string from characters, so zero bytes are kept.
std::string loop_block(unsigned count) {
  return std::string{'\x01', static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
}

// One file with each kind of extension the decoder reads, checked field by field. The block
// offsets are taken from `gif.size()` as the file grows, so a block can be added without working
// out the later ones again.
TEST(Meaning, EveryKnownExtensionSaysItsFields) {
  gif_bytes gif = screen89(49);
  const std::size_t netscape = gif.size();
  // The second sub-block, id 2, holds a buffer size of four bytes, low byte first: 00 10 00 00 is
  // 0x1000. Its length is given to the string because a plain literal would stop at the first zero
  // byte.
  append_extension(gif, 0xFF,
                   {"NETSCAPE2.0", loop_block(3), std::string("\x02\x00\x10\x00\x00", 5)});
  const std::size_t control = gif.size();
  append_control(gif, 2 << 2 | 2 | 1, 7, 3);  // disposal 2, user input, transparent 3
  const std::size_t image = gif.size();
  append_image(gif);
  const std::size_t comment = gif.size();
  append_extension(gif, 0xFE, {"made ", "in three ", "pieces"});
  const std::size_t second_control = gif.size();
  append_control(gif, 1 << 2, 50, 0);
  // The plain text's first sub-block: four words for the grid's place and size, then one byte each
  // for cell width, cell height, foreground and background, 12 bytes in all. The 300 does not fit
  // in one byte, so a field read as a byte shows up.
  gif_bytes grid;
  for (unsigned field : {1u, 2u, 300u, 40u}) append_word(grid, field);
  append(grid, {8, 16, 1, 0});
  append_extension(gif, 0x01, {std::string(grid.begin(), grid.end()), "Hello, ", "world"});
  append_extension(gif, 0xFF, {"XMP DataXMP", std::string(200, 'x'), std::string(57, 'y')});
  append_extension(gif, 0xFF, {"ICCRGBG1012", std::string(128, 'c')});
  append(gif, {';'});

  const recorder facts = decode(gif);
  ASSERT_EQ(facts.aspects.size(), 1u);
  EXPECT_TRUE(facts.aspects[0].ratio_given);
  EXPECT_EQ(facts.aspects[0].numerator, 64u);  // (49 + 15) / 64: square pixels

  ASSERT_EQ(facts.applications.size(), 3u);
  const application_info& loop = facts.applications[0].first;
  EXPECT_EQ(loop.offset, netscape);
  EXPECT_EQ(facts.applications[0].second, "NETSCAPE2.0");
  EXPECT_EQ(loop.type, application_type::looping);
  EXPECT_TRUE(loop.loop_count_given);
  EXPECT_EQ(loop.loop_count, 3);
  // The loop's offset is that of its sub-block's length byte: 2 bytes of introducer and label, 1
  // length byte and the 11 of the identifier come before it.
  EXPECT_EQ(loop.loop_offset, netscape + 14);
  EXPECT_TRUE(loop.buffer_size_given);
  EXPECT_EQ(loop.buffer_size, 0x1000u);
  // The payload leaves out the identifier and the length bytes: 3 bytes of loop count and 5 of
  // buffer size.
  EXPECT_EQ(loop.payload_bytes, 8u);
  EXPECT_EQ(facts.applications[1].first.type, application_type::xmp);
  EXPECT_EQ(facts.applications[1].first.payload_bytes, 257u);
  EXPECT_EQ(facts.applications[1].first.payload_sub_blocks, 2u);
  EXPECT_FALSE(facts.applications[1].first.loop_count_given);
  EXPECT_EQ(facts.applications[2].first.type, application_type::icc);
  EXPECT_EQ(facts.applications[2].first.payload_bytes, 128u);

  ASSERT_EQ(facts.graphic_controls.size(), 2u);
  EXPECT_EQ(facts.graphic_controls[0].offset, control);
  EXPECT_TRUE(facts.graphic_controls[0].complete);
  const control_info& fields = facts.graphic_controls[0].fields;
  EXPECT_EQ(fields.disposal, 2);
  EXPECT_TRUE(fields.user_input);
  EXPECT_TRUE(fields.transparent);
  EXPECT_EQ(fields.transparent_index, 3);
  EXPECT_EQ(fields.delay_cs, 7);

  // The first control goes to the image; the second passes the plain text and the
  // applications after it, as browsers pass them, and meets no image.
  ASSERT_EQ(facts.controls.size(), 1u);
  EXPECT_EQ(facts.controls[0].offset, image);
  EXPECT_EQ(facts.controls[0].image_number, 1u);
  EXPECT_EQ(facts.controls[0].control, control);

  ASSERT_EQ(facts.comments.size(), 1u);
  EXPECT_EQ(facts.comments[0].first.offset, comment);
  EXPECT_EQ(facts.comments[0].second, "made in three pieces");
  // 5 + 9 + 6 bytes: the sub-blocks are joined with nothing between them, so the spaces seen in
  // the text are the pieces' own.
  EXPECT_EQ(facts.comments[0].first.text.length, 20u);
  EXPECT_EQ(facts.comments[0].first.text.sub_blocks, 3u);

  ASSERT_EQ(facts.plain_texts.size(), 1u);
  const plain_text_info& text = facts.plain_texts[0].first;
  EXPECT_TRUE(text.grid_given);
  EXPECT_EQ(text.left, 1);
  EXPECT_EQ(text.top, 2);
  EXPECT_EQ(text.width, 300);
  EXPECT_EQ(text.height, 40);
  EXPECT_EQ(text.cell_width, 8);
  EXPECT_EQ(text.cell_height, 16);
  EXPECT_EQ(text.foreground, 1);
  EXPECT_EQ(text.background, 0);
  EXPECT_EQ(facts.plain_texts[0].second, "Hello, world");
  // Two, not three: the sub-block with the grid is not part of the text.
  EXPECT_EQ(text.text.sub_blocks, 2u);

  // The second control is not the animation's: no image takes it.
  ASSERT_EQ(facts.animations.size(), 1u);
  const animation_info& animation = facts.animations[0];
  EXPECT_EQ(animation.frames, 1u);
  EXPECT_EQ(animation.duration_cs, 7u);
  EXPECT_EQ(animation.played_ms, 70u);
  // A loop count says how often to play again, so 3 gives 4 plays. The played time is for one
  // pass: 7 hundredths are 70 ms.
  EXPECT_EQ(animation.plays, 4u);
  EXPECT_EQ(facts.codes(), (std::vector<std::pair<std::string, std::uint64_t>>{
                               {"graphic_control_unused", second_control}}));

  // Each meaning comes just before its chain's end, the image's control just after it, the
  // animation just before the end.
  const std::vector<std::string> order(facts.order.begin(), facts.order.begin() + 6);
  EXPECT_EQ(order, (std::vector<std::string>{"application", "extension_data", "graphic_control",
                                             "extension_data", "image", "image_control"}));
  // Checked from the back, so blocks may be added in the middle of the file without touching these
  // lines.
  EXPECT_EQ(facts.order[facts.order.size() - 2], "animation");
  EXPECT_EQ(facts.order.back(), "end");
}

// Each finding and the smallest file that shows it: the codes and offsets, in file order.
TEST(Meaning, EachFindingWithTheFileThatShowsIt) {
  // A file and the findings it must give, complete and in order. An empty list says the file must
  // give none, which guards against findings told too eagerly.
  struct finding_case {
    const char* name;
    gif_bytes gif;
    std::vector<std::pair<std::string, std::uint64_t>> expected;
  };
  std::vector<finding_case> cases;
  // Wraps the blocks that `build` appends in the common screen and a terminator. `build` is `auto`
  // since each lambda has a type of its own. Cases that need another screen are pushed by hand
  // further down.
  const auto with = [&](const char* name, auto build,
                        std::vector<std::pair<std::string, std::uint64_t>> expected) {
    gif_bytes gif = screen89();
    build(gif);
    append(gif, {';'});
    cases.push_back({name, gif, expected});
  };
  const std::uint64_t first = screen89().size();  // where the first block starts
  with("sound", [](gif_bytes& g) { append_control(g, 0, 5, 0), append_image(g); }, {});
  with("control of 5 bytes", [](gif_bytes& g) { append_control(g, 0, 5, 0, 5), append_image(g); },
       {{"graphic_control_size", first}});
  with("control of 3 bytes, too short to read",
       [](gif_bytes& g) { append_control(g, 0, 5, 0, 3), append_image(g); },
       {{"graphic_control_size", first}});
  with("control without data", [](gif_bytes& g) { append_extension(g, 0xF9, {}), append_image(g); },
       {{"graphic_control_size", first}});
  // The repeat is told at the second control, 8 bytes after the first. The first is replaced, and
  // that is not told as an unused control as well.
  with(
      "two controls before one image",
      [](gif_bytes& g) { append_control(g, 0, 5, 0), append_control(g, 0, 6, 0), append_image(g); },
      {{"graphic_control_repeated", first + 8}});
  with("control before the terminator",
       [](gif_bytes& g) { append_image(g), append_control(g, 0, 5, 0); },
       {{"graphic_control_unused", first + 15}});
  // A table of 4 has the indexes 0 to 3, so 4 is the first one past it. The finding stands at the
  // image, not at the control, because the image decides which table counts.
  with("transparent index past the global table",
       [](gif_bytes& g) { append_control(g, 1, 5, 4), append_image(g); },
       {{"transparent_index_past_table", first + 8}});
  // Index 7 is past the global table of 4 but inside the local table of 8, so no finding shows
  // that the local table is the one looked at. The next case is the reverse: 2 fits the global
  // table but not a local one of 2.
  with("transparent index inside a local table of 8",
       [](gif_bytes& g) { append_control(g, 1, 5, 7), append_image(g, 0, 0, 1, 1, 0x82); }, {});
  with("transparent index past a local table of 2",
       [](gif_bytes& g) { append_control(g, 1, 5, 2), append_image(g, 0, 0, 1, 1, 0x80); },
       {{"transparent_index_past_table", first + 8}});
  with("application of 10 bytes", [](gif_bytes& g) { append_extension(g, 0xFF, {"NETSCAPE2."}); },
       {{"application_size", first}});
  with("application without data", [](gif_bytes& g) { append_extension(g, 0xFF, {}); },
       {{"application_size", first}});
  // The finding points to the sub-block and not to the extension: 14 bytes in, at its length byte.
  // The added "x" makes the length 4 where a loop sub-block has 3.
  with("loop sub-block of 4 bytes",
       [](gif_bytes& g) {
         append_extension(g, 0xFF, {"NETSCAPE2.0", loop_block(2) + "x"});
       },
       {{"loop_sub_block_size", first + 14}});
  // The first application takes 19 bytes: 14 up to the loop sub-block, 4 for that and 1
  // terminator. The second one's loop sub-block is another 14 on. Its identifier differs, so loop
  // counts are matched across both names.
  with("two loop counts",
       [](gif_bytes& g) {
         append_extension(g, 0xFF, {"NETSCAPE2.0", loop_block(2)});
         append_extension(g, 0xFF, {"ANIMEXTS1.0", loop_block(5)});
       },
       {{"loop_count_repeated", first + 19 + 14}});
  // On a screen of 4 x 4, left 3 and width 2 reach column 5. In the next case top 4 and height 1
  // reach row 5.
  with("image past the screen's right edge", [](gif_bytes& g) { append_image(g, 3, 0, 2, 1); },
       {{"image_outside_screen", first}});
  with("image past the screen's bottom", [](gif_bytes& g) { append_image(g, 0, 4, 1, 1); },
       {{"image_outside_screen", first}});
  with("image of no width", [](gif_bytes& g) { append_image(g, 0, 0, 0, 1); },
       {{"image_empty", first}});
  cases.push_back({"background past a global table of 4",
                   [] {
                     // Background index 4 against colours 0 to 3. The finding's offset, 11, is the
                     // index byte itself: 6 bytes of signature, 2 of width, 2 of height and 1 of
                     // flags come before it.
                     gif_bytes g = testing::screen(4, 4, 0x81, 4, 0, "GIF89a");
                     testing::append_colors(g, 4);
                     append(g, {';'});
                     return g;
                   }(),
                   {{"background_past_table", 11}}});
  cases.push_back({"GIF87a with a comment and a control, told once",
                   [] {
                     gif_bytes g = testing::screen(4, 4, 0x81);
                     testing::append_colors(g, 4);
                     // The comment at 25 is the first extension that GIF87a does not have, so the
                     // finding carries its offset. The control after it adds no second one.
                     append_extension(g, 0xFE, {"hi"});
                     append_control(g, 0, 1, 0);
                     append_image(g);
                     append(g, {';'});
                     return g;
                   }(),
                   {{"gif89a_extension_in_gif87a", 25}}});
  cases.push_back({"GIF87a with an unknown extension only",
                   [] {
                     gif_bytes g = testing::screen(4, 4, 0x81);
                     testing::append_colors(g, 4);
                     append_extension(g, 0x02, {"??"});
                     append(g, {';'});
                     return g;
                   }(),
                   {}});
  for (const finding_case& c : cases) {
    EXPECT_EQ(decode(c.gif).codes(), c.expected) << c.name;
    // The same in the JSON line, which the checks hold to a walk of the bytes of their own.
    const checks::json_outcome json = checks::json_in_memory(c.gif, c.name);
    EXPECT_EQ(checks::json_disagreement(
                  c.gif, checks::scan_in_memory(c.gif, color_opt::hexadecimal), json.text),
              "")
        << c.name;
    // Looks for offset, code and the start of the text as one piece, so the JSON's field order is
    // held here too.
    for (const auto& [code, offset] : c.expected) {
      EXPECT_NE(json.text.find("{\"offset\":" + std::to_string(offset) + ",\"code\":\"" + code +
                               "\",\"text\":\""),
                std::string::npos)
          << c.name << ": " << json.text;
    }
  }
}

TEST(Meaning, FindingsHaveOneCodeAndASentenceEach) {
  std::vector<std::string> codes;
  // The loop ends at the enumerator named here. A finding added after it needs this bound moved,
  // and the count of codes at the end raised, or its code and sentence go unchecked.
  for (int kind = 0; kind <= static_cast<int>(finding_type::gif89a_extension_in_gif87a); ++kind) {
    const finding_info finding{static_cast<finding_type>(kind), 10, 3, 4};
    const std::string code(finding_code(finding.type));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), code), 0) << code;
    codes.push_back(code);
    const std::string text = finding_text(finding);
    EXPECT_TRUE(text.ends_with('.')) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
  EXPECT_EQ(codes.size(), 11u);
}

// A second Graphic Control replaces the first, as decoders do; one too short gives no control.
TEST(Meaning, TheLastControlAppliesToTheNextImageOnly) {
  // Three images, one usable control. The delay of 5 is replaced by the 9, which the first image
  // uses up; the second image has no control before it, and the third follows one of 3 bytes, too
  // short to read.
  gif_bytes gif = screen89();
  append_control(gif, 0, 5, 0);
  append_control(gif, 3 << 2, 9, 0);
  append_image(gif);
  append_image(gif);
  append_control(gif, 0, 5, 0, 3);
  append_image(gif);
  append(gif, {';'});
  const recorder facts = decode(gif);
  ASSERT_EQ(facts.controls.size(), 1u);
  EXPECT_EQ(facts.controls[0].fields.delay_cs, 9);
  EXPECT_EQ(facts.controls[0].fields.disposal, 3);
  ASSERT_EQ(facts.animations.size(), 1u);
  EXPECT_EQ(facts.animations[0].frames, 3u);
  EXPECT_EQ(facts.animations[0].duration_cs, 9u);
  // An image without a control adds nothing to the duration but is played for 100 ms, so the two
  // figures part: 9 hundredths against 290 ms.
  EXPECT_EQ(facts.animations[0].played_ms, 90u + 100u + 100u);
}

// Each image's control as Chromium and Firefox play it (testing/control_cases.h), from the
// decoder, in the JSON line, and in the reference walk of the JSON's meaning
// (testing/meaning_checks.h); the findings about controls beside it.
TEST(Meaning, EachImageTakesTheControlBrowsersPlayItWith) {
  for (const testing::control_case& c : testing::control_cases()) {
    SCOPED_TRACE(c.name);
    const recorder facts = decode(c.gif);
    ASSERT_EQ(facts.animations.size(), 1u);
    // One entry per image, empty until a control claims it. An image without a control thus stays
    // distinct from one whose control has a delay of 0.
    std::vector<std::optional<unsigned>> delays(
        static_cast<std::size_t>(facts.animations[0].frames));
    for (const image_control_info& control : facts.controls) {
      ASSERT_GE(control.image_number, 1u);
      ASSERT_LE(control.image_number, delays.size());
      std::optional<unsigned>& delay = delays[static_cast<std::size_t>(control.image_number - 1)];
      EXPECT_FALSE(delay) << "two controls for one image";
      delay = control.fields.delay_cs;
      // Both offsets are checked against the bytes themselves: the control's must fall on the
      // start of a Graphic Control, the image's on its separator.
      const auto at = static_cast<std::size_t>(control.control);
      EXPECT_EQ(c.gif[at], '!');
      EXPECT_EQ(c.gif[at + 1], 0xF9);
      EXPECT_EQ(c.gif[static_cast<std::size_t>(control.offset)], ',');
    }
    EXPECT_EQ(delays, c.delays);
    std::vector<std::pair<std::string, std::uint64_t>> findings;
    for (const auto& finding : facts.codes()) {
      // Findings about other things are passed over, since the case table lists those about
      // controls.
      if (finding.first.starts_with("graphic_control_")) findings.push_back(finding);
    }
    EXPECT_EQ(findings, c.findings);

    std::string error;
    const auto line = testing::parse_json(checks::json_in_memory(c.gif, "c").text, error);
    ASSERT_TRUE(line) << error;
    std::string fault;
    EXPECT_EQ(testing::json_control_delays(*line, fault), c.delays);
    EXPECT_EQ(fault, "");
    EXPECT_EQ(checks::meaning_disagreement(c.gif, *line), "");
  }
}

// Loop counts and delays turned into plays and times, in the decoder's facts and again in the JSON
// line.
TEST(Meaning, PlaysAndTimesAsBrowsersDo) {
  struct play_case {
    const char* name;
    int loop;  // -1: no loop count
    std::vector<unsigned> delays;
    std::uint64_t plays;  // 0: for ever
    std::uint64_t duration_cs;
    std::uint64_t played_ms;
  };
  // Delays of 0, 1 and 2 add up to a duration of 3 hundredths but play for 100 + 100 + 20 = 220
  // ms. The count 65535 gives 65536 plays, one more than 16 bits can hold, so the sum needs a
  // wider type.
  const play_case cases[] = {
      {"no loop count: one play", -1, {10, 10}, 1, 20, 200},
      {"a loop count of 0: for ever", 0, {10}, 0, 10, 100},
      {"a loop count of 1: two plays", 1, {10}, 2, 10, 100},
      {"a loop count of 65535", 65535, {10}, 65536, 10, 100},
      {"delays of 0 and 1 hundredth last 100 ms", -1, {0, 1, 2}, 1, 3, 220},
  };
  for (const play_case& c : cases) {
    gif_bytes gif = screen89();
    // The -1 must not reach `loop_block`: cast to unsigned, its bytes would be written as a count
    // of 65535.
    if (c.loop >= 0)
      append_extension(gif, 0xFF, {"NETSCAPE2.0", loop_block(static_cast<unsigned>(c.loop))});
    for (const unsigned delay : c.delays) {
      append_control(gif, 0, delay, 0);
      append_image(gif);
    }
    append(gif, {';'});
    const recorder facts = decode(gif);
    ASSERT_EQ(facts.animations.size(), 1u) << c.name;
    EXPECT_EQ(facts.animations[0].plays, c.plays) << c.name;
    EXPECT_EQ(facts.animations[0].duration_cs, c.duration_cs) << c.name;
    EXPECT_EQ(facts.animations[0].played_ms, c.played_ms) << c.name;
    std::string error;
    const auto line = testing::parse_json(checks::json_in_memory(gif, "p").text, error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(checks::meaning_disagreement(gif, *line), "") << c.name;
  }
}

// Several loop counts: browsers and gifsicle play the last application block's, each block
// counting its own first loop sub-block (as Chromium's ImageDecoder reports them, whole file
// read); every loop count after the first is a finding.
TEST(Meaning, TheLoopCountPlayedIsTheLastBlocksFirst) {
  struct loop_case {
    const char* name;
    std::vector<std::vector<unsigned>> blocks;  // each block's loop sub-blocks
    std::uint64_t plays;                        // 0: for ever
    std::size_t repeated;                       // loop_count_repeated findings
  };
  // In the last case the block with 3 and 5 plays its first, 3, for 4 plays. Both come after the
  // 2, so two repeats are told. The closing block has an identifier but no loop count, and leaves
  // the 3 in force.
  const loop_case cases[] = {
      {"3 then 5", {{3}, {5}}, 6, 1},
      {"5 then 3", {{5}, {3}}, 4, 1},
      {"for ever, then 3", {{0}, {3}}, 4, 1},
      {"3, then for ever", {{3}, {0}}, 0, 1},
      {"3 and 5 in one block", {{3, 5}}, 4, 1},
      {"2, then 3 and 5 in one block, then none", {{2}, {3, 5}, {}}, 4, 2},
  };
  for (const loop_case& c : cases) {
    gif_bytes gif = screen89();
    for (const std::vector<unsigned>& counts : c.blocks) {
      std::vector<std::string> sub_blocks{"NETSCAPE2.0"};
      for (const unsigned count : counts) sub_blocks.push_back(loop_block(count));
      append_extension(gif, 0xFF, sub_blocks);
    }
    append_control(gif, 0, 10, 0);
    append_image(gif);
    append(gif, {';'});
    const recorder facts = decode(gif);
    ASSERT_EQ(facts.animations.size(), 1u) << c.name;
    EXPECT_EQ(facts.animations[0].plays, c.plays) << c.name;
    EXPECT_EQ(std::count_if(facts.findings.begin(), facts.findings.end(),
                            [](const finding_info& f) {
                              return f.type == finding_type::loop_count_repeated;
                            }),
              static_cast<std::ptrdiff_t>(c.repeated))
        << c.name;
    std::string error;
    const auto line = testing::parse_json(checks::json_in_memory(gif, "p").text, error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(checks::meaning_disagreement(gif, *line), "") << c.name;
  }
}

TEST(Meaning, PixelAspectRatioOnlyForGif89a) {
  struct aspect_case {
    std::string_view version;
    int byte;
    std::string_view json;
  };
  // The ratio is (byte + 15) / 64: 34 gives 49 / 64 = 0.765625, 255 gives 270 / 64 = 4.21875. The
  // closing brace in the expected text ends the number, so that a 1 cannot match the start of 1.5.
  const aspect_case cases[] = {
      {"GIF89a", 0, "\"pixel_aspect_ratio\":null"},
      {"GIF89a", 49, "\"pixel_aspect_ratio\":1}"},
      {"GIF89a", 34, "\"pixel_aspect_ratio\":0.765625}"},
      {"GIF89a", 1, "\"pixel_aspect_ratio\":0.25}"},
      {"GIF89a", 255, "\"pixel_aspect_ratio\":4.21875}"},
      {"GIF87a", 49, "\"pixel_aspect_ratio\":null"},
  };
  for (const aspect_case& c : cases) {
    gif_bytes gif = testing::screen(1, 1, 0, 0, c.byte, c.version);
    append(gif, {';'});
    const recorder facts = decode(gif);
    ASSERT_EQ(facts.aspects.size(), 1u);
    // The raw byte is reported even where no ratio is, for a byte of 0 or a GIF87a file.
    EXPECT_EQ(facts.aspects[0].value, c.byte);
    EXPECT_EQ(facts.aspects[0].ratio_given, c.version == "GIF89a" && c.byte != 0);
    if (facts.aspects[0].ratio_given) {
      EXPECT_EQ(facts.aspects[0].numerator, static_cast<unsigned>(c.byte) + 15);
    }
    EXPECT_NE(checks::json_in_memory(gif, "a").text.find(c.json), std::string::npos)
        << c.version << " " << c.byte;
  }
}

// A comment of many sub-blocks is one text, cut at the limit, never inside a character.
TEST(Meaning, LongTextsAreCutAtTheLimitWithTheirWholeLength) {
  std::vector<std::string> blocks(20, std::string(255, 'a'));              // 5100 bytes
  // Sixteen blocks of 255 end at 4080, and 15 more bytes put the é at 4095. With 15 + 2 + 238 the
  // block keeps its 255 bytes, so the whole length stays 5100.
  blocks[16] = std::string(15, 'a') + "\xC3\xA9" + std::string(238, 'b');  // é at 4095 and 4096
  gif_bytes gif = screen89();
  append_extension(gif, 0xFE, blocks);
  append(gif, {';'});
  std::string whole;
  for (const std::string& block : blocks) whole += block;

  const recorder cut = decode(gif, 4096);
  ASSERT_EQ(cut.comments.size(), 1u);
  EXPECT_EQ(cut.comments[0].first.text.length, whole.size());
  // The decoder cuts by bytes, so its text here ends with the first half of the é. Keeping
  // characters whole is left to the JSON.
  EXPECT_EQ(cut.comments[0].second, whole.substr(0, 4096));
  EXPECT_EQ(decode(gif, 0).comments[0].second, whole);

  json_options options;
  const std::string line = checks::json_in_memory(gif, "c", options).text;
  // The JSON stops before the é that the cut would split, and is valid UTF-8 without bytes.
  EXPECT_NE(line.find("\"text\":\"" + whole.substr(0, 4095) + "\",\"text_length\":5100"),
            std::string::npos);
  options.text_limit = 0;
  EXPECT_NE(checks::json_in_memory(gif, "c", options).text.find("\"text\":\"" + whole + "\""),
            std::string::npos);
  options.text_limit = 10;
  EXPECT_NE(checks::json_in_memory(gif, "c", options).text.find("\"text\":\"aaaaaaaaaa\""),
            std::string::npos);
}

// A lone 0xE9 opens a UTF-8 sequence that never goes on. The JSON text shows U+FFFD in its place,
// `text_bytes` gives the bytes as numbers so nothing is lost, and the length counts the file's 4
// bytes, not the 6 written out.
TEST(Meaning, TextThatIsNotUtf8KeepsItsBytes) {
  gif_bytes gif = screen89();
  append_extension(gif, 0xFE, {"caf\xE9"});  // Latin-1
  append(gif, {';'});
  const std::string line = checks::json_in_memory(gif, "l").text;
  EXPECT_NE(
      line.find("\"text\":\"caf\xEF\xBF\xBD\",\"text_bytes\":[99,97,102,233],\"text_length\":4"),
      std::string::npos)
      << line;
}

// The texts go out as their extensions end while the images wait on the side: past the side
// limit the images move to a temporary file, and the line is the same as with all of them in
// memory.
TEST(Meaning, TextsBetweenImagesKeptAsideComeOutWhole) {
  gif_bytes gif = screen89();
  for (int i = 0; i < 2000; ++i) {  // 450 KB of texts, many buffers' worth
    append_extension(gif, 0xFE, {"comment " + std::to_string(i), std::string(200, 'z')});
    // The delay is the image's number, as the comment's text is, so an image or a text that
    // changed places would make the two lines differ.
    append_control(gif, 0, static_cast<unsigned>(i), 0);
    append_image(gif);
  }
  append(gif, {';'});
  json_options options;
  options.side_limit = 1000;
  const checks::json_outcome small = checks::json_in_memory(gif, "s", options);
  const checks::json_outcome large = checks::json_in_memory(gif, "s");
  EXPECT_EQ(small.text, large.text);
  EXPECT_EQ(checks::json_disagreement(gif, checks::scan_in_memory(gif, color_opt::hexadecimal),
                                      small.text),
            "");
}

// The meaning is cut where the file is: a comment cut in its second sub-block keeps what the
// file holds, a control cut short gives none and is unused.
TEST(Meaning, EveryCutOfAFileSaysNoMoreThanItHolds) {
  gif_bytes gif = screen89();
  append_extension(gif, 0xFF, {"NETSCAPE2.0", loop_block(2)});
  append_extension(gif, 0xFE, {"one", "two"});
  append_control(gif, 1, 5, 1);
  append_image(gif);
  append_extension(gif, 0x01, {std::string(12, '\0'), "text"});
  append(gif, {';'});
  // Both ends are included: size 0 is the empty file, the last size the whole one. The sizes
  // between cut inside each block, its length bytes and its terminator.
  for (std::size_t size = 0; size <= gif.size(); ++size) {
    const gif_bytes cut(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(checks::json_breach(cut, checks::scan_in_memory(cut, color_opt::hexadecimal)), "")
        << size;
  }
}

// The console's report asks for no extension bytes: the decoder is never in its way.
static_assert(!report_listener::wants_extension_bytes);
// The decoder needs the bytes to read fields and texts, so it asks for them whatever it wraps.
// Both conditions are checked when this test is compiled.
static_assert(meaning_decoder<listener_base>::wants_extension_bytes);

}  // namespace
}  // namespace quarvel
