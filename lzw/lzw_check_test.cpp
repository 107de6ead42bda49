#include "lzw/lzw_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "testing/lzw_reference.h"

namespace quarvel {
namespace {

using reference::encode;
using reference::pack;
using reference::when_full;

// Where the test's images lie: the code size byte at 100, then the data in sub-blocks, each
// after its length byte.
constexpr std::uint64_t code_size_offset = 100;

struct layout {
  std::vector<std::uint64_t> offsets;  // of each data byte in the file
};

struct image_case {
  std::vector<unsigned char> data;
  int code_size = 8;
  std::uint16_t width = 1;
  std::uint16_t height = 1;
  int colors = 256;
};

// One checker for all the tests, off the stack.
lzw_checker& checker() {
  static const auto one = std::make_unique<lzw_checker>();
  return *one;
}

// Feeds `image.data` in sub-blocks of `block` bytes (the last one shorter) and the figures.
lzw_info check(const image_case& image, std::size_t block = 255, layout* where = nullptr) {
  lzw_checker& lzw = checker();
  lzw.start({code_size_offset, image.code_size, image.width, image.height, image.colors});
  std::uint64_t offset = code_size_offset + 1;
  for (std::size_t at = 0; at < image.data.size(); at += block) {
    const std::size_t size = std::min(block, image.data.size() - at);
    if (where != nullptr) {
      for (std::size_t i = 0; i < size; ++i) where->offsets.push_back(offset + 1 + i);
    }
    lzw.feed(offset + 1, std::span(image.data).subspan(at, size));
    offset += 1 + size;
  }
  return lzw.finish();
}

std::string kind_name(lzw_fault_type kind) {
  switch (kind) {
    case lzw_fault_type::code_size: return "code_size";
    case lzw_fault_type::undefined_code: return "undefined_code";
    case lzw_fault_type::index_past_table: return "index_past_table";
    case lzw_fault_type::no_color_table: return "no_color_table";
    case lzw_fault_type::too_many_pixels: return "too_many_pixels";
    case lzw_fault_type::too_few_pixels: return "too_few_pixels";
    case lzw_fault_type::no_end_code: return "no_end_code";
  }
  return "?";
}

std::string kind_name(reference::fault kind) {
  return kind_name(static_cast<lzw_fault_type>(static_cast<int>(kind)));
}

// The checker's figures against the reference decoder's on the same bytes, fed in sub-blocks
// of `block` bytes: every figure, and the fault's place in the file.
void expect_as_reference(const image_case& image, std::size_t block) {
  layout where;
  const lzw_info got = check(image, block, &where);
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  const reference::decoded want =
      reference::decode(image.data, image.code_size, pixels, image.colors);
  SCOPED_TRACE(::testing::Message() << "sub-blocks of " << block);
  EXPECT_EQ(got.image_pixels, pixels);
  EXPECT_EQ(got.code_size, image.code_size);
  EXPECT_EQ(got.pixels, want.pixels.size());
  EXPECT_EQ(got.codes, want.codes);
  EXPECT_EQ(got.clear_codes, want.clear_codes);
  EXPECT_EQ(got.end_code, want.end_code);
  EXPECT_EQ(got.bytes_after_end, want.bytes_after_end);
  EXPECT_EQ(got.largest_index, want.largest_index);
  ASSERT_EQ(!got.sound, want.first_fault.has_value());
  if (!want.first_fault) return;
  EXPECT_EQ(kind_name(got.fault), kind_name(*want.first_fault));
  EXPECT_EQ(got.fault_code, want.fault_code);
  if (*want.first_fault == reference::fault::code_size) {
    EXPECT_EQ(got.fault_offset, code_size_offset);
    return;
  }
  const auto byte = static_cast<std::size_t>(want.fault_bit / 8);
  const std::uint64_t offset = byte < where.offsets.size() ? where.offsets[byte]
                               : where.offsets.empty()     ? code_size_offset + 1
                                                           : where.offsets.back() + 1;
  EXPECT_EQ(got.fault_offset, offset);
  EXPECT_EQ(got.fault_bit, static_cast<int>(want.fault_bit % 8));
}

// Pictures to encode: a smooth gradient, a few flat areas, noise.
std::vector<int> gradient(int width, int height, int colors) {
  std::vector<int> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels.push_back((x + y) * colors / (width + height));
  }
  return pixels;
}

std::vector<int> noise(int count, int colors, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<int> pixels;
  for (int i = 0; i < count; ++i) pixels.push_back(static_cast<int>(random() % unsigned(colors)));
  return pixels;
}

image_case encoded(const std::vector<int>& pixels, int code_size, int width, int colors,
                   when_full full = when_full::clear) {
  image_case image;
  image.data = pack(encode(pixels, code_size, full), code_size).bytes;
  image.code_size = code_size;
  image.width = static_cast<std::uint16_t>(width);
  image.height = static_cast<std::uint16_t>(pixels.size() / static_cast<std::size_t>(width));
  image.colors = colors;
  return image;
}

TEST(LzwCheck, SoundImagesAtEveryCodeSize) {
  for (int code_size = 0; code_size <= 11; ++code_size) {
    SCOPED_TRACE(::testing::Message() << "code size " << code_size);
    // Indices up to the table's size, which is at most 256; code sizes past 8 are decodable
    // but their higher indices would be past any table.
    const int colors = std::min(1 << code_size, 256);
    for (const auto& pixels : {gradient(64, 48, colors), noise(64 * 48, colors, 7u)}) {
      const image_case image = encoded(pixels, code_size, 64, colors);
      const lzw_info facts = check(image);
      EXPECT_TRUE(facts.sound) << kind_name(facts.fault);
      EXPECT_EQ(facts.pixels, pixels.size());
      EXPECT_EQ(facts.image_pixels, pixels.size());
      EXPECT_TRUE(facts.end_code);
      EXPECT_EQ(facts.bytes_after_end, 0u);
      EXPECT_EQ(facts.codes, encode(pixels, code_size).size());
      EXPECT_EQ(facts.largest_index, *std::max_element(pixels.begin(), pixels.end()));
      for (const std::size_t block : {255u, 7u, 1u}) expect_as_reference(image, block);
    }
  }
}

// The codes of each case packed as a decoder reads them, for a 2-bit code size: 4 is clear,
// 5 end, 6 the first entry; the first width is 3 bits, 4 once the code that makes entry 7 is
// read.
TEST(LzwCheck, EachFaultAtItsCode) {
  struct fault_case {
    const char* name;
    std::vector<int> codes;
    int width;  // the image is width x 1
    int colors;
    int code_size;
    std::optional<lzw_fault_type> kind;
    int at;  // the code of the fault, by its place among the codes; -1: the end of the data
    std::uint64_t pixels;
    int largest;
  };
  const std::vector<fault_case> cases = {
      {"sound: 0, 1, then entry 6 = 0 1", {4, 0, 1, 6, 5}, 4, 4, 2, {}, 0, 4, 1},
      {"sound without a clear first", {0, 1, 6, 5}, 4, 4, 2, {}, 0, 4, 1},
      {"the entry about to be made (0 0)", {4, 0, 6, 5}, 3, 4, 2, {}, 0, 3, 0},
      {"a clear in the middle", {4, 3, 4, 2, 5}, 2, 4, 2, {}, 0, 2, 3},
      {"no pixels in a 0-pixel image", {4, 5}, 0, 4, 2, {}, 0, 0, -1},
      {"a code past the next entry", {4, 0, 7, 5}, 4, 4, 2, lzw_fault_type::undefined_code, 2, 1,
       0},
      {"an entry right after a clear", {4, 0, 1, 4, 6, 5}, 4, 4, 2,
       lzw_fault_type::undefined_code, 4, 2, 1},
      {"an entry first of all", {6, 5}, 4, 4, 2, lzw_fault_type::undefined_code, 0, 0, -1},
      {"an index past a table of 2", {4, 0, 3, 5}, 2, 2, 2, lzw_fault_type::index_past_table, 2,
       2, 3},
      {"no colour table", {4, 0, 5}, 1, 0, 2, lzw_fault_type::no_color_table, 1, 1, 0},
      {"too many pixels", {4, 0, 1, 6, 5}, 3, 4, 2, lzw_fault_type::too_many_pixels, 3, 4, 1},
      {"too many in a 0-pixel image", {4, 2, 5}, 0, 4, 2, lzw_fault_type::too_many_pixels, 1, 1,
       2},
      {"too few at the end code", {4, 0, 1, 6, 5}, 5, 4, 2, lzw_fault_type::too_few_pixels, 4, 4,
       1},
      // Five codes of 3, 3, 3, 3 and 4 bits fill two bytes: no padding bits that would be read.
      {"too few at the end of the data", {4, 0, 1, 6, 1}, 8, 4, 2,
       lzw_fault_type::too_few_pixels, -1, 5, 1},
      {"no end code", {4, 0, 1, 6, 1}, 5, 4, 2, lzw_fault_type::no_end_code, -1, 5, 1},
      // Four codes of 3 bits: the 4 zero bits that pad the last byte are no code of index 0.
      {"no end code, the last byte padded", {4, 0, 1, 6}, 4, 4, 2, lzw_fault_type::no_end_code,
       -1, 4, 1},
      // A code that begins before the last byte is one: a full image's 1, then the end code.
      {"a code after a full image", {4, 0, 1, 6, 1, 5}, 4, 4, 2,
       lzw_fault_type::too_many_pixels, 4, 5, 1},
      {"no data at all", {}, 1, 4, 2, lzw_fault_type::too_few_pixels, -1, 0, -1},
      {"code size 1: 2 clear, 3 end, 4 the first entry", {2, 1, 0, 4, 3}, 4, 2, 1, {}, 0, 4, 1},
      {"code size 1: an index past a table of 1", {2, 0, 1, 3}, 2, 1, 1,
       lzw_fault_type::index_past_table, 2, 2, 1},
      // 1 clear, 2 end, 3 the first entry; widths 1, 2, then 3 bits.
      {"code size 0: 0, then entry 3 = 0 0", {1, 0, 3, 2}, 3, 1, 0, {}, 0, 3, 0},
      {"code size 0: past the next entry", {1, 0, 0, 5, 2}, 3, 1, 0,
       lzw_fault_type::undefined_code, 3, 2, 0},
  };
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.name);
    const reference::packed codes = pack(c.codes, c.code_size);
    image_case image{codes.bytes, c.code_size, static_cast<std::uint16_t>(c.width), 1, c.colors};
    layout where;
    const lzw_info facts = check(image, 255, &where);
    EXPECT_EQ(facts.pixels, c.pixels);
    EXPECT_EQ(facts.largest_index, c.largest);
    const std::uint64_t faulting_codes =
        !c.kind || c.at < 0 ? c.codes.size() : static_cast<std::uint64_t>(c.at) + 1;
    EXPECT_EQ(facts.codes, faulting_codes);
    ASSERT_EQ(!facts.sound, c.kind.has_value());
    if (c.kind) {
      EXPECT_EQ(kind_name(facts.fault), kind_name(*c.kind));
      // At the end of the data the place is where the next code would start; the reference
      // decoder below checks it.
      if (c.at >= 0) {
        const std::uint64_t bit = codes.starts[static_cast<std::size_t>(c.at)];
        EXPECT_EQ(facts.fault_code, c.codes[static_cast<std::size_t>(c.at)]);
        EXPECT_EQ(facts.fault_offset, where.offsets[static_cast<std::size_t>(bit / 8)]);
        EXPECT_EQ(facts.fault_bit, static_cast<int>(bit % 8));
      } else {
        EXPECT_EQ(facts.fault_code, -1);
      }
    }
    expect_as_reference(image, 255);
    expect_as_reference(image, 1);
  }
}

