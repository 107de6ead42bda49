// The LZW check against giflib's decoder, on every file of the shared corpus: where giflib
// decodes an image whole, the check finds all its pixels or a fault that giflib does not look
// for; where giflib stops inside an image, the check finds a fault there, and as many pixels
// as giflib made before it.
//
// What giflib does not look for: a code past the next free entry, which it decodes into the
// string of whatever its table holds there (only one with no code before it, right after a
// clear, stops it); an index past the colour table, or no colour table at all; codes after
// the image is full, and the end code, which it never reads once it has every pixel. And what
// it refuses that LZW can decode: a minimum code size of 9 to 11. And a file cut inside an
// image's chain after its last code fails the image in giflib, and is the scan's to report;
// cut inside a sub-block, giflib drops the part of it the file holds, where the check reads it.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lzw/lzw_listener.h"
#include "scan/scan.h"
#include "testing/giflib_walk.h"
#include "testing/lzw_reference.h"
#include "testing/test_support.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

struct collected : listener_base {
  std::vector<lzw_info> images;
  void lzw(const lzw_info& facts) { images.push_back(facts); }
};

// What giflib makes of one image: the pixels it gave before it stopped, and whether it did.
struct giflib_image {
  std::uint64_t pixels = 0;
  int error = 0;  // giflib's D_GIF_ERR_..., 0 when the image decoded whole
};

// Image by image, a pixel at a time, until giflib stops: what it does after an error is not to
// be trusted.
std::vector<giflib_image> giflib_decode(const std::vector<unsigned char>& bytes) {
  std::vector<giflib_image> images;
  testing::giflib_walk(bytes, [&](GifFileType* gif, bool described) {
    if (!described) {
      images.push_back({0, gif->Error});
      return false;
    }
    giflib_image image;
    const std::uint64_t total = std::uint64_t(gif->Image.Width) * std::uint64_t(gif->Image.Height);
    for (; image.pixels < total; ++image.pixels) {
      GifPixelType pixel = 0;
      if (DGifGetPixel(gif, pixel) != GIF_OK) {
        image.error = gif->Error;
        break;
      }
    }
    images.push_back(image);
    return image.error == 0;
  });
  return images;
}

bool giflib_looks_for(lzw_fault_type kind) {
  return kind == lzw_fault_type::too_few_pixels || kind == lzw_fault_type::code_size;
}

TEST(LzwGiflib, CorpusAgreesWithGiflibsDecoder) {
  const fs::path directory = fs::path(QUARVEL_SOURCE_DIR) / ".." / "shared" / "corpus";
  if (!fs::is_directory(directory)) GTEST_SKIP() << "no corpus at " << directory;
  int compared = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (entry.path().extension() != ".gif") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream stream(entry.path(), std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(stream), {}};
    collected found;
    lzw_checking<collected> checking{found};
    byte_source in = memory_source(bytes);
    const exit_status status = run_scan(in, checking);
    const std::vector<giflib_image> giflib = giflib_decode(bytes);
    for (std::size_t i = 0; i < giflib.size() && i < found.images.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "image " << i + 1);
      const lzw_info& ours = found.images[i];
      const auto kind = ours.sound ? -1 : static_cast<int>(ours.fault);
      ++compared;
      if (giflib[i].error == 0) {
        // Whole for giflib: all the pixels, or a fault it does not look for.
        EXPECT_TRUE(ours.sound || !giflib_looks_for(ours.fault)) << kind;
        if (ours.sound || ours.fault != lzw_fault_type::undefined_code) {
          EXPECT_GE(ours.pixels, ours.image_pixels) << kind;
        }
        continue;
      }
      // giflib stopped here: the check finds a fault in this image, or it is one of the code
      // sizes that giflib refuses before it reads a code.
      if (giflib[i].pixels == 0 && ours.code_size > 8 && ours.code_size <= 11) continue;
      // Nor is a file cut in the image's chain after the codes of every pixel: giflib reads
      // the rest of the chain with the last pixel and fails it; the scan's status tells.
      if (ours.sound && status != exit_ok && giflib[i].pixels + 1 >= ours.image_pixels) {
        continue;
      }
      ASSERT_FALSE(ours.sound) << "giflib error " << giflib[i].error;
      if (ours.fault != lzw_fault_type::too_few_pixels) continue;
      if (status == exit_eof_in_sub_block && i + 1 == found.images.size()) {
        // giflib reads a sub-block whole or not at all: the codes of one cut short it drops.
        EXPECT_GE(ours.pixels, giflib[i].pixels) << "giflib error " << giflib[i].error;
      } else {
        EXPECT_EQ(ours.pixels, giflib[i].pixels) << "giflib error " << giflib[i].error;
      }
    }
  }
  EXPECT_GT(compared, 0);
}

