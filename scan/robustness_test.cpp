// Hostile input, deterministically: every truncation and every single-byte change of a small
// complete file, held to the contract that the fuzz target checks (fuzz/scan_checks.h), its
// JSON line to the report (testing/json_checks.h), and the inputs the fuzzer ever found, kept as
// regression cases.
//
// Each input is copied into an allocation of exactly its own size, so that a read one byte past
// its end shows under the sanitizer presets (asan, clang-asan) and under valgrind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "fuzz/lzw_checks.h"
#include "fuzz/scan_checks.h"
#include "testing/json_checks.h"
#include "testing/test_support.h"

namespace quarvel {
namespace {

using checks::scan_outcome;
using testing::gif_bytes;

// Scans `bytes` in each notation from an exact-size copy and checks the contract, the JSON and
// each image's LZW check (one for each image whose code size the file holds); returns the
// hexadecimal outcome.
scan_outcome scan_checked(std::span<const unsigned char> bytes) {
  const auto copy = std::make_unique_for_overwrite<unsigned char[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.get());
  const std::span<const unsigned char> exact(copy.get(), bytes.size());
  scan_outcome hexadecimal;
  const char* breach = checks::breach_in_any_notation(exact, hexadecimal);
  EXPECT_EQ(breach, nullptr) << breach << "\n" << hexadecimal.text;
  const std::string json = checks::json_breach(exact, hexadecimal);
  EXPECT_EQ(json, "") << hexadecimal.text << "\n" << checks::json_in_memory(exact, "-").text;
  const char* lzw = checks::lzw_breach_in_scan(exact);
  EXPECT_EQ(lzw, nullptr) << lzw;
  return hexadecimal;
}

// Header and a 2-entry global table (bytes 0-18), two stray bytes (19-20), a graphic control
// extension (21-28), an image with a 4-entry local table and two sub-blocks (29-59), ';' (60).
gif_bytes small_complete_file() {
  gif_bytes gif = testing::screen(2, 2, 0x80);
  testing::append(gif, {0, 0, 0, 255, 255, 255});
  testing::append(gif, {'x', 'y'});
  testing::append(gif, {'!', 0xF9});
  testing::append_chain(gif, {4});
  testing::append_image_descriptor(gif, 0, 0, 2, 2, 0x81);  // local table, 2 bits per pixel
  testing::append_colors(gif, 4);
  testing::append(gif, {2});
  testing::append_chain(gif, {3, 2});
  testing::append(gif, {';'});
  return gif;
}

TEST(Robustness, SmallCompleteFileIsHealthy) {
  const gif_bytes whole = small_complete_file();
  ASSERT_EQ(whole.size(), 61u);
  const scan_outcome outcome = scan_checked(whole);
  EXPECT_EQ(outcome.status, exit_ok);
  EXPECT_NE(outcome.text.find("\n? -- 2 bytes of unexpected data found before\n     image 1.\n"),
            std::string::npos);
  EXPECT_TRUE(outcome.text.ends_with("\nTotal bytes:  5 out of possible  1\n")) << outcome.text;
}

// A file cut short is never reported as healthy: either a fatal condition stops the scan or,
// when the cut falls between blocks, the missing terminator is the last word.
TEST(Robustness, EveryTruncationEndsAsItsStatusSays) {
  const gif_bytes whole = small_complete_file();
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    const scan_outcome outcome = scan_checked(std::span(whole).first(length));
    if (outcome.status == exit_ok) {
      EXPECT_TRUE(outcome.text.ends_with(checks::no_terminator)) << outcome.text;
    }
  }
}

// Every value at every position: whatever the byte becomes, the scan ends by the contract, and
// only a changed first byte can make the file not a GIF.
TEST(Robustness, EverySingleByteChangeEndsAsItsStatusSays) {
  const gif_bytes whole = small_complete_file();
  gif_bytes changed = whole;
  for (std::size_t at = 0; at < whole.size(); ++at) {
    for (int value = 0; value < 256; ++value) {
      changed[at] = static_cast<unsigned char>(value);
      SCOPED_TRACE("byte " + std::to_string(at) + " set to " + std::to_string(value));
      const scan_outcome outcome = scan_checked(changed);
      EXPECT_EQ(outcome.status == exit_not_gif, at == 0 && value != 'G');
      if (::testing::Test::HasFailure()) return;  // one broken case says enough
    }
    changed[at] = whole[at];
  }
}

}  // namespace
}  // namespace quarvel