// A full image whose stream lacks only its end code: the 1 to 7 zero bits after its last code
// pad the last byte and are no code (read as one, they made a pixel too many). Bits that are
// not all zero there are codes, as the reference reads them; and a byte more after the padding
// makes a code of it.
TEST(LzwCheck, BitsThatPadTheLastByteAreNoCode) {
  int padded = 0;
  for (int code_size = 1; code_size <= 8; ++code_size) {
    const int colors = 1 << code_size;
    for (const int width : {1, 2, 3, 5, 8, 13}) {
      std::vector<int> codes = encode(noise(width * 4, colors, 5u + unsigned(width)), code_size);
      const std::uint64_t used = pack(codes, code_size).starts.back();  // where the end code starts
      codes.pop_back();
      const std::vector<unsigned char> data = pack(codes, code_size).bytes;
      const auto pad = static_cast<int>(data.size() * 8 - used);
      if (pad == 0) continue;
      ++padded;
      for (int bits = 0; bits < 1 << pad; ++bits) {
        SCOPED_TRACE(::testing::Message() << "code size " << code_size << ", width " << width
                                          << ", padding " << bits << " in " << pad << " bits");
        image_case image{data, code_size, static_cast<std::uint16_t>(width), 4, colors};
        image.data.back() = static_cast<unsigned char>(image.data.back() | bits << (8 - pad));
        for (const std::size_t block : {std::size_t{255}, std::size_t{1}}) {
          expect_as_reference(image, block);
          if (bits != 0) continue;
          layout where;
          const lzw_info facts = check(image, block, &where);
          ASSERT_FALSE(facts.sound);
          EXPECT_EQ(kind_name(facts.fault), "no_end_code");
          EXPECT_EQ(facts.pixels, facts.image_pixels);
          EXPECT_EQ(facts.codes, codes.size());
          EXPECT_EQ(facts.fault_offset, where.offsets.back());
          EXPECT_EQ(facts.fault_bit, 8 - pad);
          EXPECT_EQ(facts.fault_code, -1);
        }
        image.data.push_back(0);
        expect_as_reference(image, 255);
        expect_as_reference(image, 1);
        if (bits == 0 && pad >= code_size + 1) {
          EXPECT_EQ(kind_name(check(image).fault), "too_many_pixels");
        }
      }
    }
  }
  EXPECT_GT(padded, 20);
}

