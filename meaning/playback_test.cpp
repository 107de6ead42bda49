// The playback stage over the files of testing/playback_cases.h, one case a rule: what opens,
// the canvas, the frames and their delays, the loop count and the durations, and the findings
// of where browsers part from the format or from each other; and what only the LZW check knows.
#include "meaning/playback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scan/composed_scan.h"
#include "testing/lzw_reference.h"
#include "testing/playback_cases.h"
#include "testing/test_support.h"
#include "words/findings.h"

namespace quarvel {
namespace {

using testing::append;
using testing::append_image_descriptor;
using testing::gif_bytes;
using testing::playback_case;
using testing::playback_code;
using testing::played_file;

struct recorder : listener_base {
  std::vector<played_frame_info> frames;
  std::vector<playback_info> playbacks;
  std::vector<std::pair<std::string, std::uint64_t>> findings;

  void played_frame(const played_frame_info& frame) { frames.push_back(frame); }
  void playback(const playback_info& played) { playbacks.push_back(played); }
  void finding(const finding_info& finding) {
    findings.push_back({std::string(finding_code(finding.type)), finding.offset});
  }
};

recorder play(const gif_bytes& gif, bool verify) {
  recorder facts;
  byte_source in = memory_source(gif);
  run_composed_scan(in, facts, {.meaning = true, .verify = verify});
  return facts;
}

TEST(Playback, EachRuleOnItsFile) {
  for (const playback_case& c : testing::playback_cases()) {
    SCOPED_TRACE(c.name);
    const recorder got = play(c.gif, c.verify);
    ASSERT_EQ(got.playbacks.size(), 1u);
    const playback_info& played = got.playbacks[0];
    EXPECT_EQ(played.opens, c.opens);
    EXPECT_EQ(played.canvas_width, c.width);
    EXPECT_EQ(played.canvas_height, c.height);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> want, frames;
    std::uint64_t duration = 0;
    for (const testing::frame& f : c.frames) {
      want.push_back({f.image, f.delay_ms});
      duration += f.delay_ms;
    }
    // A file that does not open may have handed on frames before it knew; it says so.
    if (played.opens) {
      for (const played_frame_info& f : got.frames) frames.push_back({f.image, f.delay_ms});
    }
    EXPECT_EQ(frames, want);
    EXPECT_EQ(played.frames, want.size());
    EXPECT_EQ(played.loop_count_given, c.loop_count.has_value());
    EXPECT_EQ(played.loop_count, c.loop_count.value_or(0));
    EXPECT_EQ(played.plays, c.plays.value_or(0));
    EXPECT_EQ(played.duration_ms, duration);
    EXPECT_EQ(played.all_plays_given, c.plays.has_value());
    EXPECT_EQ(played.all_plays_ms, c.plays.value_or(0) * duration);
    std::vector<std::pair<std::string, std::uint64_t>> findings;
    for (const auto& finding : got.findings) {
      if (playback_code(finding.first)) findings.push_back(finding);
    }
    EXPECT_EQ(findings, c.findings);
  }
}

// A colour index past the table is known from the check alone: Chromium and Firefox differ.
TEST(Playback, IndexWithoutColourNeedsTheCheck) {
  played_file f;
  const std::uint64_t image = f.at();
  append_image_descriptor(f.bytes, 0, 0, 2, 1, 0);
  const std::vector<unsigned char> data = reference::pack(reference::encode({3, 0}, 2), 2).bytes;
  append(f.bytes, {2, static_cast<int>(data.size())});
  f.bytes.insert(f.bytes.end(), data.begin(), data.end());
  append(f.bytes, {0});
  f.trailer();
  const auto codes = [](const recorder& facts) {
    std::vector<std::pair<std::string, std::uint64_t>> found;
    for (const auto& finding : facts.findings) {
      if (playback_code(finding.first)) found.push_back(finding);
    }
    return found;
  };
  EXPECT_TRUE(codes(play(f.bytes, false)).empty());
  const std::vector<std::pair<std::string, std::uint64_t>> want = {{"index_without_color", image}};
  EXPECT_EQ(codes(play(f.bytes, true)), want);
  EXPECT_EQ(play(f.bytes, true).playbacks.at(0).frames, 1u);  // it plays all the same
}

// A million frames through the stage: each handed on as it passes, none kept.
TEST(Playback, FramesHandedOnInOrderWithoutKeepingThem) {
  struct counter : listener_base {
    std::uint64_t frames = 0;
    bool in_order = true;
    playback_info played;
    void played_frame(const played_frame_info& frame) {
      in_order = in_order && frame.image == frames;
      ++frames;
    }
    void playback(const playback_info& p) { played = p; }
  };
  played_file f;
  constexpr std::uint64_t count = 1'000'000;
  for (std::uint64_t i = 0; i < count; ++i) {
    append_image_descriptor(f.bytes, 0, 0, 1, 1, 0);
    append(f.bytes, {2, 2, 0x44, 0x01, 0});  // clear, 0, end
  }
  f.trailer();
  counter facts;
  byte_source in = memory_source(f.bytes);
  run_composed_scan(in, facts, {.meaning = true});
  EXPECT_EQ(facts.frames, count);
  EXPECT_TRUE(facts.in_order);
  EXPECT_EQ(facts.played.frames, count);
  EXPECT_EQ(facts.played.duration_ms, count * 100);
  EXPECT_EQ(sizeof(playback_stage<counter>) < 256, true);
}

}  // namespace
}  // namespace quarvel
