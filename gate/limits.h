// The limits a run holds each file to, as the command line and a policy file give them:
// `NAME=VALUE` for one, and a JSON object of the same names for many,
//
//   {"bytes": 10000000, "frames": 1000, "total_pixels": 100000000, "require": ["opens"]}
//
// Each value is a whole number from 1 to 18446744073709551614 (0 would refuse every file that
// has anything at all: more likely a slip than a policy); `require` takes complete, verified
// or opens, several at once as a list (an array in JSON, commas on the command line). A limit
// given again replaces the one before, a requirement adds to those before.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quarvel/limits.h"

namespace quarvel {

// The names of the figures a file is held to, in the order of `limits`' members and of a
// verdict's reasons.
inline constexpr std::string_view limit_names[] = {
    "bytes",  "width",        "height",       "canvas_pixels", "frames",
    "frame_pixels", "total_pixels", "area_sum", "duration_ms"};
inline constexpr std::size_t limit_count = std::size(limit_names);

// The member of `limits` for limit_names[index].
std::uint64_t& limit_at(limits& set, std::size_t index);
std::uint64_t limit_at(const limits& set, std::size_t index);

// Whether any limit or requirement is set.
bool any_limit(const limits& set);

// Whether a requirement needs each image's LZW data checked.
inline bool needs_verify(const limits& set) {
  return set.require_complete || set.require_verified;
}

// Sets the limit of `text` ("frames=1000", "require=opens,complete"); false, with the reason in
// `error`, for one that is malformed, unknown or out of range.
bool parse_limit(std::string_view text, limits& set, std::string& error);

// Sets the limits of a policy, the JSON text of `file_name`; false, with the reason in `error`
// ("FILE:LINE:COLUMN: ..." where the JSON is not valid).
bool parse_policy(std::string_view text, std::string_view file_name, limits& set,
                  std::string& error);

}  // namespace quarvel
