// The digit writers: the unpadded figures of the JSON lines against the standard library's
// digits, the padded ones of the report against printf at every width, and the tables of text
// that hold figures made at compile time.
#include "output/decimal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {
namespace {

// Values of every length: each side of each power of ten, the split at eight digits, the
// largest, and a few thousand with their bits mixed.
std::vector<std::uint64_t> figures_of_every_length() {
  std::vector<std::uint64_t> values = {0,
                                       1,
                                       255,
                                       256,
                                       65535,
                                       65536,
                                       22999996,
                                       4294967295u,
                                       12345678901234567890u,
                                       UINT64_MAX - 1,
                                       UINT64_MAX};
  for (std::uint64_t power = 1; power <= UINT64_MAX / 10; power *= 10) {
    for (const std::uint64_t value : {power, power * 10 - 1, power * 2, power * 10 + 1}) {
      values.push_back(value);
    }
    values.push_back(power * 10 - 1 + power * 10);  // 19, 199, ...: the same length, all nines
  }
  std::uint64_t mixed = 1;
  for (int n = 0; n < 4000; ++n) {
    mixed = mixed * 6364136223846793005u + 1442695040888963407u;
    values.push_back(mixed >> (mixed % 64));  // of every length, the bits mixed
  }
  return values;
}

// Every length of decimal, each side of each power of ten, the split at eight digits and the
// largest count, against the standard library's digits; and nothing written past the room.
TEST(Decimal, UnpaddedFiguresHaveExactDigits) {
  for (const std::uint64_t value : figures_of_every_length()) {
    char expected[number_room];
    const char* const expected_end = std::to_chars(expected, expected + number_room, value).ptr;
    std::array<char, number_room + 8> room;
    room.fill('#');
    const char* const end = write_uint(room.data(), value);
    EXPECT_EQ(std::string_view(room.data(), static_cast<std::size_t>(end - room.data())),
              std::string_view(expected, static_cast<std::size_t>(expected_end - expected)))
        << value;
    EXPECT_EQ(std::string_view(room.data() + number_room, 8), "########") << value;
  }
}

// Every width from none to past the widest figure, for figures of every length, against
// printf's "%*llu"; nothing written past the room.
TEST(Decimal, PaddedFiguresAreLikePrintfAtEveryWidth) {
  for (const std::uint64_t value : figures_of_every_length()) {
    for (int width = -1; width <= 25; ++width) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%*" PRIu64, width < 0 ? 0 : std::min(width, 20),
                    value);
      std::array<char, number_room + 8> room;
      room.fill('#');
      const char* const end = write_number(room.data(), value, width);
      ASSERT_EQ(std::string_view(room.data(), static_cast<std::size_t>(end - room.data())),
                std::string_view(expected))
          << value << " in " << width;
      ASSERT_EQ(std::string_view(room.data() + number_room, 8), "########") << value;
    }
  }
}

// The report's five columns, by place: every value to past the largest of five digits, and
// the largest of all, against printf.
TEST(Decimal, FiveColumnFiguresAreLikePrintf) {
  std::vector<std::uint64_t> values;
  for (std::uint64_t value = 0; value <= 100100; ++value) values.push_back(value);
  values.push_back(UINT64_MAX);
  for (const std::uint64_t value : values) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%5" PRIu64, value);
    std::array<char, number_room> room{};
    const char* const end = write_figure(room.data(), value);
    ASSERT_EQ(std::string_view(room.data(), static_cast<std::size_t>(end - room.data())),
              std::string_view(expected));
  }
}

// Figures laid into tables at compile time: the same digits as at run time, each length.
constexpr std::string_view unpadded(std::array<char, number_room>& room, std::uint64_t value) {
  const char* const end = write_uint(room.data(), value);
  return {room.data(), static_cast<std::size_t>(end - room.data())};
}

constexpr bool digits_at_compile_time() {
  std::array<char, number_room> room{};
  return unpadded(room, 0) == "0" && unpadded(room, 9) == "9" && unpadded(room, 10) == "10" &&
         unpadded(room, 255) == "255" && unpadded(room, 1000) == "1000" &&
         unpadded(room, 99999999) == "99999999" && unpadded(room, 100000000) == "100000000" &&
         unpadded(room, UINT64_MAX) == "18446744073709551615";
}
static_assert(digits_at_compile_time());

}  // namespace
}  // namespace quarvel
