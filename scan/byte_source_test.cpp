#include "scan/byte_source.h"

#include <gtest/gtest.h>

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
    static report out;
    out = report{};
    attach_text(out, text);
    EXPECT_EQ(run_scan(in, out, color_opt::hexadecimal), exit_ok);
    flush(out);
    EXPECT_EQ(text, expected) << "buffer of " << capacity;
  }
}

}  // namespace
}  // namespace quarvel
