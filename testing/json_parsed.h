// A line the tests expect to be JSON, parsed by the tests' own parser: a line that does not
// parse fails the test, with the parser's reason and the line, and reads as null.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "testing/json_parse.h"

namespace quarvel::testing {

inline json_value parsed(std::string_view text) {
  std::string error;
  const auto value = parse_json(text, error);
  EXPECT_TRUE(value.has_value()) << error << "\n" << text;
  return value.value_or(json_value{});
}

}  // namespace quarvel::testing
