// The pieces of JSON text that the JSON writer lays into a report: strings, escaped and always
// valid UTF-8, and byte arrays for the texts that are not.
//
// A string is written between quotes with '"' and '\' escaped, and every control character
// (U+0000 to U+001F, U+007F and U+0080 to U+009F) as \b, \f, \n, \r, \t or \u00XX, so that a
// line of JSON Lines never breaks and no terminal takes a byte of a file name for a command.
// Bytes that are not UTF-8 (a stray continuation byte, a sequence cut short, an overlong form,
// a surrogate, past U+10FFFF) are each written as U+FFFD; the caller then adds the text's bytes
// as numbers (`put_byte_array`), so that nothing is lost and a reader can tell.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "output/decimal.h"
#include "output/output_buffer.h"

namespace quarvel {

// The length of the UTF-8 sequence that starts `text`, which is not empty: 1 to 4, or 0 when
// its first byte starts no valid sequence.
std::size_t utf8_sequence_length(std::string_view text);

// Whether `tail` is a UTF-8 sequence cut short: a lead byte and what may follow it, fewer
// bytes than the lead says, so that the bytes after them could make it a character.
bool is_cut_utf8_sequence(std::string_view tail);

bool is_valid_utf8(std::string_view text);

// `text` as a JSON string, quotes included; false when it is not valid UTF-8.
bool put_json_string(output_buffer& out, std::string_view text);

// The same without the quotes: for a text written in pieces, each cut where no character is
// split (whole_characters, json/json_meaning.h), which gives the bytes of the whole at once.
bool put_json_string_body(output_buffer& out, std::string_view text);

// `text`'s bytes as a JSON array of numbers, 0 to 255.
void put_byte_array(output_buffer& out, std::string_view text);

// `"key":` and `text` as a string, and when `text` is not UTF-8, `,"key_bytes":` and its bytes.
void put_text_member(output_buffer& out, std::string_view key, std::string_view text);

// `key` as given (with its ',', quotes and ':') and `value` in decimal, with one bounds
// check.
inline void put_number_member(output_buffer& out, std::string_view key, std::uint64_t value) {
  char* const room = reserve(out, key.size() + number_room);
  commit(out, write_uint(write_text(room, key), value));
}

// A piece of text of a few dozen bytes chosen from a table by a figure or two: laid down with
// one copy of the whole entry, of a size known at compile time, of which `size` bytes count.
// Where an object's keys stand between small figures, one piece holds them all.
template <std::size_t Room>
struct text_piece {
  std::array<char, Room> text{};
  std::uint8_t size = 0;

  constexpr void add(std::string_view piece) {
    for (const char c : piece) text[size++] = c;
  }
  constexpr void add_number(std::uint64_t value) {
    size = static_cast<std::uint8_t>(write_uint(text.data() + size, value) - text.data());
  }
};

template <std::size_t Room>
inline char* write_piece(char* at, const text_piece<Room>& piece) {
  std::memcpy(at, piece.text.data(), Room);
  return at + piece.size;
}

}  // namespace quarvel
