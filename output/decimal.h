// Figures in decimal, the one set of digit writers of every face: the report's, padded with
// spaces as printf's "%5d" pads them, and the JSON lines', without padding. Each lays its digits
// down at a pointer with room for `number_room` bytes and returns their end; none allocates or
// fails. `write_uint` also runs at compile time, for the tables of text that hold figures.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quarvel {

// The room a figure needs, whatever its value: 18446744073709551615 takes 20.
inline constexpr std::size_t number_room = 20;

inline constexpr std::array<std::uint64_t, number_room> powers_of_ten = [] {
  std::array<std::uint64_t, number_room> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

// "00" to "99": two digits for each division.
inline constexpr std::array<std::array<char, 2>, 100> digit_pairs = [] {
  std::array<std::array<char, 2>, 100> pairs{};
  for (std::size_t n = 0; n < 100; ++n) {
    pairs[n] = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
  }
  return pairs;
}();

// "100" to "999", each in four bytes: copied whole, of a size known at compile time.
inline constexpr auto three_digits = [] {
  std::array<std::array<char, 4>, 1000> digits{};
  for (std::size_t n = 100; n < 1000; ++n) {
    digits[n] = {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                 static_cast<char>('0' + n % 10), 0};
  }
  return digits;
}();

// The digits of `value`, below 10^8, as eight bytes of 0 to 9 packed into one word, the
// first digit in the lowest byte, leading zeros included: each split (by 10^4, 10^2, 10) is done
// for all parts at once with a multiply and a shift, where a loop of divisions waits for each
// one in turn. The quotients are exact for these ranges (x * 10486 >> 20 is x / 100 below
// 10^4, x * 103 >> 10 is x / 10 below 100).
constexpr std::uint64_t eight_digits(std::uint64_t value) {
  const std::uint64_t high = value / 10000;
  const std::uint64_t low = value - high * 10000;
  const std::uint64_t fours = high | (low << 32);  // two lanes of 32 bits
  const std::uint64_t hundreds = (fours * 10486 >> 20) & 0x0000007F0000007Fu;
  const std::uint64_t twos = (fours - hundreds * 100) << 16 | hundreds;  // four lanes of 16
  const std::uint64_t tens = (twos * 103 >> 10) & 0x000F000F000F000Fu;
  return (twos - tens * 10) << 8 | tens;  // eight lanes of 8
}

inline constexpr std::uint64_t ascii_zeros = 0x3030303030303030u;

// Lays the eight bytes of `word` at `at`, its lowest byte first, by shifts: the same on every
// byte order, and one store where the compiler can see that it is.
constexpr void store_eight(char* at, std::uint64_t word) {
  for (int byte = 0; byte < 8; ++byte) at[byte] = static_cast<char>(word >> (8 * byte) & 0xFF);
}

// `value` in decimal, for JSON: without padding, and at once for the small figures that most
// fields hold (a width of 1, a flag, a code size). Needs `number_room` bytes, and may write
// past the end it returns within them. std::copy_n rather than memcpy, for the compile-time
// tables; a fixed-size copy either way.
constexpr char* write_uint(char* at, std::uint64_t value) {
  if (value < 10) {
    *at = static_cast<char>('0' + value);
    return at + 1;
  }
  if (value < 100) {
    std::copy_n(digit_pairs[static_cast<std::size_t>(value)].data(), 2, at);
    return at + 2;
  }
  if (value < 1000) {
    std::copy_n(three_digits[static_cast<std::size_t>(value)].data(), 4, at);
    return at + 3;
  }
  // Offsets and sizes, of up to eight digits in most files: std::to_chars, a division at a
  // time, was a quarter of a run of bench/run's `blocks`.
  constexpr std::uint64_t hundred_million = 100000000;
  if (value < hundred_million) {
    // The length from the bit width, not from the digits: known a score of cycles sooner, so
    // that what comes next has its place while the digits are still being made.
    const auto width = static_cast<unsigned>(std::bit_width(value));
    const unsigned guess = width * 1233 >> 12;  // log10(2) in 1233 / 4096: floor(log10) or one more
    const unsigned length = guess + 1 - unsigned{value < powers_of_ten[guess]};
    store_eight(at, (eight_digits(value) | ascii_zeros) >> (8 * (8 - length)));
    return at + length;
  }
  at = write_uint(at, value / hundred_million);
  store_eight(at, eight_digits(value % hundred_million) | ascii_zeros);
  return at + 8;
}

// `value` in decimal, right-aligned with spaces in at least `width` characters, as "%5d" does;
// a width beyond 20, the length of the largest value, counts as 20. Needs `number_room` bytes:
// spaces go first over all of them, a fixed-size copy, and the digits over them from the last
// one back, two at a time.
inline char* write_number(char* at, std::uint64_t value, int width) {
  std::memcpy(at, "                    ", number_room);
  std::size_t digits = 1;
  while (digits < number_room && value >= powers_of_ten[digits]) ++digits;
  const auto field = static_cast<std::size_t>(std::clamp(width, 0, int{number_room}));
  char* const end = at + std::max(digits, field);
  char* last = end;
  for (; value >= 100; value /= 100) {
    last -= 2;
    std::memcpy(last, digit_pairs[static_cast<std::size_t>(value % 100)].data(), 2);
  }
  if (value >= 10) {
    std::memcpy(last - 2, digit_pairs[static_cast<std::size_t>(value)].data(), 2);
  } else {
    last[-1] = static_cast<char>('0' + value);
  }
  return end;
}

// "%2d" of 0 to 99, and the same with 0 left blank (the upper pair of a larger number).
inline constexpr auto padded_pairs = [] {
  std::array<std::array<char, 2>, 100> pairs = digit_pairs;
  for (std::size_t n = 0; n < 10; ++n) pairs[n][0] = ' ';
  return pairs;
}();
inline constexpr auto blank_pairs = [] {
  std::array<std::array<char, 2>, 100> pairs = padded_pairs;
  pairs[0][1] = ' ';
  return pairs;
}();

// "%5d" of a value below 100000, which always takes five characters, without a loop: each
// pair of digits comes from the table for its place (zeros, or blanks when nothing precedes).
// The figures of descriptor lines are most of a report of many small images, which a loop of
// divisions (`write_number`) made slower.
inline char* write_five(char* at, std::uint32_t value) {
  const bool over_9999 = value >= 10000;
  at[0] = over_9999 ? static_cast<char>('0' + value / 10000) : ' ';
  std::memcpy(at + 1, (over_9999 ? digit_pairs : blank_pairs)[value / 100 % 100].data(), 2);
  std::memcpy(at + 3, (value >= 100 ? digit_pairs : padded_pairs)[value % 100].data(), 2);
  return at + 5;
}

// A figure of the report's two-figure lines, in five columns at least.
inline char* write_figure(char* at, std::uint64_t value) {
  return value < 100000 ? write_five(at, static_cast<std::uint32_t>(value))
                        : write_number(at, value, 5);
}

}  // namespace quarvel
