#include "json/json_text.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace quarvel {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// What a byte below 0xA0 becomes inside a string: 0 for itself, else the letter of its short
// escape, or 'u' for \u00XX.
constexpr std::array<char, 0xA0> escapes = [] {
  std::array<char, 0xA0> table{};
  for (std::size_t byte = 0; byte < 0x20; ++byte) table[byte] = 'u';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['"'] = '"';
  table['\\'] = '\\';
  table[0x7F] = 'u';
  return table;
}();

// Sixteen bytes at a time, as one vector where the target has them (GCC's and clang's vector
// extensions, which fall back to plain words elsewhere): comments are mostly plain text, and a
// byte a step took half of quarvel-json's time over a file of a million of them.
using byte_vector = unsigned char __attribute__((vector_size(16)));
using mask_vector = signed char __attribute__((vector_size(16)));  // what comparisons give

// Vectors go by reference and masks come back through a parameter: where the target has no
// vector registers (i686 without SSE) one passed or returned by value would change the ABI,
// which GCC warns of.
bool any_set(const mask_vector& mask) {
  std::uint64_t halves[2];
  std::memcpy(halves, &mask, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// The bytes of a vector that do not go into a string as it is: each comparison gives 0xFF or 0
// a byte; below 0x20, or past 0x7E, or a quote or backslash.
// As signed bytes, everything past 0x7F is below 0x20 too: one comparison for both ends, and one
// that every vector unit has (SSE2 compares bytes only as signed).
void escape_mask(const byte_vector& bytes, mask_vector& mask) {
  mask_vector values;
  std::memcpy(&values, &bytes, sizeof values);
  mask = (values < 0x20) | (values == 0x7F) | (values == '"') | (values == '\\');
}

bool needs_escape(const byte_vector& bytes) {
  mask_vector mask;
  escape_mask(bytes, mask);
  return any_set(mask);
}

// The length of the run at the start of `text` that goes into a string as it is: printable
// ASCII but '"' and '\\'.
std::size_t plain_run(std::string_view text) {
  std::size_t plain = 0;
  for (; plain + sizeof(byte_vector) <= text.size(); plain += sizeof(byte_vector)) {
    byte_vector bytes;
    std::memcpy(&bytes, text.data() + plain, sizeof bytes);
    if (needs_escape(bytes)) break;
  }
  while (plain < text.size()) {
    const auto byte = static_cast<unsigned char>(text[plain]);
    if (byte >= 0x7F || escapes[byte] != 0) break;
    ++plain;
  }
  return plain;
}

// Whether `text` starts with a vector's worth of ASCII.
bool ascii_vector(std::string_view text) {
  if (text.size() < sizeof(byte_vector)) return false;
  byte_vector bytes;
  std::memcpy(&bytes, text.data(), sizeof bytes);
  return !any_set(bytes > 0x7F);
}

void put_unicode_escape(output_buffer& out, unsigned code) {
  constexpr std::string_view hex = "0123456789abcdef";
  const char escape[] = {'\\', 'u', '0', '0', hex[code >> 4 & 0xF], hex[code & 0xF]};
  put(out, std::string_view(escape, sizeof escape));
}

}  // namespace

namespace {

// What the lead byte of a sequence of two to four bytes says of it: its length and the range of
// its second byte, which depends on the lead: that rules out overlong forms, surrogates (ED A0 to
// ED BF) and code points past U+10FFFF. False for a byte that leads no such sequence.
struct sequence_lead {
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
};

bool lead_of(unsigned char byte, sequence_lead& lead) {
  if (byte >= 0xC2 && byte <= 0xDF) {
    lead.length = 2;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    lead.length = 3;
    if (byte == 0xE0) lead.low = 0xA0;
    if (byte == 0xED) lead.high = 0x9F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    lead.length = 4;
    if (byte == 0xF0) lead.low = 0x90;
    if (byte == 0xF4) lead.high = 0x8F;
  } else {
    return false;
  }
  return true;
}

// Whether the bytes of `text` after its first, up to `count`, are those a sequence of `lead`
// may have there.
bool follows(std::string_view text, const sequence_lead& lead, std::size_t count) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  if (count > 1 && (byte(1) < lead.low || byte(1) > lead.high)) return false;
  for (std::size_t at = 2; at < count; ++at) {
    if (!is_continuation(byte(at))) return false;
  }
  return true;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text) {
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return 1;
  sequence_lead lead;
  if (!lead_of(first, lead) || text.size() < lead.length || !follows(text, lead, lead.length)) {
    return 0;
  }
  return lead.length;
}

bool is_cut_utf8_sequence(std::string_view tail) {
  sequence_lead lead;
  return !tail.empty() && lead_of(static_cast<unsigned char>(tail[0]), lead) &&
         tail.size() < lead.length && follows(tail, lead, tail.size());
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    // ASCII a word at a time.
    while (ascii_vector(text)) text.remove_prefix(sizeof(byte_vector));
    if (text.empty()) break;
    const std::size_t length = utf8_sequence_length(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

bool put_json_string(output_buffer& out, std::string_view text) {
  put(out, "\"");
  const bool valid = put_json_string_body(out, text);
  put(out, "\"");
  return valid;
}

bool put_json_string_body(output_buffer& out, std::string_view text) {
  // Plain ASCII, as most texts are, is checked and copied in one pass, a vector at a time, its
  // last vector overlapping the one before: a sub-block's 255 bytes take 16 steps and no step a
  // byte, where a run found first and then copied read every byte twice.
  constexpr std::size_t step = sizeof(byte_vector);
  if (text.size() >= step && text.size() <= out.buffer.size()) {
    char* const room = reserve(out, text.size());
    std::size_t done = 0;
    byte_vector bytes;
    // Four vectors a test: the step from a vector's mask to a branch takes longer than making it.
    for (; done + 4 * step <= text.size(); done += 4 * step) {
      const char* const from = text.data() + done;
      byte_vector a, b, c, d;  // each its own, so that they stay in registers
      std::memcpy(&a, from, step);
      std::memcpy(&b, from + step, step);
      std::memcpy(&c, from + 2 * step, step);
      std::memcpy(&d, from + 3 * step, step);
      mask_vector masks[4];
      escape_mask(a, masks[0]);
      escape_mask(b, masks[1]);
      escape_mask(c, masks[2]);
      escape_mask(d, masks[3]);
      if (any_set(masks[0] | masks[1] | masks[2] | masks[3])) break;
      std::memcpy(room + done, &a, step);
      std::memcpy(room + done + step, &b, step);
      std::memcpy(room + done + 2 * step, &c, step);
      std::memcpy(room + done + 3 * step, &d, step);
    }
    for (; done + step <= text.size(); done += step) {
      std::memcpy(&bytes, text.data() + done, step);
      if (needs_escape(bytes)) break;
      std::memcpy(room + done, &bytes, step);
    }
    if (done + step > text.size()) {
      const std::size_t last = text.size() - step;
      std::memcpy(&bytes, text.data() + last, step);
      if (!needs_escape(bytes)) {
        std::memcpy(room + last, &bytes, step);
        commit(out, room + text.size());
        return true;
      }
    }
    commit(out, room + done);
    text.remove_prefix(done);
  }
  bool valid = true;
  while (!text.empty()) {
    // The run that goes out as it is: printable ASCII but the two that need a backslash.
    const std::size_t plain = plain_run(text);
    put(out, text.substr(0, plain));
    text.remove_prefix(plain);
    if (text.empty()) break;
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte < 0x80) {
      const char escape = escapes[byte];
      if (escape == 'u') {
        put_unicode_escape(out, byte);
      } else {
        const char pair[] = {'\\', escape};
        put(out, std::string_view(pair, 2));
      }
      text.remove_prefix(1);
      continue;
    }
    const std::size_t length = utf8_sequence_length(text);
    if (length == 0) {
      put(out, "\xEF\xBF\xBD");  // U+FFFD, for this one byte
      text.remove_prefix(1);
      valid = false;
    } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
      put_unicode_escape(out, static_cast<unsigned char>(text[1]));  // a C1 control
      text.remove_prefix(2);
    } else {
      put(out, text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return valid;
}

void put_byte_array(output_buffer& out, std::string_view text) {
  put(out, "[");
  for (std::size_t at = 0; at < text.size(); ++at) {
    char* room = reserve(out, number_room + 1);
    if (at != 0) *room++ = ',';
    commit(out, write_uint(room, static_cast<unsigned char>(text[at])));
  }
  put(out, "]");
}

void put_text_member(output_buffer& out, std::string_view key, std::string_view text) {
  put(out, "\"");
  put(out, key);
  put(out, "\":");
  if (put_json_string(out, text)) return;
  put(out, ",\"");
  put(out, key);
  put(out, "_bytes\":");
  put_byte_array(out, text);
}

}  // namespace quarvel
