#include "gate/cost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "scan/byte_source.h"
#include "scan/composed_scan.h"
#include "testing/lzw_reference.h"
#include "testing/test_support.h"

namespace quarvel {
namespace {

using namespace testing;

// The figures of one scan of `in` through the gate stage, as quarvel-json's line takes them.
gate_figures gate_of(byte_source& in, bool verify) {
  listener_base nothing;
  gate_figures figures;
  gate_stage<listener_base> stage(nothing, figures, verify);
  run_composed_scan(in, stage, {.meaning = true, .verify = verify});
  return figures;
}

gate_figures gate_of(const gif_bytes& gif, bool verify = false) {
  byte_source in = memory_source(gif);
  return gate_of(in, verify);
}

// The LZW data of `pixels` indexes, in sub-blocks of 255 bytes, closed by the zero byte;
// `cut_codes` drops that many codes at the end (the end code first).
void append_pixels(gif_bytes& gif, const std::vector<int>& pixels, int code_size,
                   std::size_t cut_codes = 0) {
  std::vector<int> codes = reference::encode(pixels, code_size);
  codes.resize(codes.size() - cut_codes);
  const std::vector<unsigned char> bytes = reference::pack(codes, code_size).bytes;
  gif.push_back(static_cast<unsigned char>(code_size));
  for (std::size_t at = 0; at < bytes.size(); at += 255) {
    const std::size_t length = std::min<std::size_t>(255, bytes.size() - at);
    gif.push_back(static_cast<unsigned char>(length));
    gif.insert(gif.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
  }
  gif.push_back(0);
}

// An image of `width` x `height` at (0, 0) with no table and a chain of `data` bytes.
void append_image(gif_bytes& gif, unsigned width, unsigned height, int data) {
  append_image_descriptor(gif, 0, 0, width, height, 0x00);
  append(gif, {2});
  append_chain(gif, {data});
}

TEST(CostTest, ATallyFedByHandOnAGivenCanvas) {
  // The canvas and the frames come from how the file plays, apart from the images' own
  // figures: here they are given by hand.
  cost_tally tally;
  tally.image(10, 10);
  tally.data(7);
  tally.image(3, 4);
  tally.data(5);
  tally.image(0, 9);
  const cost_info cost = cost_of(tally, 20, 15, 2);
  EXPECT_EQ(cost.canvas_pixels, 300u);
  EXPECT_EQ(cost.frames, 2u);
  EXPECT_EQ(cost.total_pixels, 600u);
  EXPECT_EQ(cost.area_sum, 112u);
  EXPECT_EQ(cost.frame_pixels, 100u);
  EXPECT_EQ(cost.rgba_bytes, 2400u);
  EXPECT_EQ(cost.data_bytes, 12u);
  EXPECT_FALSE(cost.data_pixels_given);

  // What the data makes counts at most each image's own area.
  tally.checked(150, 100);
  tally.checked(3, 12);
  const cost_info checked = cost_of(tally, 20, 15, 2);
  EXPECT_TRUE(checked.data_pixels_given);
  EXPECT_EQ(checked.data_pixels, 103u);
}

TEST(CostTest, ProductsPastTheirRoomStayAtTheTop) {
  cost_tally tally;
  // Canvas 131,070 x 131,070 (the most a grown screen can be) played as 2^40 frames.
  const cost_info cost = cost_of(tally, 131070, 131070, std::uint64_t{1} << 40);
  EXPECT_EQ(cost.canvas_pixels, 17179344900u);
  EXPECT_EQ(cost.total_pixels, UINT64_MAX);
  EXPECT_EQ(cost.rgba_bytes, UINT64_MAX);
  // 2^62 pixels fit; their RGBA does not.
  const cost_info quarter = cost_of(tally, std::uint64_t{1} << 31, std::uint64_t{1} << 31, 1);
  EXPECT_EQ(quarter.total_pixels, std::uint64_t{1} << 62);
  EXPECT_EQ(quarter.rgba_bytes, UINT64_MAX);
  for (int i = 0; i < 3; ++i) tally.data(UINT64_MAX / 2);
  EXPECT_EQ(cost_of(tally, 1, 1, 1).data_bytes, UINT64_MAX);
}

TEST(CostTest, TheFiguresOfFilesBuiltByteByByte) {
  // Each expectation worked out by hand from the bytes the case lays down.
  struct expected {
    std::uint64_t canvas_pixels, frames, total_pixels, area_sum, frame_pixels, rgba_bytes,
        data_bytes;
  };
  const auto three_sizes = [] {
    gif_bytes gif = screen(10, 10, 0x00);
    append_image(gif, 10, 10, 4);
    append_image(gif, 3, 4, 2);
    append_image(gif, 1, 1, 1);
    append(gif, {';'});
    return gif;
  };
  const auto image_after_trailer = [] {
    gif_bytes gif = screen(4, 4, 0x00);
    append_image(gif, 4, 4, 3);
    append(gif, {';'});
    // What follows the trailer is never decoded: no frame, no cost.
    append_image(gif, 4, 4, 9);
    append(gif, {';'});
    return gif;
  };
  const auto between_extensions = [] {
    gif_bytes gif = screen(8, 2, 0x00);
    append(gif, {'!', 0xFE});  // a comment
    append_chain(gif, {5});
    append_image(gif, 8, 2, 6);
    append(gif, {'!', 0xF9, 4, 0, 10, 0, 0, 0});  // a Graphic Control of 100 ms
    append_image(gif, 2, 2, 1);
    append(gif, {';'});
    return gif;
  };
  const struct {
    const char* name;
    gif_bytes gif;
    expected want;
  } cases[] = {
      {"the small file", small_file(), {4, 1, 4, 4, 4, 16, 2}},
      {"three sizes", three_sizes(), {100, 3, 300, 113, 100, 1200, 7}},
      {"an image after the trailer", image_after_trailer(), {16, 1, 16, 16, 16, 64, 3}},
      {"images between extensions", between_extensions(), {16, 2, 32, 20, 16, 128, 7}},
  };
  for (const auto& c : cases) {
    const gate_figures figures = gate_of(c.gif);
    const cost_info& cost = figures.cost;
    EXPECT_EQ(cost.canvas_pixels, c.want.canvas_pixels) << c.name;
    EXPECT_EQ(cost.frames, c.want.frames) << c.name;
    EXPECT_EQ(cost.total_pixels, c.want.total_pixels) << c.name;
    EXPECT_EQ(cost.area_sum, c.want.area_sum) << c.name;
    EXPECT_EQ(cost.frame_pixels, c.want.frame_pixels) << c.name;
    EXPECT_EQ(cost.rgba_bytes, c.want.rgba_bytes) << c.name;
    EXPECT_EQ(cost.data_bytes, c.want.data_bytes) << c.name;
    EXPECT_FALSE(cost.data_pixels_given) << c.name;
    EXPECT_EQ(figures.bytes, c.gif.size()) << c.name;
    EXPECT_TRUE(figures.playback.opens) << c.name;
  }
}

TEST(CostTest, WhatTheDataReallyMakesAndWhetherItIsWhole) {
  std::vector<int> sixteen(16);
  for (std::size_t i = 0; i < sixteen.size(); ++i) sixteen[i] = static_cast<int>(i % 4);
  const auto file = [&](std::size_t cut_codes, std::size_t pixels) {
    gif_bytes gif = screen(4, 4, 0x81);  // a global table of four colours
    append_colors(gif, 4);
    append_image_descriptor(gif, 0, 0, 4, 4, 0x00);
    append_pixels(gif, std::vector<int>(sixteen.begin(),
                                        sixteen.begin() + static_cast<std::ptrdiff_t>(pixels)),
                  2, cut_codes);
    append(gif, {';'});
    return gif;
  };
  const gif_bytes whole = file(0, 16);
  // Inside the data: status 2. Copied short rather than resized, which g++ 12 takes for a
  // write of nearly 2^64 bytes.
  const gif_bytes cut_file(whole.begin(), whole.end() - 4);
  const struct {
    const char* name;
    gif_bytes gif;
    std::uint64_t data_pixels;
    bool complete, verified;
  } cases[] = {
      {"whole", file(0, 16), 16, true, true},
      // Every pixel is there: shown whole, though the check finds the end code missing.
      {"no end code", file(1, 16), 16, true, false},
      {"too few pixels", file(0, 6), 6, false, false},
      {"cut inside its data", cut_file, 0, false, false},
  };
  for (const auto& c : cases) {
    const gate_figures checked = gate_of(c.gif, true);
    EXPECT_TRUE(checked.cost.data_pixels_given) << c.name;
    if (c.data_pixels != 0) {
      EXPECT_EQ(checked.cost.data_pixels, c.data_pixels) << c.name;
    } else {
      EXPECT_LT(checked.cost.data_pixels, 16u) << c.name;  // as far as the data goes
    }
    EXPECT_EQ(checked.cost.area_sum, 16u) << c.name;
    EXPECT_EQ(checked.complete, c.complete) << c.name;
    EXPECT_EQ(checked.verified, c.verified) << c.name;
    // Without the check nothing is known of the data, and nothing is claimed.
    const gate_figures unchecked = gate_of(c.gif, false);
    EXPECT_FALSE(unchecked.cost.data_pixels_given) << c.name;
    EXPECT_FALSE(unchecked.complete || unchecked.verified) << c.name;
  }
}

// The bombs a service meets: each costs the scan a few counters, whatever it declares.
TEST(CostTest, ABombOf35BytesDeclaresSeventeenGigabytes) {
  gif_bytes gif = screen(65535, 65535, 0x80);  // a global table of two colours
  append(gif, {0, 0, 0, 255, 255, 255});
  append_image_descriptor(gif, 0, 0, 65535, 65535, 0x00);
  append(gif, {2});
  append_chain(gif, {2});
  append(gif, {';'});
  ASSERT_EQ(gif.size(), 35u);
  const gate_figures figures = gate_of(gif, true);
  EXPECT_EQ(figures.cost.canvas_pixels, 4294836225u);  // 65,535 squared
  EXPECT_EQ(figures.cost.total_pixels, 4294836225u);
  EXPECT_EQ(figures.cost.frame_pixels, 4294836225u);
  EXPECT_EQ(figures.cost.rgba_bytes, 17179344900u);
  EXPECT_EQ(figures.cost.data_bytes, 2u);
  // Two bytes of 0xAA hold a few codes, nowhere near four billion pixels.
  EXPECT_LT(figures.cost.data_pixels, 16u);
  EXPECT_FALSE(figures.complete);
}

// A stream of `frames` images of 65,535 x 65,535, each with one byte of data, made as it is
// read: the file is never whole anywhere.
struct frame_stream {
  std::uint64_t frames;
  std::uint64_t made = 0;  // bytes handed out
  std::uint64_t size() const { return 19 + frames * 14 + 1; }

  unsigned char byte_at(std::uint64_t at) const {
    static const unsigned char head[19] = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF,
                                           0xFF, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    // Each frame: ',' left top width height flags, code size 2, a 1-byte sub-block, 0.
    static const unsigned char frame[14] = {',', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0,
                                            2,   1, 0x44, 0};
    if (at < 19) return head[at];
    if (at + 1 == size()) return ';';
    return frame[(at - 19) % 14];
  }

  static std::size_t read(void* from, unsigned char* into, std::size_t capacity, int&) {
    auto& stream = *static_cast<frame_stream*>(from);
    std::size_t got = 0;
    while (got < capacity && stream.made < stream.size()) into[got++] = stream.byte_at(stream.made++);
    return got;
  }
};

TEST(CostTest, AHundredThousandFramesOfFourGigapixelsEach) {
  frame_stream stream{100000};
  std::vector<unsigned char> buffer(buffer_size);
  byte_source in = stream_source(frame_stream::read, &stream, buffer, read_size);
  const gate_figures figures = gate_of(in, true);
  EXPECT_EQ(stream.made, stream.size());
  EXPECT_EQ(figures.bytes, 19u + 100000u * 14u + 1u);
  EXPECT_EQ(figures.cost.frames, 100000u);
  EXPECT_EQ(figures.cost.canvas_pixels, 4294836225u);
  EXPECT_EQ(figures.cost.total_pixels, 429483622500000u);
  EXPECT_EQ(figures.cost.area_sum, 429483622500000u);
  EXPECT_EQ(figures.cost.rgba_bytes, 1717934490000000u);
  EXPECT_EQ(figures.cost.data_bytes, 100000u);
  EXPECT_FALSE(figures.complete);
}

TEST(CostTest, AHeaderThatClaimsMorePixelsThanItsDataHolds) {
  // 65,535 x 65,535 declared; the LZW data holds twelve pixels, whole and well-formed.
  gif_bytes gif = screen(65535, 65535, 0x81);
  append_colors(gif, 4);
  append_image_descriptor(gif, 0, 0, 65535, 65535, 0x00);
  append_pixels(gif, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}, 2);
  append(gif, {';'});
  const gate_figures figures = gate_of(gif, true);
  EXPECT_EQ(figures.cost.area_sum, 4294836225u);
  EXPECT_EQ(figures.cost.data_pixels, 12u);
  EXPECT_FALSE(figures.complete);
  EXPECT_FALSE(figures.verified);
}

}  // namespace
}  // namespace quarvel
