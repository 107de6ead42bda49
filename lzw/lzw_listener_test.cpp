// `lzw_checking` over files built here byte by byte: each image's `lzw` fact where it belongs and
// nowhere else, every other fact passed on as the listener it wraps would get it alone, and the
// figures of each image what the plain reference decoder makes of its data with the colour
// table in force, whole or cut at every byte.
#include "lzw/lzw_listener.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "testing/lzw_reference.h"
#include "scan/scan.h"
#include "testing/test_support.h"

namespace quarvel {
namespace {

using testing::append;
using testing::gif_bytes;

// Every fact as a line of its figures, in order. Sub-blocks are logged only of the kinds the
// log asks for: what a wrapper passes on beyond them is its own business.
template <bool image_bytes, bool extension_bytes>
struct fact_log : listener_base {
  static constexpr bool wants_image_bytes = image_bytes;
  static constexpr bool wants_extension_bytes = extension_bytes;

  std::vector<std::string> lines;
  std::vector<lzw_info> checks;

  template <typename... Figures>
  void add(const char* name, Figures... figures) {
    std::string line = name;
    ((line += ' ', line += std::to_string(figures)), ...);
    lines.push_back(line);
  }
  void header(const header_info& f) { add("header", f.flags, f.colors, f.width); }
  void color_table(const color_table_info& f) {
    add("color_table", f.offset, f.colors, f.entries[0]);
  }
  void image(const image_info& f) { add("image", f.number, f.offset, f.flags); }
  void code_size(const code_size_info& f) {
    add("code_size", f.image_number, f.offset, f.code_size);
  }
  void sub_block(const sub_block_facts& f) {
    if (f.kind == block_kind::image ? image_bytes : extension_bytes) {
      add(f.kind == block_kind::image ? "image_bytes" : "extension_bytes", f.offset, f.length,
          f.bytes.size() + 256 * (f.bytes.empty() ? 0u : f.bytes.front()));
    }
  }
  void lzw(const lzw_info& f) {
    add("lzw", f.image_number, f.offset);
    checks.push_back(f);
  }
  void image_data(const image_data_info& f) {
    add("image_data", f.image_number, f.data_bytes, f.end);
  }
  void extension(const extension_info& f) { add("extension", f.offset, f.code); }
  void extension_data(const extension_data_info& f) {
    add("extension_data", f.offset, f.data_bytes);
  }
  void stray_bytes(const stray_info& f) { add("stray_bytes", f.offset, f.bytes); }
  void terminator(const terminator_info& f) { add("terminator", f.offset); }
  void warning(const warning_info& f) {
    add("warning", static_cast<int>(f.type), f.offset, f.value);
  }
  void fatal(const fatal_info& f) { add("fatal", static_cast<int>(f.type), f.block, f.offset); }
  void end(const scan_end& f) { add("end", static_cast<int>(f.status), f.bytes, f.images); }
};

static_assert(lzw_checking<fact_log<false, false>>::wants_image_bytes);
static_assert(!lzw_checking<fact_log<false, false>>::wants_extension_bytes);
static_assert(lzw_checking<fact_log<false, true>>::wants_extension_bytes);

// One image of a file built here, and where its data went.
struct image_plan {
  int local_bits = 0;  // 0: no local table
  std::uint16_t width = 1;
  std::uint16_t height = 1;
  int code_size = 2;
  std::vector<int> codes;   // packed at the widths a decoder reads them with
  std::size_t block = 255;  // the data's sub-blocks are this long, the last one shorter
};

struct built_image {
  std::size_t offset = 0;                 // of its ','
  std::vector<unsigned char> data;        // its data bytes, joined
  std::vector<std::size_t> data_offsets;  // of each of them in the file
};

built_image append_image(gif_bytes& gif, const image_plan& plan) {
  built_image built;
  built.offset = gif.size();
  testing::append_image_descriptor(gif, 0, 0, plan.width, plan.height,
                                   plan.local_bits == 0 ? 0x00 : 0x80 | (plan.local_bits - 1));
  if (plan.local_bits != 0) testing::append_colors(gif, 1 << plan.local_bits);
  append(gif, {plan.code_size});
  built.data = reference::pack(plan.codes, plan.code_size).bytes;
  for (std::size_t at = 0; at < built.data.size(); at += plan.block) {
    const std::size_t size = std::min(plan.block, built.data.size() - at);
    gif.push_back(static_cast<unsigned char>(size));
    for (std::size_t i = 0; i < size; ++i) {
      built.data_offsets.push_back(gif.size());
      gif.push_back(built.data[at + i]);
    }
  }
  gif.push_back(0);
  return built;
}

// Every figure of a check, the fault's too, side by side for one comparison.
auto figures(const lzw_info& f) {
  return std::tuple(f.offset, f.image_number, f.code_size, f.colors, f.pixels, f.image_pixels,
                    f.codes, f.clear_codes, f.end_code, f.bytes_after_end, f.largest_index,
                    f.sound, static_cast<int>(f.fault), f.fault_offset, f.fault_bit,
                    f.fault_code);
}

// What the check of image `number` must be: what the reference decoder makes of the first
// `held` of its data bytes with `colors` entries in force, each fault placed in the file.
lzw_info reference_check(const image_plan& plan, const built_image& image, std::uint64_t number,
                          int colors, std::size_t held) {
  lzw_info want;
  want.offset = image.offset;
  want.image_number = number;
  want.code_size = plan.code_size;
  want.colors = colors;
  want.image_pixels = std::uint64_t{plan.width} * plan.height;
  const std::span<const unsigned char> data(image.data.data(), held);
  const reference::decoded decoded =
      reference::decode(data, plan.code_size, want.image_pixels, colors);
  want.pixels = decoded.pixels.size();
  want.codes = decoded.codes;
  want.clear_codes = decoded.clear_codes;
  want.end_code = decoded.end_code;
  want.bytes_after_end = decoded.bytes_after_end;
  want.largest_index = decoded.largest_index;
  if (!decoded.first_fault) return want;
  // A fault of the code size lies at the code size byte. Any other at its code's first bit;
  // at the end of the data, where the next code would start: just past the last data byte, or
  // past the code size when there is none.
  const std::uint64_t table = plan.local_bits != 0 ? 3u << plan.local_bits : 0;
  const std::uint64_t code_size_offset = image.offset + 10 + table;
  const auto byte = static_cast<std::size_t>(decoded.fault_bit / 8);
  const std::uint64_t offset = *decoded.first_fault == reference::fault::code_size
                                   ? code_size_offset
                               : byte < held ? image.data_offsets[byte]
                               : held == 0   ? code_size_offset + 1
                                             : image.data_offsets[held - 1] + 1;
  record_fault(want, static_cast<lzw_fault_type>(static_cast<int>(*decoded.first_fault)), offset,
               static_cast<int>(decoded.fault_bit % 8), decoded.fault_code);
  return want;
}

void expect_as_reference(const lzw_info& got, const image_plan& plan, const built_image& image,
                         std::uint64_t number, int colors, std::size_t held) {
  EXPECT_EQ(figures(got), figures(reference_check(plan, image, number, colors, held)))
      << "image " << number;
}

// The kind of the first fault, -1 for none.
int kind_of(const lzw_info& check) {
  return check.sound ? -1 : static_cast<int>(check.fault);
}

// The codes of `pixels`, a clear code first and the end code last.
std::vector<int> codes_of(const std::vector<int>& pixels, int code_size) {
  return reference::encode(pixels, code_size);
}

std::vector<int> pixels_up_to(int count, int largest) {
  std::vector<int> pixels;
  for (int i = 0; i < count; ++i) pixels.push_back((i * 5 + i / 3) % (largest + 1));
  return pixels;
}

// A file of several images around other blocks: a screen with a 4-entry global table, a
// comment of two sub-blocks, image 1 with a local table of 256 entries whose codes make index
// 200, stray bytes, image 2 on the global table with the same codes (200 is past its table),
// image 3 with a code size past 11, image 4 on the global table, whole, in sub-blocks of one
// byte, the terminator and a stray byte after it.
struct sample_file {
  gif_bytes gif;
  std::vector<image_plan> plans;
  std::vector<built_image> images;
  std::vector<int> colors;  // in force for each image
};

sample_file sample() {
  sample_file file;
  file.gif = testing::screen(8, 8, 0x81);
  testing::append_colors(file.gif, 4);
  append(file.gif, {'!', 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0});
  std::vector<int> to_200 = pixels_up_to(29, 199);
  to_200.push_back(200);
  file.plans = {
      {8, 6, 5, 8, codes_of(to_200, 8), 7},
      {0, 6, 5, 8, codes_of(to_200, 8), 255},
      {0, 2, 2, 12, {0, 1, 2, 3}, 255},
      {0, 4, 4, 2, codes_of(pixels_up_to(16, 3), 2), 1},
  };
  file.colors = {256, 4, 4, 4};
  for (std::size_t n = 0; n < file.plans.size(); ++n) {
    file.images.push_back(append_image(file.gif, file.plans[n]));
    if (n == 0) append(file.gif, {0x00, 0x11, 0x22});
  }
  append(file.gif, {';', 0x33});
  return file;
}

template <bool image_bytes, bool extension_bytes>
fact_log<image_bytes, extension_bytes> log_of(std::span<const unsigned char> gif, bool checked) {
  fact_log<image_bytes, extension_bytes> log;
  byte_source in = memory_source(gif);
  if (checked) {
    lzw_checking<fact_log<image_bytes, extension_bytes>> checking{log};
    run_scan(in, checking);
  } else {
    run_scan(in, log);
  }
  return log;
}

// The lines of `plain` with each image's `lzw` line where the check must put it: just before
// the image's `image_data`, or before the `fatal` of a chain cut inside a sub-block.
std::vector<std::string> with_checks(const std::vector<std::string>& plain,
                                     const std::vector<built_image>& images) {
  std::vector<std::string> lines;
  std::size_t image = 0;
  bool open = false;
  for (const std::string& line : plain) {
    if (line.starts_with("code_size ")) {
      open = true;
      ++image;
    }
    const bool cut =
        line.starts_with("fatal " + std::to_string(int(fatal_type::eof_in_image_data)) + " ");
    if (open && (line.starts_with("image_data ") || cut)) {
      lines.push_back("lzw " + std::to_string(image) + " " +
                      std::to_string(images[image - 1].offset));
      open = false;
    }
    lines.push_back(line);
  }
  return lines;
}

template <bool image_bytes, bool extension_bytes>
void expect_facts_pass_on(const sample_file& file) {
  SCOPED_TRACE(std::string("image bytes ") + (image_bytes ? "asked" : "not asked") +
               ", extension bytes " + (extension_bytes ? "asked" : "not asked"));
  const auto plain = log_of<image_bytes, extension_bytes>(file.gif, false);
  const auto checked = log_of<image_bytes, extension_bytes>(file.gif, true);
  ASSERT_EQ(plain.lines.back(), "end 0 " + std::to_string(file.gif.size()) + " 4");
  EXPECT_EQ(checked.lines, with_checks(plain.lines, file.images));
}

TEST(LzwChecking, EachImageGetsItsCheckJustBeforeItsDataAndEveryOtherFactPassesAsItCame) {
  const sample_file file = sample();
  expect_facts_pass_on<false, false>(file);
  expect_facts_pass_on<false, true>(file);
  expect_facts_pass_on<true, false>(file);
  expect_facts_pass_on<true, true>(file);
}

// A local table counts for its own image alone; the others take the screen's table.
TEST(LzwChecking, EachCheckIsTheReferenceDecodersWithTheTableInForce) {
  const sample_file file = sample();
  const auto checked = log_of<false, false>(file.gif, true);
  ASSERT_EQ(checked.checks.size(), file.images.size());
  for (std::size_t n = 0; n < file.images.size(); ++n) {
    expect_as_reference(checked.checks[n], file.plans[n], file.images[n], n + 1, file.colors[n],
                        file.images[n].data.size());
  }
  // The file is made so that each image has something to show.
  EXPECT_EQ(kind_of(checked.checks[0]), -1);
  EXPECT_EQ(checked.checks[0].largest_index, 200);
  EXPECT_EQ(kind_of(checked.checks[1]), int(lzw_fault_type::index_past_table));
  EXPECT_EQ(kind_of(checked.checks[2]), int(lzw_fault_type::code_size));
  EXPECT_EQ(kind_of(checked.checks[3]), -1);
}

// Without a global table, an image without a local one has none in force.
TEST(LzwChecking, ImageWithoutAnyTableHasNoColorsInForce) {
  gif_bytes gif = testing::screen(2, 2, 0x00);
  const image_plan plan{0, 2, 2, 2, codes_of({0, 1, 1, 0}, 2), 255};
  const built_image image = append_image(gif, plan);
  append(gif, {';'});
  const auto checked = log_of<false, false>(gif, true);
  ASSERT_EQ(checked.checks.size(), 1u);
  expect_as_reference(checked.checks[0], plan, image, 1, 0, image.data.size());
  EXPECT_EQ(kind_of(checked.checks[0]), int(lzw_fault_type::no_color_table));
}

// Cut at every byte from the first image's code size on: one check for each image whose code
// size the file holds, never two, each where it belongs and each what its bytes make. Cuts
// inside a later image's descriptor or table are left out: its code size lies past the end.
TEST(LzwChecking, FileCutAtEveryByteChecksWhatItsImagesHold) {
  const sample_file file = sample();
  std::vector<std::size_t> code_size_at;
  for (std::size_t n = 0; n < file.images.size(); ++n) {
    const std::size_t table = file.plans[n].local_bits ? 3u << file.plans[n].local_bits : 0;
    code_size_at.push_back(file.images[n].offset + 10 + table);
  }
  int cuts = 0;
  for (std::size_t cut = code_size_at[0] + 1; cut < file.gif.size(); ++cut) {
    std::size_t started = 0;
    bool in_descriptor = false;
    for (std::size_t n = 0; n < file.images.size(); ++n) {
      if (file.images[n].offset >= cut) break;
      if (code_size_at[n] >= cut) in_descriptor = true;
      ++started;
    }
    if (in_descriptor) continue;
    ++cuts;
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::span<const unsigned char> bytes(file.gif.data(), cut);
    const auto plain = log_of<false, false>(bytes, false);
    const auto checked = log_of<false, false>(bytes, true);
    EXPECT_EQ(checked.lines, with_checks(plain.lines, file.images));
    ASSERT_EQ(checked.checks.size(), started);
    for (std::size_t n = 0; n < started; ++n) {
      const std::vector<std::size_t>& offsets = file.images[n].data_offsets;
      std::size_t held = 0;
      while (held < offsets.size() && offsets[held] < cut) ++held;
      expect_as_reference(checked.checks[n], file.plans[n], file.images[n], n + 1, file.colors[n],
                          held);
    }
  }
  EXPECT_GT(cuts, 100);
}

}  // namespace
}  // namespace quarvel
