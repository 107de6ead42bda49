// A small, strict JSON parser for the tests and the fuzz target: it accepts exactly RFC 8259's
// grammar (no trailing commas, no comments, no raw control characters in strings, no lone
// surrogates, nothing but white space after the value) and only valid UTF-8, and keeps every
// non-negative integer exactly, to 2^64 - 1. It shares no code with the writer, so that it
// judges the writer's output rather than agreeing with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::testing {

// Turns JSON text into a tree of json_value by recursive descent over one cursor, at_. The step
// for a string, number, array or object starts on its first byte and, on success, leaves the
// cursor just past its last one. On failure, false travels up through the callers, with the first
// reason kept in error_ and the cursor left where reading stopped; parse_document joins the two
// into one message. Neither is reset, so one json_parser serves one parse, and parse_json makes a
// new one for each text.
struct json_value {
  enum class kind { null, boolean, number, string, array, object };
  kind type = kind::null;
  bool truth = false;
  // A number that is a non-negative integer of at most 2^64 - 1 is `exact`, its value in
  // `integer`; any other number (a sign, a fraction, an exponent, too large) is not.
  bool exact = false;
  // Means something only while exact is true: it stays 0 for other numbers, and 0 is also a real
  // value, so test exact first.
  std::uint64_t integer = 0;
  // A string's bytes after its escapes are decoded, or a number's own spelling.
  std::string text;
  std::vector<json_value> items;
  // An object's members, in order: each key and its value.
  std::vector<std::string> keys;
  // Runs parallel to keys: values[i] belongs to keys[i], so the two must grow together.
  std::vector<json_value> values;

  // The member `key` of an object, or null.
  const json_value* find(std::string_view key) const {
    // A value that is no object has no keys and gives null. The pointer returned points into
    // values and lasts only as long as that vector is unchanged.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return &values[i];
    }
    return nullptr;
  }
};

class json_parser {
 public:
  // Keeps a view, not a copy, so the text must outlive the parser.
  explicit json_parser(std::string_view text) : text_(text) {}

  // The value of the whole text, or none with the reason and place in `error`.
  std::optional<json_value> parse_document(std::string& error) {
    json_value value;
    if (parse_value(value, 0)) {
      skip_space();
      if (at_ == text_.size()) return value;
      fail("text after the value");
    }
    // The place is the cursor's, which may lie one past the byte refused: "[1 2]" reports byte 4,
    // as parse_array has already stepped over the 2 at byte 3.
    error = error_ + " at byte " + std::to_string(at_);
    return std::nullopt;
  }

 private:
  bool fail(const char* why) {
    // Only the first reason is kept, being the one nearest the cause.
    if (error_.empty()) error_ = why;
    return false;
  }

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                  text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool literal(std::string_view word) {
    // substr shortens at the end of the text, so a cut word compares unequal. What follows the
    // word is left to the caller: "nullx" passes here and fails on the x.
    if (text_.substr(at_, word.size()) != word) return fail("a misspelt literal");
    at_ += word.size();
    return true;
  }

  bool parse_value(json_value& value, int depth) {
    // Bounds the recursion, and so the stack. The outermost value has depth 0, so 65 arrays may
    // nest if the innermost is empty; a value inside that one has depth 65 and is refused.
    if (depth > 64) return fail("nested too deep");
    skip_space();
    if (at_ == text_.size()) return fail("the end where a value was due");
    switch (text_[at_]) {
      case 'n':
        value.type = json_value::kind::null;
        return literal("null");
      case 't':
        value.type = json_value::kind::boolean;
        value.truth = true;
        return literal("true");
      case 'f':
        value.type = json_value::kind::boolean;
        return literal("false");
      case '"':
        value.type = json_value::kind::string;
        return parse_string(value.text);
      case '[':
        value.type = json_value::kind::array;
        return parse_array(value, depth);
      case '{':
        value.type = json_value::kind::object;
        return parse_object(value, depth);
      default:
        // Any other byte lands here too; parse_number refuses it for want of a digit.
        value.type = json_value::kind::number;
        return parse_number(value);
    }
  }

  bool parse_array(json_value& value, int depth) {
    ++at_;
    skip_space();
    // The one place an empty array is accepted. After a comma the loop demands a value, so "[1,]"
    // fails on the ']'.
    if (at_ < text_.size() && text_[at_] == ']') return ++at_, true;
    for (;;) {
      value.items.emplace_back();
      if (!parse_value(value.items.back(), depth + 1)) return false;
      skip_space();
      if (at_ == text_.size()) return fail("an array without its ']'");
      const char c = text_[at_++];
      if (c == ']') return true;
      if (c != ',') return fail("an array item without ',' after it");
    }
  }

