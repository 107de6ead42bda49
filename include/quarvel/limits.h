// The limits a service holds an uploaded GIF to, and a verdict's reasons (since 1.3), by the
// names of quarvel-json's --limit; the library's check functions are in quarvel/gate.h. C++17,
// and it includes nothing of the library's. The structs follow the ABI rule of
// quarvel/quarvel.h: members are only added at their end.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quarvel {

// A limit at no_limit is not set.
inline constexpr std::uint64_t no_limit = UINT64_MAX;

// The most each figure may be for a file to be accepted, and what it must be. `width` and
// `height` are the canvas as played (playback_info), the pixel figures those of cost_info,
// `duration_ms` one play's.
struct limits {
  std::uint64_t bytes = no_limit;  // of the file, as far as the scan read it
  std::uint64_t width = no_limit;
  std::uint64_t height = no_limit;
  std::uint64_t canvas_pixels = no_limit;
  std::uint64_t frames = no_limit;
  std::uint64_t frame_pixels = no_limit;
  std::uint64_t total_pixels = no_limit;
  std::uint64_t area_sum = no_limit;
  std::uint64_t duration_ms = no_limit;
  // complete: the file is whole and no frame's LZW data loses pixels; verified: no LZW fault
  // of any kind either. Either one has each image's LZW data checked; opens: a browser shows
  // it at all.
  bool require_complete = false;
  bool require_verified = false;
  bool require_opens = false;
};

// Why a file is refused: a limit's name and its maximum with the file's figure; for a
// requirement `limit` is "require", `required` names it ("complete", "verified", "opens"),
// and `max` and `value` are 0.
struct limit_reason {
  std::string_view limit;  // static text
  std::uint64_t max = 0;
  std::uint64_t value = 0;
  std::string_view required;
};

struct verdict_info {
  bool accept = true;
  std::vector<limit_reason> reasons;  // in the order of the members of `limits`
};

}  // namespace quarvel
