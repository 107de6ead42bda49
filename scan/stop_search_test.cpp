#include "scan/stop_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace quarvel {

namespace {

// Every variant of this build, each test skipped for a variant this processor lacks.
class StopSearch : public ::testing::TestWithParam<stop_search_variant> {
 protected:
  void SetUp() override {
    if (!GetParam().runs_here()) {
      GTEST_SKIP() << "the " << GetParam().name << " search does not run on this processor";
    }
  }

  // Where the search stops in `bytes`, as an index; `bytes.size()` for no stop.
  std::size_t search(const std::vector<unsigned char>& bytes, std::size_t from,
                     stop_bytes stops) const {
    const unsigned char* const start = bytes.data() + from;
    return static_cast<std::size_t>(GetParam().search(start, bytes.data() + bytes.size(), stops) -
                                    bytes.data());
  }
};

// Every byte value but the stops, in turn, from `first` on: the values beside each stop are
// in it, and those with the top bit set, which a signed compare would get wrong.
std::vector<unsigned char> bytes_without(stop_bytes stops, std::size_t count, unsigned first) {
  std::vector<unsigned char> bytes;
  bytes.reserve(count);
  for (unsigned value = first; bytes.size() < count; value = (value + 1) % 256) {
    const auto byte = static_cast<unsigned char>(value);
    if (std::find(stops.begin(), stops.end(), byte) == stops.end()) bytes.push_back(byte);
  }
  return bytes;
}

constexpr stop_bytes separators = {',', '!', ';'};

// Lengths past the head, a round of several vectors (256 bytes for AVX-512) and the single
// vectors after it, for each variant, starting at several places of a cache line (against the
// allocation: its start, a byte in, either side of its middle, its last byte); the bytes end
// where the allocation ends, so that a sanitizer build catches a load past them. A stop at
// every place, each kind in turn, with a later stop of another kind that must not be the one
// found; then none at all.
TEST_P(StopSearch, FindsTheFirstStopAtEveryPlaceAndAlignment) {
  for (std::size_t length = 0; length <= 450; ++length) {
    for (const std::size_t skew : {0u, 1u, 15u, 32u, 33u, 63u}) {
      std::vector<unsigned char> bytes(skew, ';');
      const std::vector<unsigned char> run =
          bytes_without(separators, length, static_cast<unsigned>(length % 256));
      bytes.insert(bytes.end(), run.begin(), run.end());
      ASSERT_EQ(search(bytes, skew, separators), bytes.size()) << length << " bytes, no stop";
      for (std::size_t place = 0; place < length; ++place) {
        const unsigned char there = bytes[skew + place];
        const unsigned char last = bytes.back();
        bytes[skew + place] = separators[place % 3];
        if (place + 1 < length) bytes.back() = separators[(place + 1) % 3];
        ASSERT_EQ(search(bytes, skew, separators), skew + place)
            << length << " bytes from " << skew << ", stop at " << place;
        bytes.back() = last;
        bytes[skew + place] = there;
      }
    }
  }
}

// The stops are the caller's: bytes with the top bit set, alone or beside separators, the
// same stop three times, stops that share their low four bits, 0.
TEST_P(StopSearch, StopsAreAnyThreeBytes) {
  const stop_bytes stop_sets[] = {{0x00, 0x80, 0xFF}, {0xAC, 0x21, 0x3B}, {0x2C, 0xA1, 0x3B},
                                  {0x2C, 0x21, 0xBB}, {0x7F, 0x7F, 0x7F}, {0xC0, 0x01, 0xC0},
                                  {0x2C, 0x21, 0x31}};
  for (const stop_bytes stops : stop_sets) {
    for (const std::size_t length : {0u, 5u, 16u, 64u, 200u, 1000u}) {
      const std::vector<unsigned char> bytes = bytes_without(stops, length, 0);
      ASSERT_EQ(search(bytes, 0, stops), length) << int{stops[0]} << ", " << length;
      for (const unsigned char stop : stops) {
        for (const std::size_t place : {std::size_t{0}, length / 3, length - 1}) {
          if (place >= length) continue;
          std::vector<unsigned char> with_stop = bytes;
          with_stop[place] = stop;
          EXPECT_EQ(search(with_stop, 0, stops), place)
              << "stop " << int{stop} << " at " << place << " of " << length;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, StopSearch,
                         ::testing::ValuesIn(stop_search_variants().begin(),
                                             stop_search_variants().end()),
                         [](const auto& variant) { return std::string(variant.param.name); });

// A build that lost its vector search to a misread macro would still pass every test above,
// on the portable one alone.
TEST(StopSearchChoice, TheTargetsVectorSearchIsBuiltAndTheChosenOneRunsHere) {
  std::vector<std::string> names;
  for (const stop_search_variant& variant : stop_search_variants()) {
    names.emplace_back(variant.name);
  }
  EXPECT_EQ(names.front(), "portable");
  const auto holds = [&](const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
#if defined(__x86_64__) || defined(_M_X64)
  EXPECT_TRUE(holds("sse2"));
#if !defined(_WIN32)
  EXPECT_TRUE(holds("avx2"));
#endif
#endif
#if defined(__aarch64__)
  EXPECT_TRUE(holds("neon"));
#endif
#if defined(__EMSCRIPTEN__)
  EXPECT_TRUE(holds("simd128"));
#endif
  const stop_search_variant& chosen = chosen_stop_search();
  EXPECT_TRUE(holds(std::string(chosen.name).c_str()));
  EXPECT_TRUE(chosen.runs_here());
  // The chosen one is the last, the fastest, that runs here.
  for (const stop_search_variant& variant : stop_search_variants()) {
    if (variant.runs_here()) {
      EXPECT_LE(&variant, &chosen) << variant.name;
    }
  }
}

}  // namespace
}  // namespace quarvel