  bool parse_object(json_value& value, int depth) {
    ++at_;
    skip_space();
    if (at_ < text_.size() && text_[at_] == '}') return ++at_, true;
    for (;;) {
      skip_space();
      std::string key;
      if (at_ == text_.size() || text_[at_] != '"') return fail("a member without a string key");
      if (!parse_string(key)) return false;
      if (value.find(key) != nullptr) return fail("a key twice in one object");
      skip_space();
      if (at_ == text_.size() || text_[at_++] != ':') return fail("a key without ':'");
      // Parsed apart and stored only when whole, which keeps keys and values the same length even
      // on failure.
      json_value member;
      if (!parse_value(member, depth + 1)) return false;
      value.keys.push_back(std::move(key));
      value.values.push_back(std::move(member));
      skip_space();
      if (at_ == text_.size()) return fail("an object without its '}'");
      const char c = text_[at_++];
      if (c == '}') return true;
      if (c != ',') return fail("a member without ',' after it");
    }
  }

  bool digits(std::size_t& count) {
    count = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_, ++count;
    return count != 0;
  }

  bool parse_number(json_value& value) {
    const std::size_t start = at_;
    bool negative = false;
    if (text_[at_] == '-') negative = true, ++at_;
    std::size_t count = 0;
    const std::size_t integer_start = at_;
    if (!digits(count)) return fail("not a value");
    // Looks at the integer part alone: "0" and "0.5" have a count of 1 and pass, "01" and "-01"
    // have 2 and fail.
    if (count > 1 && text_[integer_start] == '0') return fail("a number with a leading zero");
    bool plain = !negative;
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!digits(count)) return fail("a fraction without digits");
      plain = false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits(count)) return fail("an exponent without digits");
      plain = false;
    }
    value.text = std::string(text_.substr(start, at_ - start));  // as written: 0.765625
    if (!plain) return true;
    std::uint64_t result = 0;
    for (std::size_t i = start; i < at_; ++i) {
      const auto digit = static_cast<std::uint64_t>(text_[i] - '0');
      // Tests before multiplying, so result cannot wrap. With result at 1844674407370955161, a
      // last digit of 5 just fits, giving 2^64 - 1, while a 6 lowers the limit by one and ends the
      // loop.
      if (result > (UINT64_MAX - digit) / 10) return true;  // a number, but not exact
      result = result * 10 + digit;
    }
    value.exact = true;
    value.integer = result;
    return true;
  }

  bool hex4(unsigned& code) {
    // The cursor never passes the end of the text, so this subtraction cannot wrap.
    if (text_.size() - at_ < 4) return fail("a \\u escape cut short");
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      unsigned digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return fail("a \\u escape with a non-hex digit");
      }
      code = code << 4 | digit;
    }
    return true;
  }

  // Expects a code that is no surrogate, which parse_string sees to. U+00E9 takes two bytes: 0xC0
  // | 3 is C3, and 0x80 | 0x29 is A9.
  static void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // One code point of raw UTF-8 at `at_`, decoded and checked: no overlong form, no
  // surrogate, nothing past U+10FFFF.
  bool utf8_code_point(std::string& out) {
    const auto lead = static_cast<unsigned char>(text_[at_]);
    std::size_t length = 0;
    unsigned code = 0;
    if (lead >= 0xF0) {
      length = 4, code = lead & 0x07u;
    } else if (lead >= 0xE0) {
      length = 3, code = lead & 0x0Fu;
    } else if (lead >= 0xC0) {
      length = 2, code = lead & 0x1Fu;
    } else {
      return fail("a stray UTF-8 continuation byte");
    }
    // The length must be checked before the loop reads ahead. Leads past F4 are refused here
    // because the mask 0x07 would drop bits of F8 and above.
    if (lead > 0xF4 || text_.size() - at_ < length) return fail("invalid UTF-8");
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text_[at_ + i]);
      if ((next & 0xC0) != 0x80) return fail("invalid UTF-8");
      code = code << 6 | (next & 0x3Fu);
    }
    // The smallest code that needs each length, indexed by length. C0 80 decodes to 0, below 0x80,
    // and is refused as overlong.
    constexpr unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return fail("invalid UTF-8");
    }
    out.append(text_.substr(at_, length));
    at_ += length;
    return true;
  }

  bool parse_string(std::string& out) {
    ++at_;
    for (;;) {
      if (at_ == text_.size()) return fail("a string without its closing quote");
      // Unsigned, because where char is signed a byte of 0x80 or more would be negative and pass
      // for a control character.
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') return ++at_, true;
      if (c < 0x20) return fail("a raw control character in a string");
      if (c >= 0x80) {
        if (!utf8_code_point(out)) return false;
        continue;
      }
      ++at_;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at_ == text_.size()) return fail("an escape cut short");
      const char escape = text_[at_++];
      switch (escape) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = 0;
          if (!hex4(code)) return false;
          if (code >= 0xDC00 && code <= 0xDFFF) return fail("a lone low surrogate");
          if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            if (text_.substr(at_, 2) != "\\u") return fail("a lone high surrogate");
            at_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("a lone high surrogate");
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, code);
          break;
        }
        default:
          return fail("an unknown escape");
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

inline std::optional<json_value> parse_json(std::string_view text, std::string& error) {
  return json_parser(text).parse_document(error);
}

}  // namespace quarvel::testing