// Streams that lack only their end code, built here: giflib decodes each image whole and never
// looks for the end code, and the check finds every pixel and no end code (the zero bits that
// pad the last byte, read as a code, were a pixel too many).
TEST(LzwGiflib, StreamsWithoutTheirEndCodeAreWholeForBoth) {
  int padded = 0;
  for (int code_size = 2; code_size <= 8; ++code_size) {
    for (const int width : {1, 3, 7, 8, 20}) {
      SCOPED_TRACE(::testing::Message() << "code size " << code_size << ", width " << width);
      const int height = 3;
      const int colors = 1 << code_size;
      std::vector<int> pixels;
      for (int i = 0; i < width * height; ++i) pixels.push_back((i * 7 + i / 5) % colors);
      std::vector<int> codes = reference::encode(pixels, code_size);
      const std::uint64_t used = reference::pack(codes, code_size).starts.back();
      codes.pop_back();
      const std::vector<unsigned char> data = reference::pack(codes, code_size).bytes;
      padded += data.size() * 8 != used ? 1 : 0;
      testing::gif_bytes gif = testing::screen(static_cast<unsigned>(width), height,
                                               0x80 | (code_size - 1), 0, 0, "GIF89a");
      testing::append_colors(gif, colors);
      testing::append_image_descriptor(gif, 0, 0, static_cast<unsigned>(width), height, 0x00);
      testing::append(gif, {code_size});
      for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t size = std::min<std::size_t>(255, data.size() - at);
        gif.push_back(static_cast<unsigned char>(size));
        gif.insert(gif.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + size));
      }
      testing::append(gif, {0, ';'});

      const std::vector<giflib_image> giflib = giflib_decode(gif);
      ASSERT_EQ(giflib.size(), 1u);
      EXPECT_EQ(giflib[0].error, 0);
      EXPECT_EQ(giflib[0].pixels, pixels.size());
      collected found;
      lzw_checking<collected> checking{found};
      byte_source in = memory_source(gif);
      EXPECT_EQ(run_scan(in, checking), exit_ok);
      ASSERT_EQ(found.images.size(), 1u);
      const lzw_info& ours = found.images[0];
      EXPECT_EQ(ours.pixels, pixels.size());
      EXPECT_EQ(ours.codes, codes.size());
      ASSERT_FALSE(ours.sound);
      EXPECT_EQ(static_cast<int>(ours.fault), static_cast<int>(lzw_fault_type::no_end_code));
    }
  }
  EXPECT_GT(padded, 10);
}

// The cost of each kind of fault (quarvel/finding_kinds.h) against giflib: a fault that every
// decoder shows whole is one giflib decodes to every pixel, one that loses pixels is one it
// stops at. An undefined code is the browsers' to judge (both stop there), for giflib decodes
// it into whatever its table holds. Each image is 2 x 2, its codes the reference encoder's,
// changed by hand (code size 2: clear 4, end 5, the first free entry 6).
TEST(LzwGiflib, EachFaultCostsWhatGiflibShows) {
  struct cost_case {
    lzw_fault_type kind;
    std::vector<int> codes;
    int code_size;
    bool global_table;
  };
  const cost_case cases[] = {
      {lzw_fault_type::index_past_table, {4, 0, 3, 1, 0, 5}, 2, true},
      {lzw_fault_type::no_color_table, {4, 0, 1, 1, 0, 5}, 2, false},
      {lzw_fault_type::too_many_pixels, {4, 0, 1, 1, 0, 0, 0, 5}, 2, true},
      {lzw_fault_type::no_end_code, {4, 0, 1, 1, 0}, 2, true},
      {lzw_fault_type::too_few_pixels, {4, 0, 1, 5}, 2, true},
      {lzw_fault_type::code_size, {4096, 0, 4097}, 12, true},
  };
  for (const cost_case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    testing::gif_bytes gif = testing::screen(2, 2, c.global_table ? 0x80 : 0x00, 0, 0, "GIF89a");
    if (c.global_table) testing::append(gif, {0, 0, 0, 255, 255, 255});
    testing::append_image_descriptor(gif, 0, 0, 2, 2, 0x00);
    const std::vector<unsigned char> data = reference::pack(c.codes, c.code_size).bytes;
    testing::append(gif, {c.code_size, static_cast<int>(data.size())});
    gif.insert(gif.end(), data.begin(), data.end());
    testing::append(gif, {0, ';'});
    collected found;
    lzw_checking<collected> checking{found};
    byte_source in = memory_source(gif);
    run_scan(in, checking);
    ASSERT_EQ(found.images.size(), 1u);
    ASSERT_FALSE(found.images[0].sound);
    EXPECT_EQ(found.images[0].fault, c.kind);
    const std::vector<giflib_image> giflib = giflib_decode(gif);
    ASSERT_EQ(giflib.size(), 1u);
    const bool whole = giflib[0].error == 0 && giflib[0].pixels == 4;
    EXPECT_EQ(whole, !loses_pixels(c.kind)) << "giflib error " << giflib[0].error;
  }
}

}  // namespace
}  // namespace quarvel
