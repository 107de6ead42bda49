/*
 * Checks both parsers through their public functions, comparing the resulting members and the
 * exact text of each error. Most of the cases sit in tables, and each row starts from a fresh
 * limits object, so that one row cannot hide what another sets. Refusals are also checked for what
 * they leave behind: the set has to stay without limits or requirements. Because messages are
 * compared whole, a change to the wording, to the order of limit_names or to how columns are
 * counted shows up here.
 */
#include "gate/limits.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quarvel {
namespace {

TEST(LimitTest, EachNameSetsItsOwnMember) {
  // Each name by hand against the member it must set, not through limit_at.
  const struct {
    std::string_view text;
    std::uint64_t limits::*member;
  } cases[] = {{"bytes=11", &limits::bytes},
               {"width=12", &limits::width},
               {"height=13", &limits::height},
               {"canvas_pixels=14", &limits::canvas_pixels},
               {"frames=15", &limits::frames},
               {"frame_pixels=16", &limits::frame_pixels},
               {"total_pixels=17", &limits::total_pixels},
               {"area_sum=18", &limits::area_sum},
               {"duration_ms=19", &limits::duration_ms}};
  // The rows carry 11, 12 and so on up to 19, in step with this counter, so a value that lands in
  // the wrong member cannot match by chance.
  std::uint64_t expected = 11;
  for (const auto& c : cases) {
    limits set;
    std::string error;
    ASSERT_TRUE(parse_limit(c.text, set, error)) << c.text << ": " << error;
    EXPECT_EQ(set.*(c.member), expected) << c.text;
    EXPECT_TRUE(any_limit(set));
    // No other member moved.
    std::size_t set_members = 0;
    // limit_at is used here only to count members that differ from no_limit; which member moved
    // has already been settled by the pointer in the row.
    for (std::size_t index = 0; index < limit_count; ++index) {
      if (limit_at(set, index) != no_limit) ++set_members;
    }
    EXPECT_EQ(set_members, 1u) << c.text;
    ++expected;
  }
  // A default limits object must hold no_limit in each member and no requirement, which the other
  // tests rely on when they check that nothing was set.
  EXPECT_FALSE(any_limit(limits{}));
}

TEST(LimitTest, RequirementsAddUpAndTurnOnTheCheck) {
  limits set;
  std::string error;
  ASSERT_TRUE(parse_limit("require=opens", set, error)) << error;
  EXPECT_TRUE(set.require_opens);
  // opens alone does not ask for the LZW check; only complete and verified do.
  EXPECT_FALSE(needs_verify(set));
  // Parsed into the same set, so require_opens from the call before has to survive: the copy
  // parse_limit works on starts from the current flags.
  ASSERT_TRUE(parse_limit("require=complete,verified", set, error)) << error;
  EXPECT_TRUE(set.require_opens && set.require_complete && set.require_verified);
  EXPECT_TRUE(needs_verify(set));
  // A set of its own, to show that verified turns the check on without complete beside it.
  limits only_verified;
  ASSERT_TRUE(parse_limit("require=verified", only_verified, error));
  EXPECT_TRUE(needs_verify(only_verified));
}

TEST(LimitTest, TheLastValueOfALimitStands) {
  limits set;
  std::string error;
  ASSERT_TRUE(parse_limit("frames=1000", set, error));
  ASSERT_TRUE(parse_limit("frames=3", set, error));
  EXPECT_EQ(set.frames, 3u);
}

// Covers each way parse_limit can refuse: no '=', an unknown or empty name, a value outside the
// range or not made of digits alone, and an unknown or empty word in a requirement list. Names are
// case-sensitive, so FRAMES is unknown.
TEST(LimitTest, BadLimitsAreRefusedWithTheirReason) {
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"frames", "invalid limit: 'frames' (NAME=VALUE)"},
      {"fames=3", "unknown limit: 'fames' (bytes, width, height, canvas_pixels, frames, "
                  "frame_pixels, total_pixels, area_sum, duration_ms, require)"},
      {"=3", "unknown limit: '' (bytes, width, height, canvas_pixels, frames, frame_pixels, "
             "total_pixels, area_sum, duration_ms, require)"},
      {"frames=", "invalid limit: 'frames=' (a whole number from 1 to 18446744073709551614)"},
      {"frames=0", "invalid limit: 'frames=0' (a whole number from 1 to 18446744073709551614)"},
      {"frames=-1", "invalid limit: 'frames=-1' (a whole number from 1 to 18446744073709551614)"},
      {"frames=+1", "invalid limit: 'frames=+1' (a whole number from 1 to 18446744073709551614)"},
      {"frames= 1", "invalid limit: 'frames= 1' (a whole number from 1 to 18446744073709551614)"},
      {"frames=1k", "invalid limit: 'frames=1k' (a whole number from 1 to 18446744073709551614)"},
      {"frames=1.5", "invalid limit: 'frames=1.5' (a whole number from 1 to 18446744073709551614)"},
      // 2^64 - 1 is the mark of no limit, and 2^64 does not fit.
      {"bytes=18446744073709551615",
       "invalid limit: 'bytes=18446744073709551615' (a whole number from 1 to "
       "18446744073709551614)"},
      {"bytes=18446744073709551616",
       "invalid limit: 'bytes=18446744073709551616' (a whole number from 1 to "
       "18446744073709551614)"},
      {"require=", "invalid requirement: '' (complete, verified or opens)"},
      {"require=open", "invalid requirement: 'open' (complete, verified or opens)"},
      {"require=opens,,complete", "invalid requirement: '' (complete, verified or opens)"},
      {"require=opens,", "invalid requirement: '' (complete, verified or opens)"},
      {"FRAMES=3", "unknown limit: 'FRAMES' (bytes, width, height, canvas_pixels, frames, "
                   "frame_pixels, total_pixels, area_sum, duration_ms, require)"},
  };
  for (const auto& c : cases) {
    limits set;
    std::string error;
    // For "require=opens,,complete" the first word is valid and already set in the working copy
    // when the empty second one fails, so the any_limit check below shows that the copy was
    // dropped.
    EXPECT_FALSE(parse_limit(c.text, set, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    // A refused limit leaves the set as it was, requirements included.
    EXPECT_FALSE(any_limit(set)) << c.text;
  }
  // The largest value that passes, 2^64 - 2, one below the first of the two refused in the table.
  limits set;
  std::string error;
  EXPECT_TRUE(parse_limit("bytes=18446744073709551614", set, error));
  EXPECT_EQ(set.bytes, 18446744073709551614u);
}

TEST(PolicyTest, AnObjectSetsItsLimitsAndRequirements) {
  limits set;
  std::string error;
  // The first three members are valid and the fault comes last, so the reader gets through
  // numbers, an array and mixed white space before it refuses 1e0. The message has no line or
  // column because the text is well-formed JSON.
  ASSERT_TRUE(parse_policy(" {\"frames\": 1000,\n \"total_pixels\":100000000 , \"require\": "
                           "[\"opens\", \"complete\"], \"bytes\": 1e0}",
                           "p.json", set, error) == false);
  // An exponent is a number JSON allows, but not a whole number here.
  EXPECT_EQ(error, "p.json: invalid limit 'bytes': 1e0 (a whole number from 1 to "
                   "18446744073709551614)");

  limits chosen;
  ASSERT_TRUE(parse_policy("\r\n{\"frames\": 1000, \"total_pixels\":100000000 , \"require\": "
                           "[\"opens\", \"complete\"], \"dur\\u0061tion_ms\": 5000,"
                           "\"frames\": 7}\n",
                           "p.json", chosen, error))
      << error;
  EXPECT_EQ(chosen.frames, 7u);  // the last of two
  EXPECT_EQ(chosen.total_pixels, 100000000u);
  EXPECT_EQ(chosen.duration_ms, 5000u);  // the name's escape decoded
  EXPECT_TRUE(chosen.require_opens && chosen.require_complete && !chosen.require_verified);
  // A limit the policy does not name keeps its initial value.
  EXPECT_EQ(chosen.bytes, no_limit);

  // A requirement may also be a bare string instead of an array.
  limits one;
  ASSERT_TRUE(parse_policy("{\"require\":\"verified\"}", "p.json", one, error)) << error;
  EXPECT_TRUE(one.require_verified);
  limits none;
  ASSERT_TRUE(parse_policy("{ }", "p.json", none, error)) << error;
  EXPECT_FALSE(any_limit(none));
  // Reuses the set from the empty object above: an empty array is accepted and adds no
  // requirement.
  ASSERT_TRUE(parse_policy("{\"require\":[]}", "p.json", none, error)) << error;
  EXPECT_FALSE(any_limit(none));
}

TEST(PolicyTest, TextThatIsNotJsonIsNamedByLineAndColumn) {
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"", "p.json:1:1: expected '{' to start the policy"},
      {"[]", "p.json:1:1: expected '{' to start the policy"},
      {"{", "p.json:1:2: expected a string"},
      {"{\"frames\" 3}", "p.json:1:11: expected ':' after a name"},
      {"{\n  \"frames\": 3,\n  \"bytes\": 10\n  \"width\": 5}", "p.json:4:3: expected ',' or '}'"},
      {"{\"frames\": 3,}", "p.json:1:14: expected a string"},
      {"{\"frames\": 3} x", "p.json:1:15: expected the end of the policy after its '}'"},
      {"{\"frames\": 3}{}", "p.json:1:14: expected the end of the policy after its '}'"},
      {"{\"frames\": 03}", "p.json:1:13: a number with a leading zero"},
      {"{\"frames\": .5}", "p.json:1:12: expected a number"},
      {"{\"frames\": 5.}", "p.json:1:14: expected a digit after '.'"},
      {"{\"frames\": 5e}", "p.json:1:14: expected a digit in the exponent"},
      {"{\"frames\": -}", "p.json:1:13: expected a number"},
      {"{\"frames\": true}", "p.json:1:12: expected a number"},
      {"{\"fra", "p.json:1:6: the string does not end"},
      {"{\"fr\tames\": 3}", "p.json:1:5: a control character in a string"},
      {"{\"fr\\x\": 3}", "p.json:1:6: an invalid escape"},
      {"{\"fr\\u00g0\": 3}", "p.json:1:9: expected four hexadecimal digits after '\\u'"},
      {"{'frames': 3}", "p.json:1:2: expected a string"},
      {"{\"require\": [\"opens\" \"complete\"]}", "p.json:1:22: expected ',' or ']'"},
      {"{\"require\": [\"opens\",]}", "p.json:1:22: expected a string"},
  };
  for (const auto& c : cases) {
    limits set;
    std::string error;
    EXPECT_FALSE(parse_policy(c.text, "p.json", set, error)) << c.text;
    // The file name passed in is used only as the prefix of the message; the text comes from the
    // table.
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// These refusals name the file and the offending value but no position, apart from the 3 inside
// the require array: array items are read as strings, and a failed string read reports its line
// and column.
TEST(PolicyTest, ValidJsonThatIsNoPolicyIsRefusedWhole) {
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"{\"frames\": 3, \"fames\": 3}",
       "p.json: unknown limit 'fames' (bytes, width, height, canvas_pixels, frames, "
       "frame_pixels, total_pixels, area_sum, duration_ms, require)"},
      {"{\"frames\": 0}", "p.json: invalid limit 'frames': 0 (a whole number from 1 to "
                          "18446744073709551614)"},
      {"{\"frames\": -3}", "p.json: invalid limit 'frames': -3 (a whole number from 1 to "
                           "18446744073709551614)"},
      {"{\"frames\": 2.5}", "p.json: invalid limit 'frames': 2.5 (a whole number from 1 to "
                            "18446744073709551614)"},
      {"{\"frames\": 99999999999999999999}",
       "p.json: invalid limit 'frames': 99999999999999999999 (a whole number from 1 to "
       "18446744073709551614)"},
      {"{\"require\": \"open\"}", "p.json: invalid requirement 'open' (complete, verified or opens)"},
      {"{\"require\": [\"opens\", 3]}", "p.json:1:23: expected a string"},
      {"{\"require\": true}", "p.json: invalid limit 'require': not a string or an array of them"},
  };
  for (const auto& c : cases) {
    limits set;
    std::string error;
    // In the first row frames has been read as 3 before fames is refused, and in the row with the
    // array opens has been accepted before the 3, so both would show in the set if the reader
    // wrote to it directly.
    EXPECT_FALSE(parse_policy(c.text, "p.json", set, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    // Nothing of a policy refused is kept, not even the members before its fault.
    EXPECT_FALSE(any_limit(set)) << c.text;
  }
}

}  // namespace
}  // namespace quarvel
