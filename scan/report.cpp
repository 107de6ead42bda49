#include "scan/report.h"

#include <algorithm>

namespace quarvel {

namespace {

constexpr std::array<std::uint64_t, 20> powers_of_ten = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

// "00" to "99": two digits for each division.
constexpr std::array<std::array<char, 2>, 100> digit_pairs = [] {
  std::array<std::array<char, 2>, 100> pairs{};
  for (std::size_t n = 0; n < 100; ++n) {
    pairs[n] = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
  }
  return pairs;
}();

}  // namespace

void attach_file(report& out, std::FILE* file) {
  // The report is buffered here already; a second buffer in stdio would only copy it again.
  std::setvbuf(file, nullptr, _IONBF, 0);
  out.file = file;
  out.text = nullptr;
}

void attach_text(report& out, std::string& text) {
  out.file = nullptr;
  out.text = &text;
}

void drain(report& out) {
  if (out.used != 0 && !out.failed) {
    if (out.text != nullptr) {
      out.text->append(out.buffer.data(), out.used);
    } else if (out.file != nullptr) {
      out.failed = std::fwrite(out.buffer.data(), 1, out.used, out.file) != out.used;
    }
  }
  out.used = 0;
}

bool flush(report& out) {
  drain(out);
  if (out.file != nullptr && !out.failed) out.failed = std::fflush(out.file) != 0;
  return !out.failed;
}

void put_slow(report& out, std::string_view text) {
  while (!text.empty()) {
    if (out.used == out.buffer.size()) drain(out);
    const std::size_t step = std::min(text.size(), out.buffer.size() - out.used);
    std::memcpy(out.buffer.data() + out.used, text.data(), step);
    out.used += step;
    text.remove_prefix(step);
  }
}

void put_number(report& out, std::uint64_t value, int width) {
  // This is the hot path of a report of many small blocks, so the field is written in place
  // with no call on the way: spaces first, over more room than the field needs (what lies
  // past the field is free buffer, written again by later output), then the digits over them
  // from the last one back.
  constexpr int widest = 20;  // 18446744073709551615
  width = std::min(width, widest);
  if (out.buffer.size() - out.used < widest) drain(out);
  char* const first = out.buffer.data() + out.used;
  std::memcpy(first, "                    ", widest);

  int digits = 1;
  while (digits < widest && value >= powers_of_ten[static_cast<std::size_t>(digits)]) ++digits;
  const int length = std::max(digits, width);
  char* at = first + length;
  for (; value >= 100; value /= 100) {
    at -= 2;
    std::memcpy(at, digit_pairs[value % 100].data(), 2);
  }
  if (value >= 10) {
    std::memcpy(at - 2, digit_pairs[static_cast<std::size_t>(value)].data(), 2);
  } else {
    at[-1] = static_cast<char>('0' + value);
  }
  out.used += static_cast<std::size_t>(length);
}

}  // namespace quarvel
