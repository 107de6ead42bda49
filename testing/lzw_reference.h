// GIF's LZW written plainly, for the tests and the fuzz target to hold the checker against: a
// decoder that makes every pixel, reading one bit at a time and keeping each entry's prefix and
// last index, and an encoder whose codes a test can change by hand before packing them.
// Neither shares code with the checker; both are slow and meant to be.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quarvel::reference {

enum class fault {
  code_size,
  undefined_code,
  index_past_table,
  no_color_table,
  too_many_pixels,
  too_few_pixels,
  no_end_code
};

struct decoded {
  std::vector<std::uint16_t> pixels;  // every pixel the codes make, up to the first fault's
  std::uint64_t codes = 0;
  std::uint64_t clear_codes = 0;
  bool end_code = false;
  std::uint64_t bytes_after_end = 0;
  int largest_index = -1;
  std::optional<fault> first_fault;
  std::uint64_t fault_bit = 0;  // in the data stream, from its first bit
  int fault_code = -1;
};

// Decodes `data`, the image's data bytes joined, for an image of `image_pixels` pixels and a
// colour table of `colors` entries (0: none). Stops at the first fault.
inline decoded decode(std::span<const unsigned char> data, int code_size,
                      std::uint64_t image_pixels, int colors) {
  decoded out;
  if (code_size < 0 || code_size > 11) {
    out.first_fault = fault::code_size;
    return out;
  }
  const int clear = 1 << code_size;
  const int end = clear + 1;
  std::vector<int> prefix(4096, -1);
  std::vector<int> last(4096, 0);
  for (int i = 0; i < clear; ++i) last[static_cast<std::size_t>(i)] = i;
  const std::uint64_t total_bits = std::uint64_t{data.size()} * 8;
  std::uint64_t at = 0;
  int width = code_size + 1;
  int next = clear + 2;
  int previous = -1;
  const auto string_of = [&](int code) {
    std::vector<int> string;
    for (int c = code; c != -1; c = prefix[static_cast<std::size_t>(c)]) {
      string.push_back(last[static_cast<std::size_t>(c)]);
    }
    return std::vector<int>(string.rbegin(), string.rend());
  };
  const auto stop = [&](fault kind, std::uint64_t bit, int code) {
    out.first_fault = kind;
    out.fault_bit = bit;
    out.fault_code = code;
  };
  for (;;) {
    const std::uint64_t start = at;
    if (at + static_cast<std::uint64_t>(width) > total_bits) {
      stop(out.pixels.size() < image_pixels ? fault::too_few_pixels : fault::no_end_code, start,
           -1);
      return out;
    }
    int code = 0;
    for (int bit = 0; bit < width; ++bit, ++at) {
      code |= ((data[static_cast<std::size_t>(at / 8)] >> (at % 8)) & 1) << bit;
    }
    // The image is full and the last code ended inside the last byte: the rest of that byte,
    // zero bits, is its padding, no code.
    if (out.pixels.size() >= image_pixels && start % 8 != 0 && start / 8 + 1 == data.size() &&
        (data.back() >> (start % 8)) == 0) {
      stop(fault::no_end_code, start, -1);
      return out;
    }
    ++out.codes;
    if (code == clear) {
      ++out.clear_codes;
      width = code_size + 1;
      next = clear + 2;
      previous = -1;
      continue;
    }
    if (code == end) {
      out.end_code = true;
      out.bytes_after_end = data.size() - (at - 1) / 8 - 1;
      if (out.pixels.size() < image_pixels) stop(fault::too_few_pixels, start, code);
      return out;
    }
    std::vector<int> string;
    if (previous == -1) {
      if (code > clear) {
        stop(fault::undefined_code, start, code);
        return out;
      }
      string = {code};
    } else {
      if (code < next) {
        string = string_of(code);
      } else if (code == next && next < 4096) {
        string = string_of(previous);
        string.push_back(string.front());
      } else {
        stop(fault::undefined_code, start, code);
        return out;
      }
      if (next < 4096) {
        prefix[static_cast<std::size_t>(next)] = previous;
        last[static_cast<std::size_t>(next)] = string.front();
        ++next;
      }
    }
    previous = code;
    if (next >= (1 << width) && width < 12) ++width;
    bool past_table = false;
    for (const int index : string) {
      out.pixels.push_back(static_cast<std::uint16_t>(index));
      if (index > out.largest_index) out.largest_index = index;
      if (index >= colors) past_table = true;
    }
    if (colors == 0) {
      stop(fault::no_color_table, start, code);
      return out;
    }
    if (past_table) {
      stop(fault::index_past_table, start, code);
      return out;
    }
    if (out.pixels.size() > image_pixels) {
      stop(fault::too_many_pixels, start, code);
      return out;
    }
  }
}

// What the encoder does once its table holds 4096 entries.
enum class when_full { clear, keep_going };

// The codes of `pixels` (each below 2^code_size): a clear code first, then the codes, then the
// end code, the encoder's table kept in step with a decoder's.
inline std::vector<int> encode(const std::vector<int>& pixels, int code_size,
                               when_full full = when_full::clear) {
  const int clear = 1 << code_size;
  std::vector<int> codes{clear};
  std::map<std::pair<int, int>, int> table;
  int next = clear + 2;
  int current = -1;
  for (const int pixel : pixels) {
    if (current == -1) {
      current = pixel;
      continue;
    }
    const auto found = table.find({current, pixel});
    if (found != table.end()) {
      current = found->second;
      continue;
    }
    codes.push_back(current);
    if (next < 4096) table[{current, pixel}] = next++;
    if (next == 4096 && full == when_full::clear) {
      codes.push_back(clear);
      table.clear();
      next = clear + 2;
    }
    current = pixel;
  }
  if (current != -1) codes.push_back(current);
  codes.push_back(clear + 1);
  return codes;
}

struct packed {
  std::vector<unsigned char> bytes;
  std::vector<std::uint64_t> starts;  // the bit at which each code starts
};

// Packs `codes`, least significant bit first, each in the width a decoder reads it with: that
// follows the codes, not what they mean, so a code changed by hand keeps its width.
inline packed pack(const std::vector<int>& codes, int code_size) {
  packed out;
  const int clear = 1 << code_size;
  int width = code_size + 1;
  int next = clear + 2;
  bool first = true;
  std::uint64_t at = 0;
  for (const int code : codes) {
    out.starts.push_back(at);
    for (int bit = 0; bit < width; ++bit, ++at) {
      if (at % 8 == 0) out.bytes.push_back(0);
      out.bytes.back() =
          static_cast<unsigned char>(out.bytes.back() | ((code >> bit) & 1) << (at % 8));
    }
    if (code == clear) {
      width = code_size + 1;
      next = clear + 2;
      first = true;
      continue;
    }
    if (!first && next < 4096) ++next;
    first = false;
    if (next >= (1 << width) && width < 12) ++width;
  }
  return out;
}

}  // namespace quarvel::reference
