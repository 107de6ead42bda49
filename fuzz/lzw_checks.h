// The LZW check held to the plain reference decoder of testing/lzw_reference.h, for the fuzz
// target (and a test over the corpus): the bytes scanned as a GIF, each image's data bytes
// gathered as the checker got them, and, for the same bytes taken as a bare LZW stream
// after a few bytes of parameters, the checker fed in sub-blocks of a size the bytes choose.
// Either way the pixel count, the largest index and the first fault (its kind, code and place
// in the file) must be the reference's. Returns the breach, or nullptr.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "scan/byte_source.h"
#include "lzw/lzw_check.h"
#include "lzw/lzw_listener.h"
#include "testing/lzw_reference.h"
#include "scan/scan.h"

namespace quarvel::checks {

// What the reference finds in `data`, against the checker's `got`; `offsets` gives the file
// offset of each data byte, and `code_size_offset` that of the code size byte.
inline const char* lzw_disagreement(const lzw_info& got, std::span<const unsigned char> data,
                                    const std::vector<std::uint64_t>& offsets,
                                    std::uint64_t code_size_offset) {
  const reference::decoded want =
      reference::decode(data, got.code_size, got.image_pixels, got.colors);
  if (got.pixels != want.pixels.size()) return "the LZW check counts other pixels";
  if (got.largest_index != want.largest_index) return "the LZW check finds another largest index";
  if (got.codes != want.codes || got.clear_codes != want.clear_codes) {
    return "the LZW check counts other codes";
  }
  if (got.end_code != want.end_code || got.bytes_after_end != want.bytes_after_end) {
    return "the LZW check places the end code elsewhere";
  }
  if (!got.sound != want.first_fault.has_value()) {
    return "the LZW check and the reference disagree on whether there is a fault";
  }
  if (!want.first_fault) return nullptr;
  if (static_cast<int>(got.fault) != static_cast<int>(*want.first_fault) ||
      got.fault_code != want.fault_code) {
    return "the LZW check finds another first fault";
  }
  const auto byte = static_cast<std::size_t>(want.fault_bit / 8);
  const std::uint64_t offset = *want.first_fault == reference::fault::code_size ? code_size_offset
                               : byte < offsets.size()                          ? offsets[byte]
                               : offsets.empty() ? code_size_offset + 1
                                                 : offsets.back() + 1;
  const int bit =
      *want.first_fault == reference::fault::code_size ? 0 : static_cast<int>(want.fault_bit % 8);
  if (got.fault_offset != offset || got.fault_bit != bit) {
    return "the LZW check places the first fault elsewhere";
  }
  return nullptr;
}

// Each image's data bytes and their offsets, beside the checker's facts.
struct lzw_gathered : listener_base {
  static constexpr bool wants_image_bytes = true;
  struct gathered_image {
    std::uint64_t code_size_offset = 0;
    std::vector<unsigned char> data;
    std::vector<std::uint64_t> offsets;
    lzw_info facts;
    bool held = true;  // the code size byte is in the file
    bool checked = false;
  };
  std::vector<gathered_image> images;

  void code_size(const code_size_info& code) {
    images.emplace_back();
    images.back().code_size_offset = code.offset;
    images.back().held = code.held;
  }
  void sub_block(const sub_block_facts& block) {
    if (block.kind != block_kind::image || images.empty()) return;
    for (std::size_t i = 0; i < block.bytes.size(); ++i) {
      images.back().data.push_back(block.bytes[i]);
      images.back().offsets.push_back(block.offset + 1 + i);
    }
  }
  void lzw(const lzw_info& facts) {
    images.back().facts = facts;
    images.back().checked = true;
  }
};

inline const char* lzw_breach_in_scan(std::span<const unsigned char> bytes) {
  lzw_gathered gathered;
  lzw_checking<lzw_gathered> checking{gathered};
  byte_source in = memory_source(bytes);
  run_scan(in, checking);
  for (const lzw_gathered::gathered_image& image : gathered.images) {
    // A code size past the end of the file has no codes after it to check.
    if (!image.held) {
      if (image.checked) return "LZW facts of a code size past the end of the file";
      continue;
    }
    if (!image.checked) return "an image's code size came without its LZW facts";
    if (const char* breach =
            lzw_disagreement(image.facts, image.data, image.offsets, image.code_size_offset)) {
      return breach;
    }
  }
  return nullptr;
}

// Bytes 0-5: code size (0 to 12), width and height (a byte each), colours (0 to 256, from two
// bits and a byte), the size of the sub-blocks fed (1 to 255); the rest is the stream.
inline const char* lzw_breach_in_stream(std::span<const unsigned char> bytes) {
  if (bytes.size() < 5) return nullptr;
  const int code_size = bytes[0] % 13;
  const auto width = static_cast<std::uint16_t>(bytes[1]);
  const auto height = static_cast<std::uint16_t>(bytes[2]);
  const int colors = bytes[3] % 2 == 0 ? 1 << (code_size > 8 ? 8 : code_size) : bytes[3] / 2;
  const std::size_t block = 1 + bytes[4] % 255;
  const std::span<const unsigned char> data = bytes.subspan(5);
  static const auto checker = std::make_unique<lzw_checker>();
  checker->start({0, code_size, width, height, colors});
  std::vector<std::uint64_t> offsets;
  std::uint64_t offset = 1;  // a length byte before each piece, as in a chain
  for (std::size_t at = 0; at < data.size(); at += block) {
    const std::size_t size = std::min(block, data.size() - at);
    for (std::size_t i = 0; i < size; ++i) offsets.push_back(offset + 1 + i);
    checker->feed(offset + 1, data.subspan(at, size));
    offset += 1 + size;
  }
  return lzw_disagreement(checker->finish(), data, offsets, 0);
}

}  // namespace quarvel::checks
