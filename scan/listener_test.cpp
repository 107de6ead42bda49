// The listener contract: which sub-blocks reach a listener that asks for bytes, with which
// offsets and bytes, across the read buffer's refills and at a cut; and what the bases pass on.
#include "scan/listener.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "scan/byte_source.h"
#include "scan/scan.h"
#include "testing/test_support.h"

namespace quarvel {
namespace {

using testing::gif_bytes;

// A listener missing a call is not one; a derived listener that names one call still is.
struct missing_end {
  static constexpr bool wants_image_bytes = false;
  static constexpr bool wants_extension_bytes = false;
  void header(const header_info&) {}
};
struct only_images : listener_base {
  void image(const image_info&) {}
};
static_assert(!scan_listener<missing_end>);
static_assert(scan_listener<only_images>);
static_assert(scan_listener<forwarding_listener<only_images>>);

// One sub-block as the test expects it: where its length byte is, its block, and its bytes.
struct seen_sub_block {
  block_kind kind;
  std::uint64_t block;
  std::uint64_t offset;
  unsigned length;
  std::vector<unsigned char> bytes;
  bool operator==(const seen_sub_block&) const = default;
};

template <bool Images, bool Extensions>
struct byte_listener : listener_base {
  static constexpr bool wants_image_bytes = Images;
  static constexpr bool wants_extension_bytes = Extensions;
  std::vector<seen_sub_block> seen;
  std::vector<fatal_info> fatals;
  std::uint64_t image_bytes = 0;
  std::uint64_t extension_bytes = 0;

  void sub_block(const sub_block_facts& f) {
    seen.push_back({f.kind, f.block, f.offset, f.length, {f.bytes.begin(), f.bytes.end()}});
  }
  void image_data(const image_data_info& d) { image_bytes += d.data_bytes; }
  void extension_data(const extension_data_info& d) { extension_bytes += d.data_bytes; }
  void fatal(const fatal_info& f) { fatals.push_back(f); }
};

// A screen, an extension of two sub-blocks, an image of three, a terminator; every data byte
// tells its own offset (mod 256), so that a sub-block handed over from the wrong place shows.
struct layout {
  gif_bytes gif;
  std::vector<seen_sub_block> extension_blocks;
  std::vector<seen_sub_block> image_blocks;
};

void append_sub_blocks(layout& into, std::vector<seen_sub_block>& expected, block_kind kind,
                       std::uint64_t block, std::initializer_list<unsigned> lengths) {
  for (const unsigned length : lengths) {
    seen_sub_block sub{kind, block, into.gif.size(), length, {}};
    into.gif.push_back(static_cast<unsigned char>(length));
    for (unsigned i = 0; i < length; ++i) {
      const auto byte = static_cast<unsigned char>(into.gif.size() & 0xFF);
      into.gif.push_back(byte);
      sub.bytes.push_back(byte);
    }
    expected.push_back(sub);
  }
  into.gif.push_back(0);
}

layout small_layout() {
  layout l;
  l.gif = testing::screen(4, 4, 0x00, 0, 0, "GIF89a");
  const std::uint64_t extension_at = l.gif.size();
  testing::append(l.gif, {'!', 0xFE});
  append_sub_blocks(l, l.extension_blocks, block_kind::extension, extension_at, {3, 255});
  const std::uint64_t image_at = l.gif.size();
  testing::append(l.gif, {',', 0, 0, 0, 0, 4, 0, 4, 0, 0x00, 2});
  append_sub_blocks(l, l.image_blocks, block_kind::image, image_at, {1, 200, 7});
  testing::append(l.gif, {';'});
  return l;
}

template <bool Images, bool Extensions>
byte_listener<Images, Extensions> scan_asking(const gif_bytes& gif) {
  byte_source in = memory_source(gif);
  byte_listener<Images, Extensions> listener;
  run_scan(in, listener);
  return listener;
}

TEST(Listener, SubBlocksReachOnlyAListenerThatAsksForTheirKind) {
  const layout l = small_layout();
  std::vector<seen_sub_block> both = l.extension_blocks;
  both.insert(both.end(), l.image_blocks.begin(), l.image_blocks.end());

  EXPECT_TRUE((scan_asking<false, false>(l.gif).seen.empty()));
  EXPECT_EQ((scan_asking<true, false>(l.gif).seen), l.image_blocks);
  EXPECT_EQ((scan_asking<false, true>(l.gif).seen), l.extension_blocks);
  const auto all = scan_asking<true, true>(l.gif);
  EXPECT_EQ(all.seen, both);
  // Asking for the bytes changes none of the totals.
  EXPECT_EQ(all.image_bytes, 208U);
  EXPECT_EQ(all.extension_bytes, 258U);
  EXPECT_TRUE(all.fatals.empty());
}

TEST(Listener, SubBlocksStraddlingTheReadBufferArriveWhole) {
  // Reads of 7 bytes put every refill boundary inside some sub-block; each read size from 1 to
  // 13 moves them about.
  const layout l = small_layout();
  for (std::size_t each_read = 1; each_read <= 13; ++each_read) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(l.gif.data(), 1, l.gif.size(), file), l.gif.size());
    std::rewind(file);
    std::vector<unsigned char> buffer(each_read * 3);
    byte_source in = file_source(file, buffer, each_read);
    byte_listener<true, true> listener;
    EXPECT_EQ(run_scan(in, listener), exit_ok) << "reads of " << each_read;
    EXPECT_EQ(listener.seen.size(), 5U) << "reads of " << each_read;
    if (listener.seen.size() == 5U) {
      EXPECT_EQ(listener.seen[3], l.image_blocks[1]) << "reads of " << each_read;
    }
    std::fclose(file);
  }
}

