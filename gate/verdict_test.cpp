/*
 * Runs judge over one set of figures under different limits and checks the reasons it hands to its
 * callback, their order and the verdict it returns. Each case starts from default limits, which
 * refuse nothing, and sets only the members it is about, so the expected reasons come from those
 * members alone.
 */
#include "gate/verdict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel {
namespace {

// Figures with a distinct value for each limit, so that a limit held to the wrong figure shows.
gate_figures distinct_figures() {
  gate_figures figures;
  figures.bytes = 1001;
  figures.playback.opens = true;
  figures.canvas_width = 1002;
  figures.canvas_height = 1003;
  // The figures need not agree with one another (1002 x 1003 is not 1004): judge compares each
  // with its maximum and derives none from another.
  figures.cost.canvas_pixels = 1004;
  figures.cost.frames = 1005;
  figures.cost.frame_pixels = 1006;
  figures.cost.total_pixels = 1007;
  figures.cost.area_sum = 1008;
  figures.playback.duration_ms = 1009;
  figures.complete = true;
  figures.verified = true;
  return figures;
}

// Keeps the reasons in the order judge gives them. `accept` is overwritten on each call, so one
// variable can serve several calls.
std::vector<limit_reason> reasons_of(const limits& set, const gate_figures& figures,
                                     bool& accept) {
  std::vector<limit_reason> reasons;
  accept = judge(set, figures, [&](const limit_reason& reason) { reasons.push_back(reason); });
  return reasons;
}

TEST(VerdictTest, EachLimitHoldsItsOwnFigureUpToAndIncludingItsMaximum) {
  const struct {
    std::uint64_t limits::*member;
    const char* name;
    std::uint64_t figure;
  } cases[] = {{&limits::bytes, "bytes", 1001},
               {&limits::width, "width", 1002},
               {&limits::height, "height", 1003},
               {&limits::canvas_pixels, "canvas_pixels", 1004},
               {&limits::frames, "frames", 1005},
               {&limits::frame_pixels, "frame_pixels", 1006},
               {&limits::total_pixels, "total_pixels", 1007},
               {&limits::area_sum, "area_sum", 1008},
               {&limits::duration_ms, "duration_ms", 1009}};
  const gate_figures figures = distinct_figures();
  for (const auto& c : cases) {
    limits at_figure;
    at_figure.*(c.member) = c.figure;
    // Starts as the opposite of the verdict expected first, so that a verdict never stored would
    // show.
    bool accept = false;
    EXPECT_TRUE(reasons_of(at_figure, figures, accept).empty()) << c.name;
    EXPECT_TRUE(accept) << c.name;

    limits below;
    // One less than the figure is the nearest maximum that refuses: bytes of 1001 pass a maximum
    // of 1001 but not 1000.
    below.*(c.member) = c.figure - 1;
    const auto reasons = reasons_of(below, figures, accept);
    EXPECT_FALSE(accept) << c.name;
    // Stops the test here on a wrong count, since reasons[0] below needs an element.
    ASSERT_EQ(reasons.size(), 1u) << c.name;
    EXPECT_EQ(reasons[0].limit, c.name);
    EXPECT_EQ(reasons[0].max, c.figure - 1) << c.name;
    EXPECT_EQ(reasons[0].value, c.figure) << c.name;
    EXPECT_TRUE(reasons[0].required.empty()) << c.name;
  }
}

TEST(VerdictTest, RequirementsRefuseWhatTheFileIsNot) {
  const struct {
    bool limits::*asked;
    bool gate_figures::*held;
    const char* name;
  } cases[] = {{&limits::require_complete, &gate_figures::complete, "complete"},
               {&limits::require_verified, &gate_figures::verified, "verified"}};
  for (const auto& c : cases) {
    limits set;
    set.*(c.asked) = true;
    gate_figures figures = distinct_figures();
    bool accept = false;
    EXPECT_TRUE(reasons_of(set, figures, accept).empty()) << c.name;
    figures.*(c.held) = false;
    const auto reasons = reasons_of(set, figures, accept);
    EXPECT_FALSE(accept);
    ASSERT_EQ(reasons.size(), 1u) << c.name;
    EXPECT_EQ(reasons[0].limit, "require");
    EXPECT_EQ(reasons[0].required, c.name);
  }
  // Checked apart from the table because `opens` lies inside `playback`, where a pointer to a bool
  // member of gate_figures cannot reach.
  limits opens;
  opens.require_opens = true;
  gate_figures shut = distinct_figures();
  shut.playback.opens = false;
  bool accept = true;
  const auto reasons = reasons_of(opens, shut, accept);
  EXPECT_FALSE(accept);
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_EQ(reasons[0].required, "opens");
}

TEST(VerdictTest, EveryReasonIsGivenInTheOrderOfTheLimits) {
  limits set;
  // Set out of order on purpose: the reasons must follow judge's own order, not that of these
  // assignments.
  set.duration_ms = 1;
  set.bytes = 1;
  set.frames = 1;
  set.width = 5000;  // passed
  set.require_opens = true;
  set.require_verified = true;
  gate_figures figures = distinct_figures();
  figures.verified = false;
  figures.playback.opens = false;
  bool accept = true;
  const auto reasons = reasons_of(set, figures, accept);
  EXPECT_FALSE(accept);
  std::vector<std::string> names;
  for (const auto& reason : reasons) {
    // A limit gives its bare name, such as "bytes"; a requirement joins both parts, as in
    // "require=verified".
    names.push_back(std::string(reason.limit) + (reason.required.empty() ? "" : "=") +
                    std::string(reason.required));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"bytes", "frames", "duration_ms", "require=verified",
                                             "require=opens"}));
  // No limit at all accepts anything, even a file that does not open.
  EXPECT_TRUE(reasons_of(limits{}, figures, accept).empty());
  // The call before left this false, so true here comes from judging with default limits.
  EXPECT_TRUE(accept);
}

}  // namespace
}  // namespace quarvel
