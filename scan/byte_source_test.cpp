#include "scan/byte_source.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "scan/test_support.h"

namespace quarvel {
namespace {

struct file_closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

file_handle temporary_file_with(const testing::gif_bytes& bytes) {
  file_handle file(std::tmpfile());
  EXPECT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  std::rewind(file.get());
  return file;
}

TEST(ByteSource, EndOfFileStaysOnceReached) {
  const testing::gif_bytes bytes = {0x00, 0xFF};
  byte_source in = memory_source(bytes);
  EXPECT_EQ(read_byte(in), 0x00);
  EXPECT_EQ(read_byte(in), 0xFF);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read_byte(in), end_of_file);
}

TEST(ByteSource, WordsAreLittleEndianAndMissingBytesAreAllOnes) {
  const testing::gif_bytes bytes = {0x34, 0x12, 0x80};
  byte_source in = memory_source(bytes);
  EXPECT_EQ(read_word(in), 0x1234);
  EXPECT_EQ(read_word(in), 0xFF80);
  EXPECT_EQ(read_word(in), 0xFFFF);
  EXPECT_EQ(read_field(in), 0xFF);
}

TEST(ByteSource, SkipNoticesTheEndAcrossRefills) {
  const testing::gif_bytes bytes(100, 7);
  for (const std::size_t capacity : {1u, 3u, 64u, 100u, 4096u}) {
    SCOPED_TRACE(capacity);
    file_handle file = temporary_file_with(bytes);
    std::vector<unsigned char> buffer(capacity);
    byte_source in = file_source(file.get(), buffer);
    EXPECT_TRUE(skip_bytes(in, 0));
    EXPECT_TRUE(skip_bytes(in, 60));
    EXPECT_EQ(read_byte(in), 7);
    EXPECT_TRUE(skip_bytes(in, 39));
    EXPECT_FALSE(skip_bytes(in, 1));
    EXPECT_EQ(read_byte(in), end_of_file);
  }
}

// Every byte value but the three stops, in order: the values next to each stop are in it.
testing::gif_bytes bytes_other_than(std::array<unsigned char, 3> stops, std::size_t count) {
  testing::gif_bytes bytes;
  for (unsigned value = 0; bytes.size() < count; value = (value + 1) % 256) {
    const auto byte = static_cast<unsigned char>(value);
    if (byte != stops[0] && byte != stops[1] && byte != stops[2]) bytes.push_back(byte);
  }
  return bytes;
}

constexpr std::array<unsigned char, 3> separators = {',', '!', ';'};

// Runs shorter and longer than the blocks that the search tests whole, ending in each stop.
TEST(ByteSource, SkipUntilAnyStopsBeforeTheFirstStop) {
  for (const std::size_t run : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u}) {
    for (const unsigned char stop : separators) {
      testing::gif_bytes bytes = bytes_other_than(separators, run);
      testing::append(bytes, {stop, ';'});
      byte_source in = memory_source(bytes);
      EXPECT_EQ(skip_until_any(in, separators), run) << "stop " << stop;
      EXPECT_EQ(read_byte(in), stop) << run;
      EXPECT_EQ(skip_until_any(in, separators), 0u);
    }
    const testing::gif_bytes no_stop = bytes_other_than(separators, run);
    byte_source in = memory_source(no_stop);
    EXPECT_EQ(skip_until_any(in, separators), run);
    EXPECT_EQ(read_byte(in), end_of_file);
    EXPECT_EQ(skip_until_any(in, separators), 0u);
  }
}

TEST(ByteSource, SkipUntilAnyCarriesOnAcrossRefills) {
  testing::gif_bytes bytes = bytes_other_than(separators, 150);
  bytes.push_back('!');
  const testing::gif_bytes tail = bytes_other_than(separators, 70);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  for (const std::size_t capacity : {1u, 3u, 64u, 65u, 100u, 151u, 4096u}) {
    SCOPED_TRACE(capacity);
    file_handle file = temporary_file_with(bytes);
    std::vector<unsigned char> buffer(capacity);
    byte_source in = file_source(file.get(), buffer);
    EXPECT_EQ(skip_until_any(in, separators), 150u);
    EXPECT_EQ(read_byte(in), '!');
    EXPECT_EQ(skip_until_any(in, separators), 70u);
    EXPECT_EQ(read_byte(in), end_of_file);
  }
}

// Runs of every length up to a few hundred and around each power of two up to 64 Ki, back to
// back, each ended by one of the stops in turn: a stop falls at every place of a block of the
// search (its first byte, its last, past it), whatever the alignment of the run's start, and,
// read from a file, at every place around a refill.
TEST(ByteSource, SkipUntilAnyStopsAtAStopAnywhereInABlock) {
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 600; ++length) lengths.push_back(length);
  for (std::size_t power = 1024; power <= 65536; power *= 2) {
    for (const std::size_t length : {power - 1, power, power + 1}) lengths.push_back(length);
  }
  testing::gif_bytes bytes;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const testing::gif_bytes run = bytes_other_than(separators, lengths[i]);
    bytes.insert(bytes.end(), run.begin(), run.end());
    bytes.push_back(separators[i % 3]);
  }
  const auto check_runs = [&](byte_source& in) {
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      ASSERT_EQ(skip_until_any(in, separators), lengths[i]) << "run " << i;
      ASSERT_EQ(read_byte(in), separators[i % 3]) << "run " << i;
    }
    EXPECT_EQ(skip_until_any(in, separators), 0u);
    EXPECT_EQ(read_byte(in), end_of_file);
  };
  for (std::size_t skew = 0; skew < 8; ++skew) {
    SCOPED_TRACE(skew);
    // The bytes start `skew` bytes into a copy, so that no run starts where the original does.
    std::vector<unsigned char> shifted(skew, 0);
    shifted.insert(shifted.end(), bytes.begin(), bytes.end());
    byte_source in = memory_source(std::span(shifted).subspan(skew));
    check_runs(in);
  }
  for (const std::size_t capacity : {3u, 64u, 100u, 4096u}) {
    SCOPED_TRACE(capacity);
    file_handle file = temporary_file_with(bytes);
    std::vector<unsigned char> buffer(capacity);
    byte_source in = file_source(file.get(), buffer);
    check_runs(in);
  }
}

// A file read through buffers of every small size gives the same report as the same bytes in
// memory: no byte is lost or read twice at a refill.
TEST(ByteSource, FileReportMatchesMemoryReportAtEveryBufferSize) {
  testing::gif_bytes gif = testing::screen(4, 4, 0x81);
  testing::append_colors(gif, 4);
  testing::append(gif, {'!', 249});
  testing::append_chain(gif, {4, 3});
  testing::append_image_descriptor(gif, 0, 0, 4, 4, 0x80);
  testing::append_colors(gif, 2);
  testing::append(gif, {2});
  testing::append_chain(gif, {7, 1});
  testing::append(gif, {'x', ';', 'y'});
  const std::string expected = testing::scan(gif).report;

  for (std::size_t capacity = 1; capacity <= gif.size() + 1; ++capacity) {
    file_handle file = temporary_file_with(gif);
    std::vector<unsigned char> buffer(capacity);
    byte_source in = file_source(file.get(), buffer);
    std::string text;
    report& out = testing::text_report(text);
    EXPECT_EQ(run_scan(in, out, color_opt::hexadecimal), exit_ok);
    flush(out);
    EXPECT_EQ(text, expected) << "buffer of " << capacity;
  }
}

}  // namespace
}  // namespace quarvel
