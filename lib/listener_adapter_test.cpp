// The library's boundary alone: each fact of the scan, given to the adapter with every member
// set to a value of its own, must reach the caller's listener with each member where the
// public header says, so that a member dropped, swapped or narrowed on the way shows here
// rather than as a wrong figure in a caller's program.
#include "lib/listener_adapter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quarvel {
namespace {

// The last fact of each kind the caller's listener got, copied, and the order of the calls.
struct caller : lzw_listener {
  // Each override appends its name here before it stores its fact, so a test can compare the whole
  // sequence and notice a missing, extra or misplaced call.
  std::vector<std::string> calls;
  // Empty until the first call of its kind, which lets a test tell a fact that never came from one
  // that came with default members. A second fact of the same kind replaces the first, while the
  // list of calls keeps both.
  std::optional<header_info> header_got;
  std::optional<color_table_info> table_got;
  std::optional<image_info> image_got;
  std::optional<code_size_info> code_size_got;
  std::optional<image_data_info> image_data_got;
  std::optional<extension_info> extension_got;
  std::optional<extension_data_info> extension_data_got;
  std::optional<stray_info> stray_got;
  std::optional<terminator_info> terminator_got;
  std::optional<warning_info> warning_got;
  // Copied while the call runs, so that the comparison does not depend on how long the adapter
  // keeps the words behind the fact's text.
  std::string warning_text;
  std::optional<fatal_info> fatal_got;
  std::string fatal_text;
  std::optional<scan_result> end_got;
  std::optional<pixel_aspect_info> aspect_got;
  std::optional<image_control_info> image_control_got;
  std::optional<graphic_control_info> graphic_control_got;
  std::optional<comment_info> comment_got;
  std::optional<plain_text_info> plain_text_got;
  std::optional<application_info> application_got;
  std::optional<finding_info> finding_got;
  // Copied during the call for the same reason: the adapter holds a finding's words in one string,
  // which its next finding overwrites.
  std::string finding_words;
  std::optional<animation_info> animation_got;
  std::optional<lzw_info> lzw_got;

