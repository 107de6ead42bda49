// The composed scan: each option puts its layer in front of the listener and no other, with
// the text limit and the texts' keeping handed to the decoder as asked.
#include "scan/composed_scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/lzw_reference.h"
#include "testing/test_support.h"

namespace quarvel {
namespace {

using testing::append;
using testing::append_chain;
using testing::append_image_descriptor;
using testing::append_text;
using testing::gif_bytes;

// GIF89a, 2x2, a global table of 2 colours; a Graphic Control (delay 7); a comment of
// 11 bytes in two sub-blocks; one 2x2 image of indices 0, 1, 1, 0, in one sub-block of the
// reference encoder's codes.
gif_bytes sample_file() {
  gif_bytes gif = testing::screen(2, 2, 0x80, 0, 0, "GIF89a");
  append(gif, {0, 0, 0, 255, 255, 255});
  append(gif, {'!', 0xF9, 4, 0x00, 7, 0, 0, 0});
  append(gif, {'!', 0xFE, 6});
  append_text(gif, "hello ");
  append(gif, {5});
  append_text(gif, "world");
  append(gif, {0});
  append_image_descriptor(gif, 0, 0, 2, 2, 0x00);
  const std::vector<unsigned char> data =
      reference::pack(reference::encode({0, 1, 1, 0}, 2), 2).bytes;
  append(gif, {2, static_cast<int>(data.size())});
  gif.insert(gif.end(), data.begin(), data.end());
  append(gif, {0});
  append(gif, {';'});
  return gif;
}

struct recorder : listener_base {
  std::vector<std::string> calls;
  std::string comment_text;
  std::uint64_t comment_length = 0;
  std::optional<lzw_info> lzw_got;

  void graphic_control(const graphic_control_info&) { calls.push_back("graphic_control"); }
  void image_control(const image_control_info&) { calls.push_back("image_control"); }
  void comment(const comment_info& facts) {
    calls.push_back("comment");
    comment_text = std::string(facts.text.text);
    comment_length = facts.text.length;
  }
  void lzw(const lzw_info& facts) {
    calls.push_back("lzw");
    lzw_got = facts;
  }
  void animation(const animation_info&) { calls.push_back("animation"); }
  void end(const scan_end&) { calls.push_back("end"); }
};

struct composed_case {
  const char* name;
  composed_options options;
  std::vector<std::string> calls;
  const char* comment_text;
};

TEST(ComposedScan, EachOptionPutsItsLayerInFront) {
  const std::vector<std::string> meaning = {"graphic_control", "comment", "image_control",
                                            "animation", "end"};
  const std::vector<std::string> checked = {"graphic_control", "comment", "image_control", "lzw",
                                            "animation", "end"};
  const composed_case cases[] = {
      {"the walk alone", {}, {"end"}, ""},
      // The check asks for the decoder too: without it there is nothing in front.
      {"a check without the meaning", {.verify = true}, {"end"}, ""},
      {"the meaning", {.meaning = true}, meaning, "hello world"},
      {"the meaning, a text limit", {.meaning = true, .text_limit = 4}, meaning, "hell"},
      {"the meaning, no limit", {.meaning = true, .text_limit = 0}, meaning, "hello world"},
      {"the meaning, no texts", {.meaning = true, .texts_wanted = false}, meaning, ""},
      {"the meaning and the check", {.meaning = true, .verify = true}, checked, "hello world"},
  };
  const gif_bytes gif = sample_file();
  for (const composed_case& c : cases) {
    SCOPED_TRACE(c.name);
    byte_source in = memory_source(gif);
    recorder to;
    EXPECT_EQ(run_composed_scan(in, to, c.options), exit_ok);
    EXPECT_EQ(to.calls, c.calls);
    EXPECT_EQ(to.comment_text, c.comment_text);
    EXPECT_EQ(to.comment_length, c.options.meaning ? 11u : 0u);
    if (to.lzw_got) {
      EXPECT_EQ(to.lzw_got->pixels, 4u);
      EXPECT_TRUE(to.lzw_got->end_code);
      EXPECT_TRUE(to.lzw_got->sound);
    }
  }
}

TEST(ComposedScan, ReturnsTheStatusOfTheWalk) {
  gif_bytes gif = sample_file();
  gif.resize(gif.size() - 3);  // inside the image's only sub-block: its last byte, 0, ';' gone
  for (const composed_options options :
       {composed_options{}, composed_options{.meaning = true},
        composed_options{.meaning = true, .verify = true}}) {
    byte_source in = memory_source(gif);
    recorder to;
    EXPECT_EQ(run_composed_scan(in, to, options), exit_eof_in_sub_block);
    EXPECT_EQ(to.calls.back(), "end");
  }
}

}  // namespace
}  // namespace quarvel
