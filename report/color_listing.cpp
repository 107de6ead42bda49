#include "report/color_listing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace quarvel {

namespace {

// Every figure an entry can show is one of 256 and has a fixed width, so a table is listed
// from text made at compile time: its fixed part (entry numbers, separators, spaces, line
// breaks) laid down in one copy, then each component's figure written into its place as one
// four-byte store. A 256-entry local table is the hot path of a report of many images, and
// entries assembled piece by piece cost more than the writing of the whole report
// (bench/run's `tables` shows it).

// A component's figure and what follows it in the entry: "%3d " for the value itself (scale
// 255) or its percentage (scale 100); "%2x " for hexadecimal and one more space, which is the
// first of the next figure (written over next) or of the spaces that end the entry.
using figure_table = std::array<std::array<char, 4>, 256>;

constexpr figure_table make_decimal_table(int scale) {
  figure_table table{};
  for (int value = 0; value < 256; ++value) {
    const int shown = value * scale / 255;
    table[static_cast<std::size_t>(value)] = {
        shown >= 100 ? static_cast<char>('0' + shown / 100) : ' ',
        shown >= 10 ? static_cast<char>('0' + shown / 10 % 10) : ' ',
        static_cast<char>('0' + shown % 10), ' '};
  }
  return table;
}

constexpr figure_table make_hex_table() {
  constexpr std::string_view digits = "0123456789abcdef";
  figure_table table{};
  for (std::size_t value = 0; value < 256; ++value) {
    table[value] = {value >= 16 ? digits[value >> 4] : ' ', digits[value & 0xF], ' ', ' '};
  }
  return table;
}

constexpr figure_table decimal_figures = make_decimal_table(255);
constexpr figure_table percent_figures = make_decimal_table(100);
constexpr figure_table hex_figures = make_hex_table();

constexpr int largest_table = largest_color_table;
constexpr std::size_t entries_per_line = 4;
constexpr std::size_t number_size = 6;  // "%3d - ", the entry number

// The text of a full table in a notation whose figures take `figure_size` characters:
// "%3d - %3d %3d %3d  " per entry in decimal and percentage, "%3d - %2x %2x %2x   " in
// hexadecimal (so every entry of a notation has the same length), four to a line, the figures
// left blank.
template <std::size_t figure_size>
struct table_text {
  static constexpr std::size_t trailing_spaces = figure_size == 3 ? 2 : 1;
  static constexpr std::size_t entry_size = number_size + 3 * figure_size + trailing_spaces;

  // Where entry `index` starts: the entries before it and a line break per line before it.
  static constexpr std::size_t entry_offset(std::size_t index) {
    return index * entry_size + index / entries_per_line;
  }

  std::array<char, entry_offset(largest_table)> text{};

  constexpr table_text() {
    for (char& c : text) c = ' ';
    for (std::size_t index = 0; index < largest_table; ++index) {
      char* const entry = text.data() + entry_offset(index);
      const auto& number = decimal_figures[index];
      entry[0] = number[0];
      entry[1] = number[1];
      entry[2] = number[2];
      entry[4] = '-';
      if (index % entries_per_line == entries_per_line - 1) entry[entry_size] = '\n';
    }
  }
};

constexpr table_text<3> hex_text;
constexpr table_text<4> decimal_text;

// Writes the lines of the `count` entries, the last one closed even when it is short.
template <std::size_t figure_size>
void list_entries(output_buffer& out, const table_text<figure_size>& layout,
                  const figure_table& figures, const unsigned char* component, int count) {
  const auto entries = static_cast<std::size_t>(count);
  const std::size_t size = layout.entry_offset(entries);
  const bool short_line = entries % entries_per_line != 0;
  char* const room = put_room(out, size + (short_line ? 1 : 0));
  std::memcpy(room, layout.text.data(), size);
  if (short_line) room[size] = '\n';
  for (std::size_t index = 0; index < entries; ++index) {
    char* at = room + layout.entry_offset(index) + number_size;
    for (int c = 0; c < 3; ++c, ++component, at += figure_size) {
      std::memcpy(at, figures[*component].data(), 4);
    }
  }
}

}  // namespace

void list_color_table(output_buffer& out, color_opt mode, const unsigned char* entries, int count) {
  switch (mode) {
    case color_opt::decimal:
      put(out, "\nColor definitions in decimal   (index #, R, G, B)\n");
      list_entries(out, decimal_text, decimal_figures, entries, count);
      break;
    case color_opt::percentage:
      put(out, "\nColor definitions by percentage   (index #, R, G, B)\n");
      list_entries(out, decimal_text, percent_figures, entries, count);
      break;
    case color_opt::hexadecimal:
      put(out, "\nColor definitions in hexidecimal    (index #, R, G, B)\n");
      list_entries(out, hex_text, hex_figures, entries, count);
      break;
  }
}

}  // namespace quarvel