TEST(LzwCheck, CodeSizesThatCannotBeDecoded) {
  for (const int code_size : {12, 13, 255}) {
    SCOPED_TRACE(code_size);
    const image_case image{{0x00, 0x01}, code_size, 1, 1, 256};
    const lzw_info facts = check(image);
    ASSERT_FALSE(facts.sound);
    EXPECT_EQ(kind_name(facts.fault), "code_size");
    EXPECT_EQ(facts.fault_offset, code_size_offset);
    EXPECT_EQ(facts.fault_code, -1);
    EXPECT_EQ(facts.codes, 0u);
    EXPECT_EQ(facts.pixels, 0u);
    EXPECT_EQ(facts.code_size, code_size);
  }
}

// A code size of 9 decodes: indices up to 255 are within a table of 256, 256 is past it.
TEST(LzwCheck, CodeSizeNine) {
  const image_case sound = encoded(gradient(40, 40, 256), 9, 40, 256);
  EXPECT_TRUE(check(sound).sound);
  image_case past = encoded({0, 256, 1}, 9, 3, 256);
  const lzw_info facts = check(past);
  ASSERT_FALSE(facts.sound);
  EXPECT_EQ(kind_name(facts.fault), "index_past_table");
  EXPECT_EQ(facts.largest_index, 256);
  EXPECT_EQ(facts.pixels, 2u);
}