  // The comma operator makes one statement of the two steps, run from left to right: first the
  // name, then the copy.
  void header(const header_info& f) override { calls.push_back("header"), header_got = f; }
  void color_table(const color_table_info& f) override {
    calls.push_back("color_table"), table_got = f;
  }
  void image(const image_info& f) override { calls.push_back("image"), image_got = f; }
  void code_size(const code_size_info& f) override {
    calls.push_back("code_size"), code_size_got = f;
  }
  void image_data(const image_data_info& f) override {
    calls.push_back("image_data"), image_data_got = f;
  }
  void extension(const extension_info& f) override {
    calls.push_back("extension"), extension_got = f;
  }
  void extension_data(const extension_data_info& f) override {
    calls.push_back("extension_data"), extension_data_got = f;
  }
  void stray_bytes(const stray_info& f) override { calls.push_back("stray_bytes"), stray_got = f; }
  void terminator(const terminator_info& f) override {
    calls.push_back("terminator"), terminator_got = f;
  }
  void warning(const warning_info& f) override {
    calls.push_back("warning"), warning_got = f, warning_text = std::string(f.text);
  }
  void fatal(const fatal_info& f) override {
    calls.push_back("fatal"), fatal_got = f, fatal_text = std::string(f.text);
  }
  void end(const scan_result& f) override { calls.push_back("end"), end_got = f; }
  void pixel_aspect(const pixel_aspect_info& f) override {
    calls.push_back("pixel_aspect"), aspect_got = f;
  }
  void image_control(const image_control_info& f) override {
    calls.push_back("image_control"), image_control_got = f;
  }
  void graphic_control(const graphic_control_info& f) override {
    calls.push_back("graphic_control"), graphic_control_got = f;
  }
  void comment(const comment_info& f) override { calls.push_back("comment"), comment_got = f; }
  void plain_text(const plain_text_info& f) override {
    calls.push_back("plain_text"), plain_text_got = f;
  }
  void application(const application_info& f) override {
    calls.push_back("application"), application_got = f;
  }
  void finding(const finding_info& f) override {
    calls.push_back("finding"), finding_got = f, finding_words = std::string(f.text);
  }
  void animation(const animation_info& f) override {
    calls.push_back("animation"), animation_got = f;
  }
  void lzw(const lzw_info& f) override { calls.push_back("lzw"), lzw_got = f; }
};

// Uses the most derived adapter, so the header call is inherited through two levels, each of which
// declares a caller reference of its own; both lead to the one caller object.
TEST(ListenerAdapter, HeaderHandsOnEveryMember) {
  caller to;
  lzw_adapter adapter{to};
  header_info facts;
  facts.version = "GIF89a";
  // The length is given because the fourth character is followed by a zero byte. Built from the
  // pointer alone, the view would stop there and hold four characters instead of six, and a
  // signature cut at the zero would go unnoticed.
  facts.signature = std::string_view("GIF8\0a", 6);
  // The two sizes share no byte, so a swap or a cut to eight bits changes the figure. The height
  // also has its top bit set and would turn negative in a signed 16-bit member.
  facts.width = 0x1234;
  facts.height = 0xFEDC;
  // The adapter works out no member from another, so the flags and the members below are set on
  // their own and need not agree.
  facts.flags = 0xF7;
  facts.global_color_table = true;
  facts.reserved_bit = true;
  facts.color_resolution = 7;
  facts.background = 201;
  facts.bits_per_pixel = 8;
  // One more than a byte can hold: narrowed to eight bits, it would arrive as 0.
  facts.colors = 256;
  facts.reserved_byte = 99;
  adapter.header(facts);
  ASSERT_TRUE(to.header_got);
  const header_info& got = *to.header_got;
  EXPECT_EQ(got.version, "GIF89a");
  EXPECT_EQ(got.signature, std::string_view("GIF8\0a", 6));
  EXPECT_EQ(got.width, 0x1234);
  EXPECT_EQ(got.height, 0xFEDC);
  EXPECT_EQ(got.flags, 0xF7);
  EXPECT_TRUE(got.global_color_table);
  EXPECT_TRUE(got.reserved_bit);
  EXPECT_EQ(got.color_resolution, 7);
  EXPECT_EQ(got.background, 201);
  EXPECT_EQ(got.bits_per_pixel, 8);
  EXPECT_EQ(got.colors, 256);
  EXPECT_EQ(got.reserved_byte, 99);
}

TEST(ListenerAdapter, ColorTableHandsOnEveryMember) {
  const unsigned char entries[6] = {1, 2, 3, 4, 5, 6};
  // Both kinds of table go through the same call. The image number changes with the kind, 41 for
  // the local table and 0 for the global one, so neither can be a constant on the way.
  for (const table_type kind : {table_type::global, table_type::local}) {
    SCOPED_TRACE(kind == table_type::local ? "local" : "global");
    caller to;
    listener_adapter adapter{to};
    color_table_info facts;
    // Larger than 32 bits can hold. Cut to 32 bits it would arrive as 0x13, which is why offsets
    // and counts throughout these tests have a high part.
    facts.offset = 0x1'0000'0013;
    facts.type = kind;
    facts.image_number = kind == table_type::local ? 41 : 0;
    facts.bits_per_pixel = 1;
    facts.colors = 2;
    facts.entries = entries;
    // Differs from the six bytes that two colors of three bytes take, so a figure worked out again
    // from the number of colors would not pass for it.
    facts.held = 5;
    adapter.color_table(facts);
    ASSERT_TRUE(to.table_got);
    EXPECT_EQ(to.table_got->offset, 0x1'0000'0013u);
    EXPECT_EQ(to.table_got->image_number, kind == table_type::local ? 41u : 0u);
    EXPECT_EQ(to.table_got->bits_per_pixel, 1);
    EXPECT_EQ(to.table_got->colors, 2);
    // Compares addresses and not the six bytes: the caller is handed the table where it lies,
    // without a copy, so the entries must stay alive for as long as the caller reads them.
    EXPECT_EQ(to.table_got->entries, entries);
    EXPECT_EQ(to.table_got->type, kind);
    EXPECT_EQ(to.table_got->held, 5u);
  }
}

TEST(ListenerAdapter, ImageAndItsChainHandOnEveryMember) {
  caller to;
  listener_adapter adapter{to};
  image_info image;
  // The offset and the number differ in both their high and low halves, so exchanging them or
  // losing either half is noticed.
  image.offset = 0x2'0000'0001;
  image.number = 0x3'0000'0002;
  image.left = 11;
  // The top bit is set here and in the width, so either would turn negative if it passed through a
  // signed 16-bit type.
  image.top = 0xF00D;
  image.width = 0xABCD;
  image.height = 7;
  image.flags = 0xE9;
  image.interlaced = true;
  image.local_color_table = true;
  image.reserved_bits = true;
  image.bits_per_pixel = 2;
  adapter.image(image);
  ASSERT_TRUE(to.image_got);
  const image_info& got = *to.image_got;
  EXPECT_EQ(got.offset, 0x2'0000'0001u);
  EXPECT_EQ(got.number, 0x3'0000'0002u);
  EXPECT_EQ(got.left, 11);
  EXPECT_EQ(got.top, 0xF00D);
  EXPECT_EQ(got.width, 0xABCD);
  EXPECT_EQ(got.height, 7);
  EXPECT_EQ(got.flags, 0xE9);
  EXPECT_TRUE(got.interlaced);
  EXPECT_TRUE(got.local_color_table);
  EXPECT_TRUE(got.reserved_bits);
  EXPECT_EQ(got.bits_per_pixel, 2);

  // A code size of 9 is outside the range 2-8 and is handed on with in_range false. The adapter
  // neither corrects nor rejects it, though it does remember the 9 in case the chain is cut.
  adapter.code_size({0x2'0000'000B, 0x3'0000'0002, 9, false, true});
  ASSERT_TRUE(to.code_size_got);
  EXPECT_EQ(to.code_size_got->offset, 0x2'0000'000Bu);
  EXPECT_EQ(to.code_size_got->image_number, 0x3'0000'0002u);
  EXPECT_EQ(to.code_size_got->code_size, 9);
  EXPECT_FALSE(to.code_size_got->in_range);

  // The data of a chain told by the scan itself passes straight through. The image and code size
  // remembered from the calls above are used only when a fatal fact makes the adapter build this
  // struct itself.
  image_data_info data;
  data.offset = 0x2'0000'0001;
  data.image_number = 0x3'0000'0002;
  data.code_size = 9;
  data.data_bytes = 0x5'0000'0003;
  // Close to the top of 32 bits, so a signed 32-bit step on the way would make it negative.
  data.possible_bytes = 0xFFFF'FFF0;
  data.end = 0x7'0000'0004;
  data.ended_at_eof = true;
  adapter.image_data(data);
  ASSERT_TRUE(to.image_data_got);
  EXPECT_EQ(to.image_data_got->offset, 0x2'0000'0001u);
  EXPECT_EQ(to.image_data_got->image_number, 0x3'0000'0002u);
  EXPECT_EQ(to.image_data_got->code_size, 9);
  EXPECT_EQ(to.image_data_got->data_bytes, 0x5'0000'0003u);
  EXPECT_EQ(to.image_data_got->possible_bytes, 0xFFFF'FFF0u);
  EXPECT_EQ(to.image_data_got->end, 0x7'0000'0004u);
  EXPECT_TRUE(to.image_data_got->ended_at_eof);
}

TEST(ListenerAdapter, ExtensionsStrayBytesAndTerminatorHandOnEveryMember) {
  caller to;
  listener_adapter adapter{to};
  // This call also stores the code 0xF9 and raises the extension count. Neither touches the data
  // fact that follows, which brings its own code.
  adapter.extension({0x4'0000'0001, 0xF9, true});
  ASSERT_TRUE(to.extension_got);
  EXPECT_EQ(to.extension_got->offset, 0x4'0000'0001u);
  EXPECT_EQ(to.extension_got->code, 0xF9);
  // The offset repeats the one from the extension above, while the byte count and the end have
  // high parts of their own, 6 and 8, so that exchanging the two shows.
  adapter.extension_data({0x4'0000'0001, 0xF9, 0x6'0000'0005, 0x8'0000'0006, true});
  ASSERT_TRUE(to.extension_data_got);
  EXPECT_EQ(to.extension_data_got->offset, 0x4'0000'0001u);
  EXPECT_EQ(to.extension_data_got->code, 0xF9);
  EXPECT_EQ(to.extension_data_got->data_bytes, 0x6'0000'0005u);
  EXPECT_EQ(to.extension_data_got->end, 0x8'0000'0006u);
  EXPECT_TRUE(to.extension_data_got->ended_at_eof);
  adapter.stray_bytes({0x9'0000'0007, 0xA'0000'0008});
  ASSERT_TRUE(to.stray_got);
  EXPECT_EQ(to.stray_got->offset, 0x9'0000'0007u);
  EXPECT_EQ(to.stray_got->bytes, 0xA'0000'0008u);
  adapter.terminator({0xB'0000'0009});
  ASSERT_TRUE(to.terminator_got);
  EXPECT_EQ(to.terminator_got->offset, 0xB'0000'0009u);
}

TEST(ListenerAdapter, EachWarningKindIsItsPublicTypeWithTheReportsWords) {
  // The kind is what goes into the adapter and the type is what must come out. The text is
  // expected word for word, with the value and the place already written into it.
  struct warning_case {
    warning_type kind;
    warning_type type;
    std::uint64_t value;
    // Signed, and read in two ways: 1 gives the words "before image 1", while the two named
    // constants choose the words for data before or after the terminator, where no image number
    // applies.
    std::int64_t place;
    const char* text;
  };
  const warning_case cases[] = {
      {warning_type::screen_reserved_bit, warning_type::screen_reserved_bit, 0, 0,
       "Reserved zero bit is not zero."},
      {warning_type::screen_reserved_byte, warning_type::screen_reserved_byte, 0, 0,
       "Reserved byte after Background index is not zero."},
      {warning_type::image_reserved_bits, warning_type::image_reserved_bits, 0, 0,
       "Reserved zero bits in image not zeros."},
      {warning_type::code_size_out_of_range, warning_type::code_size_out_of_range, 12, 0,
       "Code size 12 at start of image is out of range (2-8)."},
      {warning_type::unexpected_data, warning_type::unexpected_data, 4, 1,
       "4 bytes of unexpected data found before image 1."},
      {warning_type::unexpected_data, warning_type::unexpected_data, 5, unexpected_before_terminator,
       "5 bytes of unexpected data found before GIF file terminator."},
      {warning_type::unexpected_data, warning_type::unexpected_data, 6, unexpected_after_terminator,
       "6 bytes of unexpected data found after GIF file terminator."},
      {warning_type::no_terminator, warning_type::no_terminator, 0, 0,
       "GIF file terminator ';' was not found."},
  };
  // One caller and one adapter serve all the cases, so the adapter's count must grow by one with
  // each of them and not merely reach one.
  caller to;
  listener_adapter adapter{to};
  std::uint64_t count = 0;
  for (const warning_case& c : cases) {
    SCOPED_TRACE(c.text);
    // The offset rises by one with each case, so a fact left over from the case before cannot pass
    // for the new one.
    adapter.warning({c.kind, 0xC'0000'000A + count, c.value, c.place});
    ++count;
    // Can fail only in the first round, since the optional stays filled afterwards. In later
    // rounds the offset shows that a new fact came: the count has been raised by then, so the
    // check subtracts one, and the second case expects 0xC'0000'000B.
    ASSERT_TRUE(to.warning_got);
    EXPECT_EQ(to.warning_got->type, c.type);
    EXPECT_EQ(to.warning_got->offset, 0xC'0000'000A + count - 1);
    EXPECT_EQ(to.warning_got->value, c.value);
    EXPECT_EQ(to.warning_got->place, c.place);
    EXPECT_EQ(to.warning_text, c.text);
    EXPECT_EQ(adapter.warnings, count);
  }
}

TEST(ListenerAdapter, EachFatalKindIsItsPublicType) {
  struct fatal_case {
    fatal_type kind;
    fatal_type type;
    const char* text;
  };
  const fatal_case cases[] = {
      {fatal_type::not_gif, fatal_type::not_gif, "NOT a GIF file"},
      {fatal_type::eof_in_image_data, fatal_type::eof_in_image_data,
       "EOF reached inside image data block."},
      {fatal_type::eof_in_extension_data, fatal_type::eof_in_extension_data,
       "EOF reached inside extension data block."},
      {fatal_type::eof_before_image_length, fatal_type::eof_before_image_length,
       "EOF reached before zero byte count of image was read."},
      {fatal_type::eof_before_extension_length, fatal_type::eof_before_extension_length,
       "EOF was reached before zero byte count of extension was read."},
  };
  for (const fatal_case& c : cases) {
    SCOPED_TRACE(c.text);
    // Made anew for each case, so the fact checked below can only be the one this case sent.
    caller to;
    listener_adapter adapter{to};
    // No image or extension comes before this, so for the two kinds cut inside a sub-block the
    // adapter also hands on chain data made from the values it starts with. Only the fatal fact
    // and its words are compared here; the chain data has a test of its own below.
    adapter.fatal({c.kind, 0xD'0000'000B, 0xE'0000'000C, 0xF'0000'000D});
    ASSERT_TRUE(to.fatal_got);
    EXPECT_EQ(to.fatal_got->type, c.type);
    EXPECT_EQ(to.fatal_got->block, 0xD'0000'000Bu);
    EXPECT_EQ(to.fatal_got->offset, 0xE'0000'000Cu);
    EXPECT_EQ(to.fatal_got->data_bytes, 0xF'0000'000Du);
    EXPECT_EQ(to.fatal_text, c.text);
  }
}

// A chain cut inside a sub-block reaches the caller as a whole chain does, then the fatal
// fact: its data of the image or extension that the adapter saw last.
TEST(ListenerAdapter, ChainCutInsideSubBlockHandsOnItsDataFirst) {
  {
    // Each block has its own caller, so its list of calls starts empty and can be compared as a
    // whole.
    caller to;
    listener_adapter adapter{to};
    image_info image;
    image.offset = 800;
    image.number = 3;
    image.width = 10;
    image.height = 3;
    image.bits_per_pixel = 4;
    // Must come before the fatal fact, which has no member for the image's number or size. The
    // adapter takes the 3 and the estimate of possible bytes from what it stores here.
    adapter.image(image);
    adapter.code_size({810, 3, 5, true, true});
    // The figures are the block, the offset and the data bytes. In the chain's data 800 becomes
    // the offset, 900 the end and 77 the byte count, while the code size 5 comes from the call
    // before.
    adapter.fatal({fatal_type::eof_in_image_data, 800, 900, 77});
    EXPECT_EQ(to.calls, (std::vector<std::string>{"image", "code_size", "image_data", "fatal"}));
    ASSERT_TRUE(to.image_data_got);
    EXPECT_EQ(to.image_data_got->offset, 800u);
    EXPECT_EQ(to.image_data_got->image_number, 3u);
    EXPECT_EQ(to.image_data_got->code_size, 5);
    EXPECT_EQ(to.image_data_got->data_bytes, 77u);
    // 30 pixels of 4 bits: 15 bytes.
    EXPECT_EQ(to.image_data_got->possible_bytes, 15u);
    EXPECT_EQ(to.image_data_got->end, 900u);
    EXPECT_TRUE(to.image_data_got->ended_at_eof);
  }
  {
    caller to;
    listener_adapter adapter{to};
    adapter.extension({500, 0xFE, true});
    // The fatal fact carries no extension code, so the 0xFE expected below can only come from the
    // extension call remembered above.
    adapter.fatal({fatal_type::eof_in_extension_data, 500, 600, 88});
    EXPECT_EQ(to.calls, (std::vector<std::string>{"extension", "extension_data", "fatal"}));
    ASSERT_TRUE(to.extension_data_got);
    EXPECT_EQ(to.extension_data_got->offset, 500u);
    EXPECT_EQ(to.extension_data_got->code, 0xFE);
    EXPECT_EQ(to.extension_data_got->data_bytes, 88u);
    EXPECT_EQ(to.extension_data_got->end, 600u);
    EXPECT_TRUE(to.extension_data_got->ended_at_eof);
  }
  // Cut where a length byte was due: the chain's own fact came already.
  for (const fatal_type kind : {fatal_type::eof_before_image_length,
                                fatal_type::eof_before_extension_length, fatal_type::not_gif}) {
    caller to;
    listener_adapter adapter{to};
    // These kinds match neither branch that builds chain data, so the fatal call must stand alone.
    // Chain data sent here as well would make a listener count the same chain twice.
    adapter.fatal({kind, 0, 1, 0});
    EXPECT_EQ(to.calls, std::vector<std::string>{"fatal"});
  }
}

TEST(ListenerAdapter, EndCountsTheWarningsAndExtensionsTheAdapterHandedOn) {
  struct end_case {
    exit_status status;
    int read_error;
    scan_status expected;
  };
  const end_case cases[] = {
      {exit_ok, 0, scan_status::ok},
      {exit_not_gif, 0, scan_status::not_gif},
      {exit_eof_in_sub_block, 0, scan_status::eof_in_sub_block},
      {exit_eof_before_length, 0, scan_status::eof_before_length},
      // A failed read outranks the scan's own status.
      {exit_eof_before_length, 5, scan_status::read_failed},
      {exit_ok, 12, scan_status::read_failed},
  };
  for (const end_case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.expected));
    caller to;
    // The counts live in the adapter and are never set back to zero by it. Shared between the
    // cases, the second one would end with 6 extensions and 2 warnings instead of 3 and 1.
    listener_adapter adapter{to};
    adapter.extension({1, 0xFF, true});
    adapter.extension({2, 0x01, true});
    // Counted like the other two, although its flag is false: the count goes up with each call,
    // whatever the code or the flag.
    adapter.extension({3, 0xFE, false});
    adapter.warning({warning_type::no_terminator, 4, 0, 0});
    // The scan's end has no count of warnings or extensions, so the 1 and the 3 expected below
    // come from the adapter's own tally of the calls above.
    scan_end end;
    end.status = c.status;
    end.bytes = 0x1'0000'0001;
    end.images = 0x2'0000'0002;
    end.terminator_seen = true;
    end.unreported_bytes = 0x3'0000'0003;
    end.read_error = c.read_error;
    adapter.end(end);
    ASSERT_TRUE(to.end_got);
    EXPECT_EQ(to.end_got->status, c.expected);
    EXPECT_EQ(to.end_got->error, c.read_error);
    EXPECT_EQ(to.end_got->bytes, 0x1'0000'0001u);
    EXPECT_EQ(to.end_got->images, 0x2'0000'0002u);
    EXPECT_EQ(to.end_got->extensions, 3u);
    EXPECT_EQ(to.end_got->warnings, 1u);
    EXPECT_TRUE(to.end_got->terminator_seen);
    EXPECT_EQ(to.end_got->unreported_bytes, 0x3'0000'0003u);
    // The adapter also keeps the result it handed on, so whoever owns the adapter can read it
    // after the scan without going through the listener.
    EXPECT_EQ(adapter.result.status, c.expected);
  }
}

