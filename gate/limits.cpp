/*
 * Turns NAME=VALUE text and JSON policies into members of a limits object. Both routes find a name
 * with limit_index, reach its member through limit_at, check the number in parse_value and hand
 * the words of a requirement to add_requirement, so they accept the same names and the same range.
 * A requirement list and a whole policy are read into a copy, which replaces the caller's set only
 * once everything in it has passed. The JSON reader moves one cursor forward through the text and
 * stops at the first fault, leaving that single reason in the error string.
 */
#include "gate/limits.h"

#include <charconv>

namespace quarvel {

namespace {

// Has to agree with the bounds parse_value enforces: 0 and no_limit are both refused, which leaves
// 1 to 2^64 - 2.
constexpr std::string_view range_words = "a whole number from 1 to 18446744073709551614";
constexpr std::string_view require_words = "complete, verified or opens";

// "require" is put last by hand because it is not in limit_names: it sets flags rather than a
// number, and both parsers branch on it before any lookup.
std::string known_names() {
  std::string names;
  for (const std::string_view name : limit_names) {
    names += name;
    names += ", ";
  }
  return names + "require";
}

// The index of `name` in limit_names, or limit_count.
std::size_t limit_index(std::string_view name) {
  std::size_t index = 0;
  while (index < limit_count && limit_names[index] != name) ++index;
  // An unknown name runs off the end and gives limit_count. Callers must test for that before
  // calling limit_at, which indexes its array unchecked.
  return index;
}

bool parse_value(std::string_view text, std::uint64_t& value) {
  // from_chars takes no sign, but "+5" or " 5" should not pass as 5 either.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  std::uint64_t read = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), read);
  // from_chars stops at the first character that is no digit, so "1k" reads 1 and is caught by the
  // pointer falling short of the end. 2^64 and above set the error code instead.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  if (read == 0 || read == no_limit) return false;
  // Written only after every check, because parse_limit passes the limit's own member here: a
  // refused "frames=0" must leave the earlier value standing.
  value = read;
  return true;
}

// Only ever turns a flag on, so requirements accumulate over repeated calls. The match is exact,
// and a word that is not known changes nothing.
bool add_requirement(std::string_view name, limits& set) {
  if (name == "complete") {
    set.require_complete = true;
  } else if (name == "verified") {
    set.require_verified = true;
  } else if (name == "opens") {
    set.require_opens = true;
  } else {
    return false;
  }
  return true;
}

// A policy's JSON, read by hand: an object of names, each a number or, for `require`, a
// string or an array of them. Where it is not valid JSON the reason names the line and column.
class policy_reader {
 public:
  // Keeps views and references, not copies, so the text, the file name, the set and the error
  // string must all outlive the reader. Members are written into the set as they are read; keeping
  // a refused policy out of the caller's limits is left to parse_policy.
  policy_reader(std::string_view text, std::string_view file, limits& set, std::string& error)
      : text_(text), file_(file), set_(set), error_(error) {}

  bool read() {
    space();
    if (!take('{')) return fail("expected '{' to start the policy");
    space();
    if (take('}')) return end();
    for (;;) {
      space();
      std::string name;
      // After a comma the loop comes back here, so a trailing comma as in {"frames": 3,} is
      // refused at the '}' with "expected a string".
      if (!string(name)) return false;
      space();
      if (!take(':')) return fail("expected ':' after a name");
      space();
      if (!member(name)) return false;
      space();
      if (take('}')) return end();
      if (!take(',')) return fail("expected ',' or '}'");
    }
  }

 private:
  bool end() {
    space();
    // fail returns false, so the whole expression is false whenever anything but white space
    // follows the closing brace.
    return at_ == text_.size() || fail("expected the end of the policy after its '}'");
  }

  bool member(const std::string& name) {
    if (name == "require") return requirements();
    const std::size_t index = limit_index(name);
    // An unknown name is refused before its value is looked at, so the reason is about the name
    // even when the value is malformed too.
    if (index == limit_count) return misfit("unknown limit '" + name + "' (" + known_names() + ")");
    const std::size_t start = at_;
    bool whole = false;
    if (!number(whole)) return false;
    std::uint64_t value = 0;
    // The number is scanned first for JSON's grammar and then parsed again from the same
    // characters. 1e0 passes the scan but is not whole; 99999999999999999999 is whole but
    // overflows in parse_value. Both are quoted back as written.
    if (!whole || !parse_value(text_.substr(start, at_ - start), value)) {
      return misfit("invalid limit '" + name + "': " + std::string(text_.substr(start, at_ - start)) +
                    " (" + std::string(range_words) + ")");
    }
    limit_at(set_, index) = value;
    return true;
  }

  bool requirements() {
    if (peek() == '"') return requirement();
    if (!take('[')) return misfit("invalid limit 'require': not a string or an array of them");
    space();
    if (take(']')) return true;
    for (;;) {
      space();
      if (!requirement()) return false;
      space();
      if (take(']')) return true;
      if (!take(',')) return fail("expected ',' or ']'");
    }
  }

  bool requirement() {
    std::string name;
    if (!string(name)) return false;
    if (!add_requirement(name, set_)) {
      return misfit("invalid requirement '" + name + "' (" + std::string(require_words) + ")");
    }
    return true;
  }

