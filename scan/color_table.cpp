#include "scan/color_table.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quarvel {

namespace {

// Every figure an item can show is one of 256 and has a fixed width, so items are assembled
// from tables made at compile time instead of being formatted one by one: a 256-entry table
// is the hot path of a report of many images.
using figure_table = std::array<std::array<char, 3>, 256>;

constexpr figure_table make_decimal_table(int scale) {
  figure_table table{};
  for (int value = 0; value < 256; ++value) {
    const int shown = value * scale / 255;  // scale 255: the value; 100: its percentage
    table[static_cast<std::size_t>(value)] = {
        shown >= 100 ? static_cast<char>('0' + shown / 100) : ' ',
        shown >= 10 ? static_cast<char>('0' + shown / 10 % 10) : ' ',
        static_cast<char>('0' + shown % 10)};
  }
  return table;
}

constexpr figure_table make_hex_table() {
  constexpr std::string_view digits = "0123456789abcdef";
  figure_table table{};
  for (std::size_t value = 0; value < 256; ++value) {
    table[value] = {value >= 16 ? digits[value >> 4] : ' ', digits[value & 0xF], ' '};
  }
  return table;
}

constexpr figure_table decimal_figures = make_decimal_table(255);
constexpr figure_table percent_figures = make_decimal_table(100);
constexpr figure_table hex_figures = make_hex_table();

// "%3d - %3d %3d %3d  " for decimal and percentage, "%3d - %2x %2x %2x   " for hexadecimal:
// the index, then each component in a field of `width` and a space, then one more space (two
// for hexadecimal).
void put_item(report& out, int index, const figure_table& figures, std::size_t width,
              std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  char item[24];
  char* at = item;
  const auto& number = decimal_figures[static_cast<std::size_t>(index)];
  at = std::copy(number.begin(), number.end(), at);
  at = std::copy_n(" - ", 3, at);
  for (const std::uint8_t component : {red, green, blue}) {
    at = std::copy_n(figures[component].begin(), width, at);
    *at++ = ' ';
  }
  *at++ = ' ';
  if (width == 2) *at++ = ' ';
  put(out, std::string_view(item, static_cast<std::size_t>(at - item)));
}

}  // namespace

void list_color_table(byte_source& in, report& out, color_opt mode, int count) {
  const figure_table* figures = &hex_figures;
  std::size_t width = 2;
  switch (mode) {
    case color_opt::decimal:
      put(out, "\nColor definitions in decimal   (index #, R, G, B)\n");
      figures = &decimal_figures;
      width = 3;
      break;
    case color_opt::percentage:
      put(out, "\nColor definitions by percentage   (index #, R, G, B)\n");
      figures = &percent_figures;
      width = 3;
      break;
    case color_opt::hexadecimal:
      put(out, "\nColor definitions in hexidecimal    (index #, R, G, B)\n");
      break;
  }
  for (int index = 0; index < count; ++index) {
    const std::uint8_t red = read_field(in);
    const std::uint8_t green = read_field(in);
    const std::uint8_t blue = read_field(in);
    put_item(out, index, *figures, width, red, green, blue);
    if (index % 4 == 3) put(out, "\n");
  }
  if (count % 4 != 0) put(out, "\n");
}

}  // namespace quarvel