control_info sample_fields() {
  control_info fields;
  fields.flags = 0xFF;
  // In a GIF control block, bits 2 to 4 of the flags hold the disposal, which for 0xFF would be 7.
  // Setting 6 makes a disposal decoded again from the flags differ from the one handed on.
  fields.disposal = 6;
  fields.user_input = true;
  fields.transparent = true;
  fields.transparent_index = 0xA5;
  fields.delay_cs = 0xBEEF;
  return fields;
}

// Used for both facts that carry these fields, so the two paths are held to the same figures. The
// checks do not stop at the first mismatch, so one run shows each field that differs.
void expect_sample_fields(const control_info& got) {
  EXPECT_EQ(got.disposal, 6);
  EXPECT_TRUE(got.user_input);
  EXPECT_TRUE(got.transparent);
  EXPECT_EQ(got.transparent_index, 0xA5);
  EXPECT_EQ(got.delay_cs, 0xBEEF);
}

TEST(ListenerAdapter, ControlsHandOnEveryField) {
  caller to;
  meaning_adapter adapter{to};
  // A size of 3 beside a complete mark: the adapter judges neither against the other and hands
  // both on as given.
  adapter.graphic_control({0x1'0000'0010, 3, true, sample_fields()});
  ASSERT_TRUE(to.graphic_control_got);
  EXPECT_EQ(to.graphic_control_got->offset, 0x1'0000'0010u);
  EXPECT_EQ(to.graphic_control_got->size, 3);
  EXPECT_TRUE(to.graphic_control_got->complete);
  expect_sample_fields(to.graphic_control_got->fields);

  // The control member repeats the offset of the graphic control above, while the offset and the
  // image number have values of their own, so a mix-up among the three shows.
  adapter.image_control({false, 0x2'0000'0020, 0x3'0000'0030, 0x1'0000'0010, sample_fields()});
  ASSERT_TRUE(to.image_control_got);
  EXPECT_FALSE(to.image_control_got->plain_text);
  EXPECT_EQ(to.image_control_got->offset, 0x2'0000'0020u);
  EXPECT_EQ(to.image_control_got->image_number, 0x3'0000'0030u);
  EXPECT_EQ(to.image_control_got->control, 0x1'0000'0010u);
  expect_sample_fields(to.image_control_got->fields);
}

