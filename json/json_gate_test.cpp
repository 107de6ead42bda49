// The gate's members of a line: `cost` as a file's bytes make it, and `verdict` under limits,
// read back by the tests' own JSON parser.
#include "json/json_gate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "json/json_writer.h"
#include "testing/json_checks.h"
#include "testing/json_parse.h"
#include "testing/json_parsed.h"
#include "testing/test_support.h"

namespace quarvel {
namespace {

using testing::gif_bytes;
using testing::json_value;

using testing::parsed;

json_options gated(const limits& set, bool verify = false) {
  json_options options;
  options.gate = &set;
  options.verify = verify;
  return options;
}

// Three 3 x 2 frames on a 3 x 2 screen, each with a 1-byte chain.
gif_bytes three_frames() {
  gif_bytes gif = testing::screen(3, 2, 0x00, 0, 0, "GIF89a");
  for (int i = 0; i < 3; ++i) {
    testing::append_image_descriptor(gif, 0, 0, 3, 2, 0x00);
    testing::append(gif, {2});
    testing::append_chain(gif, {1});
  }
  testing::append(gif, {';'});
  return gif;
}

TEST(JsonGate, CostFollowsTheAnimation) {
  const std::string line = checks::json_in_memory(three_frames(), "three.gif").text;
  const auto cost_at = line.find(",\"cost\":");
  ASSERT_NE(cost_at, std::string::npos);
  EXPECT_LT(line.find(",\"animation\":"), cost_at);
  EXPECT_EQ(line.substr(cost_at, line.find(",\"terminator\":") - cost_at),
            ",\"cost\":{\"canvas_pixels\":6,\"frames\":3,\"total_pixels\":18,\"area_sum\":18,"
            "\"frame_pixels\":6,\"rgba_bytes\":72,\"data_bytes\":3,\"data_pixels\":null}");
  EXPECT_EQ(line.find("\"verdict\""), std::string::npos);  // no limits, no verdict
  // A file that is not a GIF has no cost, as it has no animation.
  const gif_bytes not_gif = {'P', 'N', 'G'};
  EXPECT_NE(checks::json_in_memory(not_gif, "x").text.find(",\"cost\":null,"), std::string::npos);
}

TEST(JsonGate, EachLineHoldsItsVerdictAndItsReasons) {
  gif_bytes cut = three_frames();
  cut.resize(cut.size() - 3);  // inside the last chain: status 2, still judged
  const struct {
    const char* name;
    gif_bytes gif;
    const char* limit;  // as on the command line
    bool accept;
    // Each reason as limit:max:value.
    std::vector<std::string> reasons;
  } cases[] = {
      {"frames at the limit", three_frames(), "frames=3", true, {}},
      {"frames past it", three_frames(), "frames=2", false, {"frames:2:3"}},
      {"bytes", three_frames(), "bytes=20", false, {"bytes:20:56"}},
      {"width", three_frames(), "width=2", false, {"width:2:3"}},
      {"height", three_frames(), "height=1", false, {"height:1:2"}},
      {"total pixels", three_frames(), "total_pixels=17", false, {"total_pixels:17:18"}},
      {"one play of three frames of 100 ms", three_frames(), "duration_ms=299", false,
       {"duration_ms:299:300"}},
      {"opens", three_frames(), "require=opens", true, {}},
      {"a cut file is not complete", cut, "require=complete", false, {"require:complete:false"}},
      {"not a GIF does not open", gif_bytes{'G', 'I', 'X'}, "require=opens", false,
       {"require:opens:false"}},
  };
  for (const auto& c : cases) {
    limits set;
    std::string error;
    ASSERT_TRUE(parse_limit(c.limit, set, error)) << error;
    const json_value object =
        parsed(checks::json_in_memory(c.gif, "f.gif", gated(set, needs_verify(set))).text);
    const json_value* verdict = object.find("verdict");
    ASSERT_NE(verdict, nullptr) << c.name;
    EXPECT_EQ(object.keys.back(), "verdict") << c.name;
    ASSERT_EQ(verdict->keys, (std::vector<std::string>{"accept", "reasons"})) << c.name;
    EXPECT_EQ(verdict->find("accept")->truth, c.accept) << c.name;
    std::vector<std::string> reasons;
    for (const json_value& reason : verdict->find("reasons")->items) {
      EXPECT_EQ(reason.keys, (std::vector<std::string>{"limit", "max", "value"})) << c.name;
      const json_value& max = *reason.find("max");
      const json_value& value = *reason.find("value");
      reasons.push_back(reason.find("limit")->text + ":" +
                        (max.exact ? std::to_string(max.integer) : max.text) + ":" +
                        (value.exact                                   ? std::to_string(value.integer)
                         : value.type == json_value::kind::boolean && !value.truth ? "false"
                                                                        : "?"));
    }
    EXPECT_EQ(reasons, c.reasons) << c.name;
  }
}

TEST(JsonGate, AFileWhoseReadFailedIsNeitherAcceptedNorRefused) {
  const gif_bytes gif = three_frames();
  testing::failing_stream stream{gif, 20, EIO};
  byte_source in = testing::failing_source(stream, 16);
  std::string text;
  output_buffer& out = testing::text_report(text);
  limits set;
  set.frames = 1;  // which the bytes read would already pass
  // What the job learns of the line, which lives only as long as the scan.
  struct noting : forwarding_listener<json_listener> {
    bool& refused;
    void end(const scan_end& end) {
      inner.end(end);
      refused = inner.refused();
    }
  };
  bool refused = true;
  const exit_status status =
      write_json_line(in, "failing.gif", gated(set), out, [&](json_listener& listener) {
        return noting{{listener}, refused};
      });
  flush(out);
  EXPECT_EQ(status, exit_read_failed);
  const json_value object = parsed(text);
  ASSERT_NE(object.find("verdict"), nullptr);
  EXPECT_EQ(object.find("verdict")->type, json_value::kind::null);
  EXPECT_FALSE(refused);
}

TEST(JsonGate, VerifyGivesWhatTheDataMakes) {
  limits set;
  set.require_verified = true;
  const json_value object =
      parsed(checks::json_in_memory(testing::small_file(), "s.gif", gated(set, true)).text);
  // The small file's two data bytes hold fewer codes than its four pixels need.
  const json_value& cost = *object.find("cost");
  ASSERT_TRUE(cost.find("data_pixels")->exact);
  EXPECT_LT(cost.find("data_pixels")->integer, 4u);
  EXPECT_FALSE(object.find("verdict")->find("accept")->truth);
}

}  // namespace
}  // namespace quarvel
