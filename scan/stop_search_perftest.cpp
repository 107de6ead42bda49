// Times each stop search variant of this build on this processor, over bytes with no stop in
// them, searched 128 KiB at a time in a buffer of four such stretches, as the program's reads
// leave them; then names the variant that the program chooses here.
//
// Usage: stop_search_perftest [--chosen | --here]
//   --chosen  only the name of the variant chosen here (bench/run prints it)
//   --here    only the names of the variants that run here, one a line (bench/run --sweep)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "scan/stop_search.h"

namespace {

using namespace quarvel;

constexpr std::size_t stretch = 128 * 1024;
constexpr std::size_t stretches = 4;
constexpr std::size_t rounds = 2048;  // 1 GiB searched a variant
constexpr stop_bytes separators = {',', '!', ';'};

// Milliseconds for `rounds` passes over the buffer, the fastest of three.
double milliseconds(const stop_search_variant& variant, const std::vector<unsigned char>& bytes) {
  double best = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t stops_found = 0;
    for (std::size_t round = 0; round < rounds; ++round) {
      const unsigned char* at = bytes.data() + round % stretches * stretch;
      stops_found += variant.search(at, at + stretch, separators) != at + stretch;
    }
    const std::chrono::duration<double, std::milli> taken =
        std::chrono::steady_clock::now() - start;
    if (stops_found != 0) std::fputs("a stop was found where there is none\n", stderr);
    if (attempt == 0 || taken.count() < best) best = taken.count();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const stop_search_variant& chosen = chosen_stop_search();
  if (argc > 1 && std::strcmp(argv[1], "--chosen") == 0) {
    std::printf("%.*s\n", static_cast<int>(chosen.name.size()), chosen.name.data());
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--here") == 0) {
    for (const stop_search_variant& variant : stop_search_variants()) {
      if (variant.runs_here()) {
        std::printf("%.*s\n", static_cast<int>(variant.name.size()), variant.name.data());
      }
    }
    return 0;
  }
  // The bytes of bench/run's `trailing`: zeros.
  const std::vector<unsigned char> bytes(stretch * stretches, 0);
  const double gib = static_cast<double>(rounds * stretch) / (1024.0 * 1024 * 1024);
  for (const stop_search_variant& variant : stop_search_variants()) {
    std::printf("%-10.*s", static_cast<int>(variant.name.size()), variant.name.data());
    if (!variant.runs_here()) {
      std::printf("  not on this processor\n");
      continue;
    }
    const double ms = milliseconds(variant, bytes);
    std::printf("%9.2f ms a GiB, %6.1f GB/s\n", ms / gib,
                static_cast<double>(rounds * stretch) / ms / 1e6);
  }
  std::printf("chosen: %.*s\n", static_cast<int>(chosen.name.size()), chosen.name.data());
  return 0;
}