TEST(Listener, ACutSubBlockArrivesWithTheBytesThereThenTheFatalFact) {
  const layout whole = small_layout();
  const seen_sub_block& last = whole.image_blocks[2];  // 7 bytes
  for (unsigned kept = 0; kept < last.length; ++kept) {
    const gif_bytes cut(whole.gif.begin(),
                        whole.gif.begin() + static_cast<std::ptrdiff_t>(last.offset + 1 + kept));
    const auto listener = scan_asking<true, false>(cut);
    ASSERT_EQ(listener.seen.size(), 3U);
    seen_sub_block expected = last;
    expected.bytes.resize(kept);
    EXPECT_EQ(listener.seen.back(), expected) << kept << " bytes kept";
    ASSERT_EQ(listener.fatals.size(), 1U);
    EXPECT_EQ(listener.fatals[0].type, fatal_type::eof_in_image_data);
    EXPECT_EQ(listener.fatals[0].block, last.block);
    EXPECT_EQ(listener.fatals[0].offset, cut.size());
    EXPECT_EQ(listener.fatals[0].data_bytes, 208U);
  }
}

// Counts the images it sees itself and passes every fact on.
template <typename Inner>
struct counting_images : forwarding_listener<Inner> {
  int images = 0;
  void image(const image_info& f) {
    ++images;
    this->inner.image(f);
  }
};

TEST(Listener, AForwardingListenerPassesOnEveryFactAndTheBytesItsInnerAsksFor) {
  const layout l = small_layout();
  byte_listener<true, false> direct = scan_asking<true, false>(l.gif);

  byte_listener<true, false> inner;
  counting_images<byte_listener<true, false>> counting{{inner}};
  static_assert(decltype(counting)::wants_image_bytes &&
                !decltype(counting)::wants_extension_bytes);
  byte_source in = memory_source(l.gif);
  run_scan(in, counting);
  EXPECT_EQ(counting.images, 1);
  EXPECT_EQ(inner.seen, direct.seen);
  EXPECT_EQ(inner.image_bytes, direct.image_bytes);
  EXPECT_EQ(inner.extension_bytes, direct.extension_bytes);

  // The console report through a forwarding listener is the report.
  std::string text;
  output_buffer out = testing::text_report(text);
  report_listener report_text{out};
  forwarding_listener<report_listener> passing{report_text};
  byte_source again = memory_source(l.gif);
  run_scan(again, passing);
  flush(out);
  EXPECT_EQ(text, testing::scan(l.gif).report);
}

}  // namespace
}  // namespace quarvel
