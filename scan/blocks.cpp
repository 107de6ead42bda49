/*
 * Divides an image's pixel count by how many whole pixels fit in one byte.
 */
#include "scan/blocks.h"

namespace quarvel {

std::uint32_t packed_size_estimate(std::uint16_t width, std::uint16_t height, int bits_per_pixel) {
  const std::uint32_t pixels = std::uint32_t{width} * std::uint32_t{height};
  return pixels / static_cast<std::uint32_t>(8 / bits_per_pixel);
}

}  // namespace quarvel
