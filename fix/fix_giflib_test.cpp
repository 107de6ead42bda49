// quarvel-fix's output decoded by giflib, a decoder of its own: each image kept must give the
// pixels it gave in the input, and a mended file must decode whole, every image of it.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fix/fix_plan.h"
#include "fix/fix_writer.h"
#include "scan/scan.h"
#include "testing/fix_cases.h"
#include "testing/giflib_walk.h"

namespace quarvel {
namespace {

using testing::gif_bytes;

struct decoded {
  bool whole = false;  // giflib read every record up to the terminator without an error
  std::vector<std::vector<GifPixelType>> images;  // the pixels of each image it decoded whole
};

decoded giflib_decode(const gif_bytes& bytes) {
  decoded out;
  out.whole = testing::giflib_walk(bytes, [&](GifFileType* gif, bool described) {
    if (!described) return false;
    std::vector<GifPixelType> pixels(static_cast<std::size_t>(gif->Image.Width) *
                                     static_cast<std::size_t>(gif->Image.Height));
    for (int row = 0; row < gif->Image.Height; ++row) {
      if (DGifGetLine(gif,
                      pixels.data() + static_cast<std::size_t>(row) *
                                          static_cast<std::size_t>(gif->Image.Width),
                      gif->Image.Width) != GIF_OK)
        return false;
    }
    out.images.push_back(std::move(pixels));
    return true;
  });
  return out;
}

bool append_to_string(void* to, const unsigned char* bytes, std::size_t size, int&) {
  static_cast<std::string*>(to)->append(reinterpret_cast<const char*>(bytes), size);
  return true;
}

// The output of `options` on `input`, or nothing when the plan refuses it.
std::optional<gif_bytes> fixed(const gif_bytes& input, const fix_options& options) {
  byte_source in = memory_source(input);
  const fix_plan plan = make_fix_plan(in, options);
  if (plan.status != exit_ok) return std::nullopt;
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return std::nullopt;
  std::fwrite(input.data(), 1, input.size(), file);
  std::fflush(file);
  std::string text;
  const fix_write_result written = write_fix(file, plan, append_to_string, &text);
  std::fclose(file);
  if (written.result != fix_write_result::written) return std::nullopt;
  return gif_bytes(text.begin(), text.end());
}

bool is_image(std::string_view name) {
  return name.starts_with("image") || name == "far_image" || name == "broken";
}

struct code_sizes : listener_base {
  bool wide = false;
  void code_size(const auto& code) { wide = wide || (code.code_size > 8 && code.code_size < 12); }
};

bool has_wide_code_size(const gif_bytes& gif) {
  code_sizes sizes;
  byte_source in = memory_source(gif);
  run_scan(in, sizes);
  return sizes.wide;
}

class FixPixels : public ::testing::TestWithParam<testing::fix_case> {};

// Each image of the input decoded alone (its case's screen, the image, a terminator), against
// the image it becomes in the output, decoded whole.
TEST_P(FixPixels, EachImageKeptGivesThePixelsItGaveInTheInput) {
  const testing::fix_case& c = GetParam();
  const std::optional<gif_bytes> output = fixed(testing::put_together(c.input), c.options);
  ASSERT_TRUE(output);
  const decoded out = giflib_decode(*output);
  ASSERT_TRUE(out.whole);
  std::size_t image = 0, kept = 0;
  for (const std::string_view name : c.input) {
    if (!is_image(name)) continue;
    ASSERT_LT(image, c.image_map.size());
    const int becomes = c.image_map[image++];
    if (becomes == 0) continue;
    ++kept;
    const decoded alone = giflib_decode(testing::put_together({c.input[0], name, "trailer"}));
    ASSERT_EQ(alone.images.size(), 1u) << name;
    ASSERT_LE(static_cast<std::size_t>(becomes), out.images.size()) << name;
    EXPECT_EQ(out.images[static_cast<std::size_t>(becomes) - 1], alone.images[0]) << name;
  }
  EXPECT_EQ(out.images.size(), kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, FixPixels, ::testing::ValuesIn(testing::fix_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Every file of the corpus mended of all it can be: giflib reads each output to its
// terminator, every image whole.
TEST(FixPixelsCorpus, EveryMendedFileDecodesWhole) {
  namespace fs = std::filesystem;
  const fs::path corpus = fs::path(QUARVEL_SOURCE_DIR) / ".." / "shared" / "corpus";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus beside the project";
  fix_options options;
  options.trailer = options.cut_partial = options.drop_broken = true;
  options.drop_trailing = options.drop_stray = true;
  int decoded_whole = 0, refused = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream stream(entry.path(), std::ios::binary);
    const gif_bytes input{std::istreambuf_iterator<char>(stream), {}};
    const std::optional<gif_bytes> output = fixed(input, options);
    if (!output) {
      ++refused;
      continue;
    }
    const decoded out = giflib_decode(*output);
    // giflib refuses a minimum code size of 9 to 11, which LZW decodes and the check passes.
    if (!out.whole && !has_wide_code_size(*output)) {
      ADD_FAILURE() << "giflib stops after " << out.images.size() << " images";
      continue;
    }
    ++decoded_whole;
  }
  EXPECT_GT(decoded_whole, 100);
  EXPECT_LT(refused, 20);
}

}  // namespace
}  // namespace quarvel
