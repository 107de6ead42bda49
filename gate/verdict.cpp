/*
 * Picks a scan's figure by position, so that judge can pair each maximum with its figure.
 */
#include "gate/verdict.h"

namespace quarvel {

std::uint64_t figure_at(const gate_figures& figures, std::size_t index) {
  // Order alone ties a figure to its limit: index 4 gives cost.frames.
  const std::uint64_t values[] = {figures.bytes,
                                  figures.canvas_width,
                                  figures.canvas_height,
                                  figures.cost.canvas_pixels,
                                  figures.cost.frames,
                                  figures.cost.frame_pixels,
                                  figures.cost.total_pixels,
                                  figures.cost.area_sum,
                                  figures.playback.duration_ms};
  // Compares counts, not order; index must stay below limit_count.
  static_assert(std::size(values) == limit_count);
  return values[index];
}

}  // namespace quarvel