// Noise fills the table within a few thousand codes: with a clear each time, and without, the
// table kept full and 12-bit codes read against it to the end.
TEST(LzwCheck, FullTables) {
  const std::vector<int> pixels = noise(40000, 256, 11u);
  for (const when_full full : {when_full::clear, when_full::keep_going}) {
    const image_case image = encoded(pixels, 8, 200, 256, full);
    const lzw_info facts = check(image);
    SCOPED_TRACE(full == when_full::clear ? "clear" : "keep going");
    EXPECT_TRUE(facts.sound) << kind_name(facts.fault);
    EXPECT_EQ(facts.pixels, pixels.size());
    if (full == when_full::clear) {
      EXPECT_GT(facts.clear_codes, 5u);
    } else {
      EXPECT_EQ(facts.clear_codes, 1u);
    }
    for (const std::size_t block : {255u, 5u}) expect_as_reference(image, block);
  }
  // With the table full, every code up to 4095 is defined, the last one made too, and stays
  // as it was made, however often it comes.
  std::vector<int> codes = encode(pixels, 8, when_full::keep_going);
  codes.insert(codes.end() - 1, {4095, 4095, 4095, 4094});
  image_case image{pack(codes, 8).bytes, 8, 200, 201, 256};
  const lzw_info facts = check(image);
  ASSERT_FALSE(facts.sound);
  EXPECT_EQ(kind_name(facts.fault), "too_few_pixels");
  EXPECT_GT(facts.pixels, pixels.size() + 4);
  expect_as_reference(image, 255);
}