TEST(ListenerAdapter, AspectTextsAndApplicationHandOnEveryMember) {
  caller to;
  meaning_adapter adapter{to};
  pixel_aspect_info aspect;
  // GIF gives the ratio as (value + 15) / 64, so 49 makes the numerator 64 and the pixels square.
  // The adapter does not do this sum; it hands on both figures.
  aspect.value = 49;
  aspect.ratio_given = true;
  aspect.numerator = 64;
  adapter.pixel_aspect(aspect);
  ASSERT_TRUE(to.aspect_got);
  EXPECT_EQ(to.aspect_got->value, 49);
  EXPECT_TRUE(to.aspect_got->ratio_given);
  EXPECT_EQ(to.aspect_got->numerator, 64u);

  // The length is far larger than the four characters of the text. The two are separate members,
  // and a length taken again from the text would arrive as 4.
  adapter.comment({0x4'0000'0040, {"kept", 0x5'0000'0050, 0x6'0000'0060}});
  ASSERT_TRUE(to.comment_got);
  EXPECT_EQ(to.comment_got->offset, 0x4'0000'0040u);
  EXPECT_EQ(to.comment_got->text.text, "kept");
  EXPECT_EQ(to.comment_got->text.length, 0x5'0000'0050u);
  EXPECT_EQ(to.comment_got->text.sub_blocks, 0x6'0000'0060u);

  plain_text_info text;
  text.offset = 0x7'0000'0070;
  text.grid_given = true;
  // The eight bytes of these four members run from 01 to 08, so exchanged members and exchanged
  // bytes both give a wrong figure.
  text.left = 0x0102;
  text.top = 0x0304;
  text.width = 0x0506;
  text.height = 0x0708;
  text.cell_width = 9;
  text.cell_height = 10;
  text.foreground = 11;
  text.background = 12;
  text.text = {"grid", 0x8'0000'0080, 0x9'0000'0090};
  adapter.plain_text(text);
  ASSERT_TRUE(to.plain_text_got);
  const plain_text_info& got = *to.plain_text_got;
  EXPECT_EQ(got.offset, 0x7'0000'0070u);
  EXPECT_TRUE(got.grid_given);
  EXPECT_EQ(got.left, 0x0102);
  EXPECT_EQ(got.top, 0x0304);
  EXPECT_EQ(got.width, 0x0506);
  EXPECT_EQ(got.height, 0x0708);
  EXPECT_EQ(got.cell_width, 9);
  EXPECT_EQ(got.cell_height, 10);
  EXPECT_EQ(got.foreground, 11);
  EXPECT_EQ(got.background, 12);
  EXPECT_EQ(got.text.text, "grid");
  EXPECT_EQ(got.text.length, 0x8'0000'0080u);
  EXPECT_EQ(got.text.sub_blocks, 0x9'0000'0090u);

  // The identifier stays the same while the type changes, so a type worked out again from the
  // identifier would fail for some of the rounds. The type also tells one round's fact from the
  // last, as the caller is shared.
  for (const application_type type : {application_type::other, application_type::looping,
                                      application_type::xmp, application_type::icc}) {
    application_info app;
    app.offset = 0xA'0000'00A0;
    app.size = 13;
    app.identified = true;
    app.identifier = "NETSCAPE";
    app.auth_code = "2.0";
    app.type = type;
    app.loop_count_given = true;
    app.loop_count = 0xCAFE;
    app.loop_offset = 0xB'0000'00B0;
    app.buffer_size_given = true;
    // Fills all 32 bits with the top one set, so a narrower or signed type on the way would change
    // it.
    app.buffer_size = 0xDEAD'BEEF;
    app.payload_bytes = 0xC'0000'00C0;
    app.payload_sub_blocks = 2;
    adapter.application(app);
    ASSERT_TRUE(to.application_got);
    const application_info& a = *to.application_got;
    EXPECT_EQ(a.offset, 0xA'0000'00A0u);
    EXPECT_EQ(a.size, 13);
    EXPECT_TRUE(a.identified);
    EXPECT_EQ(a.identifier, "NETSCAPE");
    EXPECT_EQ(a.auth_code, "2.0");
    EXPECT_EQ(a.type, type);
    EXPECT_TRUE(a.loop_count_given);
    EXPECT_EQ(a.loop_count, 0xCAFE);
    EXPECT_EQ(a.loop_offset, 0xB'0000'00B0u);
    EXPECT_TRUE(a.buffer_size_given);
    EXPECT_EQ(a.buffer_size, 0xDEAD'BEEFu);
    EXPECT_EQ(a.payload_bytes, 0xC'0000'00C0u);
  }
}

TEST(ListenerAdapter, FindingsCarryTheirCodeAndWords) {
  // The caller's fact must gain two things that the scan's fact lacks: a code, which depends on
  // the type alone, and a text, which also takes in the figures.
  struct finding_case {
    finding_type type;
    const char* code;
    const char* text;
  };
  // Value 6, other 300.
  const finding_case cases[] = {
      {finding_type::graphic_control_size, "graphic_control_size",
       "Graphic Control Extension of 6 bytes, not 4."},
      {finding_type::loop_count_repeated, "loop_count_repeated",
       "Loop count 6 after another at offset 300; browsers play the last block's first loop "
       "count, as counted here."},
      {finding_type::gif89a_extension_in_gif87a,
       "gif89a_extension_in_gif87a", "GIF87a file with a GIF89a extension (code 6)."},
      {finding_type::lzw_too_few_pixels, "lzw_too_few_pixels",
       "LZW data ends after 6 of the image's 300 pixels."},
  };
  for (const finding_case& c : cases) {
    SCOPED_TRACE(c.code);
    caller to;
    // A new adapter for each case keeps the last check plain: its warning count starts at zero and
    // a finding must leave it there.
    meaning_adapter adapter{to};
    // The scan's kinds stand in the public order (the adapter checks it).
    adapter.finding({static_cast<finding_type>(c.type), 0xD'0000'00D0, 6, 300});
    ASSERT_TRUE(to.finding_got);
    EXPECT_EQ(to.finding_got->type, c.type);
    EXPECT_EQ(to.finding_got->offset, 0xD'0000'00D0u);
    EXPECT_EQ(to.finding_got->value, 6u);
    // Some texts use only the value and others use both figures. For the repeated loop count, 6 is
    // the count and 300 the offset; for too few pixels, 6 of 300 are pixels.
    EXPECT_EQ(to.finding_got->other, 300u);
    EXPECT_EQ(to.finding_got->code, c.code);
    EXPECT_EQ(to.finding_words, c.text);
    // A finding is no warning of the report.
    EXPECT_EQ(adapter.warnings, 0u);
  }
}

TEST(ListenerAdapter, AnimationHandsOnEveryMember) {
  caller to;
  meaning_adapter adapter{to};
  animation_info facts;
  facts.frames = 0x1'0000'0101;
  facts.loop_count_given = true;
  facts.loop_count = 0x7777;
  facts.plays = 0x2'0000'0202;
  // Hundredths and milliseconds are set to unrelated figures, because the adapter converts
  // nothing: each must arrive as it was set.
  facts.duration_cs = 0x3'0000'0303;
  facts.played_ms = 0x4'0000'0404;
  facts.max_frame_pixels = 0x5'0000'0505;
  facts.total_pixels = 0x6'0000'0606;
  adapter.animation(facts);
  ASSERT_TRUE(to.animation_got);
  const animation_info& got = *to.animation_got;
  EXPECT_EQ(got.frames, 0x1'0000'0101u);
  EXPECT_TRUE(got.loop_count_given);
  EXPECT_EQ(got.loop_count, 0x7777);
  EXPECT_EQ(got.plays, 0x2'0000'0202u);
  EXPECT_EQ(got.duration_cs, 0x3'0000'0303u);
  EXPECT_EQ(got.played_ms, 0x4'0000'0404u);
  EXPECT_EQ(got.max_frame_pixels, 0x5'0000'0505u);
  EXPECT_EQ(got.total_pixels, 0x6'0000'0606u);
}

// An image without a fault: the members that describe one are left at their defaults, which the
// sound image's test reads back as sound true and a fault code of -1. A code size of 7 fits 128
// colors, with 127 as the largest index.
lzw_info sample_lzw() {
  lzw_info facts;
  facts.offset = 0x1'0000'0111;
  facts.image_number = 0x2'0000'0222;
  facts.code_size = 7;
  facts.colors = 128;
  facts.pixels = 0x3'0000'0333;
  facts.image_pixels = 0x4'0000'0444;
  facts.codes = 0x5'0000'0555;
  facts.clear_codes = 0x6'0000'0666;
  facts.end_code = true;
  facts.bytes_after_end = 0x7'0000'0777;
  facts.largest_index = 127;
  return facts;
}

TEST(ListenerAdapter, LzwOfASoundImageIsNoWarning) {
  caller to;
  lzw_adapter adapter{to};
  adapter.lzw(sample_lzw());
  ASSERT_TRUE(to.lzw_got);
  const lzw_info& got = *to.lzw_got;
  EXPECT_EQ(got.offset, 0x1'0000'0111u);
  EXPECT_EQ(got.image_number, 0x2'0000'0222u);
  EXPECT_EQ(got.code_size, 7);
  EXPECT_EQ(got.colors, 128);
  EXPECT_EQ(got.pixels, 0x3'0000'0333u);
  EXPECT_EQ(got.image_pixels, 0x4'0000'0444u);
  EXPECT_EQ(got.codes, 0x5'0000'0555u);
  EXPECT_EQ(got.clear_codes, 0x6'0000'0666u);
  EXPECT_TRUE(got.end_code);
  EXPECT_EQ(got.bytes_after_end, 0x7'0000'0777u);
  EXPECT_EQ(got.largest_index, 127);
  EXPECT_TRUE(got.sound);
  EXPECT_EQ(got.fault_code, -1);
  // The adapter looks only at the sound mark, so an image that has it leaves the count alone, even
  // though the pixel figures of the sample differ from each other.
  EXPECT_EQ(adapter.warnings, 0u);
}

TEST(ListenerAdapter, EachLzwFaultIsItsPublicTypeAndAWarning) {
  const std::pair<lzw_fault_type, lzw_fault_type> kinds[] = {
      {lzw_fault_type::code_size, lzw_fault_type::code_size},
      {lzw_fault_type::undefined_code, lzw_fault_type::undefined_code},
      {lzw_fault_type::index_past_table, lzw_fault_type::index_past_table},
      {lzw_fault_type::no_color_table, lzw_fault_type::no_color_table},
      {lzw_fault_type::too_many_pixels, lzw_fault_type::too_many_pixels},
      {lzw_fault_type::too_few_pixels, lzw_fault_type::too_few_pixels},
      {lzw_fault_type::no_end_code, lzw_fault_type::no_end_code},
  };
  // Shared by all rounds, so the warning count must keep pace with the number of unsound images
  // handed on.
  caller to;
  lzw_adapter adapter{to};
  std::uint64_t count = 0;
  for (const auto& [kind, type] : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Built anew in each round, so that a fault is recorded on a sound image and nothing is
    // carried over from the kind before.
    lzw_info facts = sample_lzw();
    // Marks the facts unsound and sets the kind, the byte offset, the bit and the code. The pixel
    // count set by the sample must survive it, as checked below.
    record_fault(facts, kind, 0x8'0000'0888, 5, 4093);
    adapter.lzw(facts);
    ++count;
    ASSERT_TRUE(to.lzw_got);
    EXPECT_FALSE(to.lzw_got->sound);
    // Changes with each round, so it also shows that the caller got this round's fact and not the
    // one before.
    EXPECT_EQ(to.lzw_got->fault, type);
    EXPECT_EQ(to.lzw_got->fault_offset, 0x8'0000'0888u);
    EXPECT_EQ(to.lzw_got->fault_bit, 5);
    EXPECT_EQ(to.lzw_got->fault_code, 4093);
    EXPECT_EQ(to.lzw_got->pixels, 0x3'0000'0333u);
    // Raised by the LZW call itself: no warning fact is sent in this test, yet the count goes up
    // by one for each unsound image.
    EXPECT_EQ(adapter.warnings, count);
  }
}

}  // namespace
}  // namespace quarvel
