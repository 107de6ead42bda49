#include "scan/color_table.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quarvel {

namespace {

// Every figure an item can show is one of 256 and has a fixed width, so items are assembled
// from tables made at compile time, in pieces of fixed size, instead of being formatted one by
// one: a 256-entry table is the hot path of a report of many images.
template <std::size_t size>
using figure_table = std::array<std::array<char, size>, 256>;

// "%3d " for the value itself (scale 255) or its percentage (scale 100).
constexpr figure_table<4> make_decimal_table(int scale) {
  figure_table<4> table{};
  for (int value = 0; value < 256; ++value) {
    const int shown = value * scale / 255;
    table[static_cast<std::size_t>(value)] = {
        shown >= 100 ? static_cast<char>('0' + shown / 100) : ' ',
        shown >= 10 ? static_cast<char>('0' + shown / 10 % 10) : ' ',
        static_cast<char>('0' + shown % 10), ' '};
  }
  return table;
}

// "%2x ".
constexpr figure_table<3> make_hex_table() {
  constexpr std::string_view digits = "0123456789abcdef";
  figure_table<3> table{};
  for (std::size_t value = 0; value < 256; ++value) {
    table[value] = {value >= 16 ? digits[value >> 4] : ' ', digits[value & 0xF], ' '};
  }
  return table;
}

// "%3d - ", the entry number.
constexpr figure_table<6> make_index_table() {
  const figure_table<4> numbers = make_decimal_table(255);
  figure_table<6> table{};
  for (std::size_t index = 0; index < 256; ++index) {
    const auto& n = numbers[index];
    table[index] = {n[0], n[1], n[2], ' ', '-', ' '};
  }
  return table;
}

constexpr figure_table<4> decimal_figures = make_decimal_table(255);
constexpr figure_table<4> percent_figures = make_decimal_table(100);
constexpr figure_table<3> hex_figures = make_hex_table();
constexpr figure_table<6> index_figures = make_index_table();

// "%3d - %3d %3d %3d  " for decimal and percentage, "%3d - %2x %2x %2x   " for hexadecimal:
// the entry number, each component with a space after it, then one more space (two for
// hexadecimal), so that every item of a mode has the same length.
template <std::size_t figure_size>
void list_entries(byte_source& in, report& out, const figure_table<figure_size>& figures,
                  int count) {
  constexpr std::size_t trailing_spaces = figure_size == 3 ? 2 : 1;
  constexpr std::size_t item_size = index_figures[0].size() + 3 * figure_size + trailing_spaces;
  for (int index = 0; index < count; ++index) {
    // Straight from the tables into the report: an item assembled elsewhere and then copied
    // costs twice as much, the copy waiting for the stores of the assembly.
    char* at = put_room(out, item_size);
    const auto& number = index_figures[static_cast<std::size_t>(index)];
    at = std::copy(number.begin(), number.end(), at);
    for (int component = 0; component < 3; ++component) {
      const auto& figure = figures[read_field(in)];
      at = std::copy(figure.begin(), figure.end(), at);
    }
    std::fill_n(at, trailing_spaces, ' ');
    if (index % 4 == 3) put(out, "\n");
  }
}

}  // namespace

void list_color_table(byte_source& in, report& out, color_opt mode, int count) {
  switch (mode) {
    case color_opt::decimal:
      put(out, "\nColor definitions in decimal   (index #, R, G, B)\n");
      list_entries(in, out, decimal_figures, count);
      break;
    case color_opt::percentage:
      put(out, "\nColor definitions by percentage   (index #, R, G, B)\n");
      list_entries(in, out, percent_figures, count);
      break;
    case color_opt::hexadecimal:
      put(out, "\nColor definitions in hexidecimal    (index #, R, G, B)\n");
      list_entries(in, out, hex_figures, count);
      break;
  }
  if (count % 4 != 0) put(out, "\n");
}

}  // namespace quarvel