  // A JSON number; `whole` when it has neither sign, fraction nor exponent.
  bool number(bool& whole) {
    whole = true;
    if (take('-')) whole = false;
    if (!digit(peek())) return fail("expected a number");
    // JSON allows a 0 only on its own or before a fraction or exponent, so a digit right after it
    // is an error: 03 fails at the 3.
    if (take('0')) {
      if (digit(peek())) return fail("a number with a leading zero");
    } else {
      while (digit(peek())) ++at_;
    }
    if (take('.')) {
      whole = false;
      if (!digit(peek())) return fail("expected a digit after '.'");
      while (digit(peek())) ++at_;
    }
    if (peek() == 'e' || peek() == 'E') {
      whole = false;
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!digit(peek())) return fail("expected a digit in the exponent");
      while (digit(peek())) ++at_;
    }
    return true;
  }

  // A JSON string into `value`; escapes of what no name holds come out as '?'.
  bool string(std::string& value) {
    if (!take('"')) return fail("expected a string");
    for (;;) {
      if (at_ == text_.size()) return fail("the string does not end");
      // Characters are appended to what the caller passes in, so the string must start out empty.
      const char c = text_[at_];
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
      ++at_;
      if (c == '"') return true;
      if (c != '\\') {
        value += c;
        continue;
      }
      const char escape = peek();
      if (escape == 'u') {
        ++at_;
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
          const char h = peek();
          const bool hex = digit(h) || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
          if (!hex) return fail("expected four hexadecimal digits after '\\u'");
          code = code * 16 + static_cast<unsigned>(digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
          ++at_;
        }
        value += code < 0x80 ? static_cast<char>(code) : '?';
        continue;
      }
      const std::string_view escapes = "\"\\/bfnrt";
      const std::string_view means = "\"\\/\b\f\n\r\t";
      // The two strings run in parallel: 'n' is at index 5 of the first, and the newline it stands
      // for is at index 5 of the second.
      const std::size_t which = escapes.find(escape);
      if (escape == '\0' || which == std::string_view::npos) return fail("an invalid escape");
      value += means[which];
      ++at_;
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }
  // The end of the text reads as '\0', which is no digit and no JSON punctuation, so the scanning
  // loops stop there without a bounds check of their own.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool take(char c) {
    if (peek() != c || at_ == text_.size()) return false;
    ++at_;
    return true;
  }
  void space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // Not valid JSON: where, by line and column (from 1, in bytes).
  bool fail(std::string_view what) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < at_; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    error_ = std::string(file_) + ":" + std::to_string(line) + ":" +
             std::to_string(at_ - line_start + 1) + ": " + std::string(what);
    return false;
  }

  // Valid JSON, but no policy.
  bool misfit(const std::string& what) {
    error_ = std::string(file_) + ": " + what;
    return false;
  }

  std::string_view text_;
  std::string_view file_;
  limits& set_;
  std::string& error_;
  std::size_t at_ = 0;
};

}  // namespace

std::uint64_t& limit_at(limits& set, std::size_t index) {
  // The order must match limit_names, since the same index is used for both. The assertion below
  // catches a missing member but not two that are swapped.
  std::uint64_t* const members[] = {&set.bytes,        &set.width,        &set.height,
                                    &set.canvas_pixels, &set.frames,      &set.frame_pixels,
                                    &set.total_pixels, &set.area_sum,     &set.duration_ms};
  static_assert(std::size(members) == limit_count);
  return *members[index];
}

std::uint64_t limit_at(const limits& set, std::size_t index) {
  // The cast only lets the const overload share the table above; the member is read and returned
  // by value, never written through.
  return limit_at(const_cast<limits&>(set), index);
}

bool any_limit(const limits& set) {
  for (std::size_t index = 0; index < limit_count; ++index) {
    if (limit_at(set, index) != no_limit) return true;
  }
  return set.require_complete || set.require_verified || set.require_opens;
}

bool parse_limit(std::string_view text, limits& set, std::string& error) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    error = "invalid limit: '" + std::string(text) + "' (NAME=VALUE)";
    return false;
  }
  const std::string_view name = text.substr(0, equals);
  const std::string_view value = text.substr(equals + 1);
  if (name == "require") {
    // Checked whole before any is set: a run refused stays as it was.
    limits chosen = set;
    std::size_t from = 0;
    for (;;) {
      const std::size_t comma = value.find(',', from);
      // With no comma left, comma is npos and the length is huge, which substr cuts to the rest of
      // the text. After a trailing comma, from equals the size and the piece is empty, so "opens,"
      // is refused.
      const std::string_view one = value.substr(from, comma - std::min(comma, from));
      if (!add_requirement(one, chosen)) {
        error = "invalid requirement: '" + std::string(one) + "' (" + std::string(require_words) + ")";
        return false;
      }
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    set = chosen;
    return true;
  }
  const std::size_t index = limit_index(name);
  if (index == limit_count) {
    error = "unknown limit: '" + std::string(name) + "' (" + known_names() + ")";
    return false;
  }
  if (!parse_value(value, limit_at(set, index))) {
    error = "invalid limit: '" + std::string(text) + "' (" + std::string(range_words) + ")";
    return false;
  }
  return true;
}

bool parse_policy(std::string_view text, std::string_view file_name, limits& set,
                  std::string& error) {
  // Starts from the limits already set, so a policy overrides only the members it names and leaves
  // the others as they were.
  limits chosen = set;
  if (!policy_reader(text, file_name, chosen, error).read()) return false;
  set = chosen;
  return true;
}

}  // namespace quarvel