TEST(LzwCheck, BytesAfterTheEndCode) {
  image_case image = encoded(gradient(30, 30, 16), 4, 30, 16);
  const std::size_t sound = image.data.size();
  for (const std::size_t extra : {0u, 1u, 300u}) {
    image.data.resize(sound + extra, 0xFF);
    const lzw_info facts = check(image);
    EXPECT_TRUE(facts.sound);
    EXPECT_EQ(facts.bytes_after_end, extra);
    expect_as_reference(image, 255);
  }
}

// The stream cut at each byte of its last sub-blocks: whatever is there, the checker and the
// reference agree, and nothing past the cut is read.
TEST(LzwCheck, CutAtEachByte) {
  const image_case whole = encoded(gradient(100, 100, 256), 8, 100, 256);
  ASSERT_GT(whole.data.size(), 600u);
  for (std::size_t cut = whole.data.size() - 600; cut <= whole.data.size(); ++cut) {
    image_case image = whole;
    image.data.resize(cut);
    image.data.shrink_to_fit();
    SCOPED_TRACE(::testing::Message() << "cut at " << cut);
    const lzw_info facts = check(image);
    ASSERT_TRUE(cut == whole.data.size() || !facts.sound);
    // Cut within the end code alone, every pixel is there.
    if (cut < whole.data.size()) {
      const std::string kind = kind_name(facts.fault);
      EXPECT_TRUE(kind == "too_few_pixels" || kind == "no_end_code") << kind;
    }
    expect_as_reference(image, 255);
    expect_as_reference(image, 3);
  }
}

// Streams of encoded pictures with codes changed at random, and random bytes: the checker
// agrees with the reference on every figure, whatever the sub-blocks.
TEST(LzwCheck, AgreesWithTheReferenceOnDamagedStreams) {
  std::mt19937 engine(2024);
  const auto random = [&engine] { return static_cast<unsigned>(engine()); };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const int code_size = 1 + static_cast<int>(random() % 8);
    const int colors = std::min(1 << code_size, 256);
    const int width = 1 + static_cast<int>(random() % 60);
    std::vector<int> pixels = round % 2 == 0 ? noise(width * 20, colors, random())
                                             : gradient(width, 20, colors);
    std::vector<int> codes = encode(pixels, code_size,
                                    round % 3 == 0 ? when_full::keep_going : when_full::clear);
    const int changes = static_cast<int>(random() % 3);
    for (int i = 0; i < changes; ++i) {
      codes[random() % codes.size()] = static_cast<int>(random() % 4096);
    }
    image_case image{pack(codes, code_size).bytes, code_size, static_cast<std::uint16_t>(width),
                     static_cast<std::uint16_t>(19 + random() % 3),
                     random() % 3 == 0 ? static_cast<int>(random() % unsigned(colors + 1))
                                       : colors};
    if (round % 5 == 0) {
      for (auto& byte : image.data) byte = static_cast<unsigned char>(random());
    }
    for (const std::size_t block : {std::size_t{255}, std::size_t{1u + random() % 9}}) {
      expect_as_reference(image, block);
    }
  }
}

// The checker is used again for image after image: nothing carries over.
TEST(LzwCheck, StartsAfreshForEachImage) {
  const image_case faulty{pack({4, 0, 7, 5}, 2).bytes, 2, 4, 1, 4};
  const image_case sound = encoded(gradient(20, 20, 4), 2, 20, 4);
  ASSERT_FALSE(check(faulty).sound);
  EXPECT_TRUE(check(sound).sound);
  expect_as_reference(sound, 255);
}

}  // namespace
}  // namespace quarvel
