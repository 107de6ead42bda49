// A file's verdict: its figures held to a run's limits, each limit it passes a reason to
// refuse it, in the order of `limits`' members, then the requirements it fails.
#pragma once

#include <cstdint>

#include "gate/limits.h"
#include "quarvel/facts.h"

namespace quarvel {

// What a file is held to, from one scan.
struct gate_figures {
  std::uint64_t bytes = 0;
  // The canvas of the cost (gate/cost.h): as played, or as a decoder that is not a browser
  // would make it of a file that browsers do not open.
  std::uint64_t canvas_width = 0;
  std::uint64_t canvas_height = 0;
  playback_info playback;
  cost_info cost;
  // Only when each image's LZW data was checked: no frame lost pixels, and the file is whole;
  // and no LZW fault of any kind either.
  bool complete = false;
  bool verified = false;
};

// The figure of limit_names[index].
std::uint64_t figure_at(const gate_figures& figures, std::size_t index);

// Calls `reason(limit_reason)` for each limit `figures` pass and each requirement they fail;
// returns whether there was none. Allocates nothing, so that a line's verdict costs no memory.
template <typename Reason>
bool judge(const limits& set, const gate_figures& figures, Reason&& reason) {
  bool accept = true;
  for (std::size_t index = 0; index < limit_count; ++index) {
    const std::uint64_t max = limit_at(set, index);
    const std::uint64_t value = figure_at(figures, index);
    if (max == no_limit || value <= max) continue;
    accept = false;
    reason(limit_reason{limit_names[index], max, value, {}});
  }
  const struct {
    bool asked;
    bool held;
    std::string_view name;
  } requirements[] = {{set.require_complete, figures.complete, "complete"},
                      {set.require_verified, figures.verified, "verified"},
                      {set.require_opens, figures.playback.opens, "opens"}};
  for (const auto& requirement : requirements) {
    if (!requirement.asked || requirement.held) continue;
    accept = false;
    reason(limit_reason{"require", 0, 0, requirement.name});
  }
  return accept;
}

}  // namespace quarvel
