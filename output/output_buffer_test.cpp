#include "output/output_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "scan/blocks.h"
#include "scan/color_table.h"
#include "testing/test_support.h"

namespace quarvel {
namespace {

using testing::gif_bytes;
using testing::text_report;

TEST(OutputBuffer, NumbersArePaddedLikePrintf) {
  struct number_case {
    std::uint64_t value;
    int width;
    const char* shown;
  };
  const number_case cases[] = {
      {0, 0, "0"},
      {7, 5, "    7"},
      {9, 2, " 9"},
      {10, 2, "10"},
      {99, 3, " 99"},
      {100, 3, "100"},
      {12345, 5, "12345"},
      {123456, 5, "123456"},
      {1000000, 2, "1000000"},
      {4294967295, 0, "4294967295"},
      {9999999999999999999u, 0, "9999999999999999999"},
      {10000000000000000000u, 0, "10000000000000000000"},
      {18446744073709551615u, 20, "18446744073709551615"},
      {42, 20, "                  42"},
      {42, 25, "                  42"},
      {42, -3, "42"},
  };
  for (const number_case& c : cases) {
    std::string text;
    output_buffer& out = text_report(text);
    put_number(out, c.value, c.width);
    flush(out);
    EXPECT_EQ(text, c.shown) << c.value << " in " << c.width;
  }
}

// Five-column figures are written by place, without a loop: every value up to past the
// largest five-digit one, and the largest of all, against printf.
TEST(OutputBuffer, FiguresArePaddedLikePrintf) {
  std::vector<std::uint64_t> values;
  for (std::uint64_t value = 0; value <= 100100; ++value) values.push_back(value);
  values.push_back(18446744073709551615u);
  std::string text;
  output_buffer& out = text_report(text);
  std::string expected;
  for (const std::uint64_t value : values) {
    put_figures(out, "<", value, "|", value % 1000);
    char figures[64];
    std::snprintf(figures, sizeof figures, "<%5" PRIu64 "|%5" PRIu64, value, value % 1000);
    expected += figures;
  }
  EXPECT_TRUE(flush(out));
  EXPECT_EQ(text, expected);
}

// Numbers, pieces written in place and plain text, many times over the size of the buffer, so
// that every kind of output meets the end of the buffer at every offset.
TEST(OutputBuffer, OutputAcrossManyBuffersArrivesWhole) {
  std::string text;
  output_buffer& out = text_report(text);
  std::string expected;
  for (std::uint64_t i = 0; i < 40000; ++i) {
    const int width = static_cast<int>(i % 9);
    put_number(out, i * 7919, width);
    char number[32];
    std::snprintf(number, sizeof number, "%*" PRIu64, width, i * 7919);
    expected += number;

    char* room = put_room(out, 3);
    room[0] = '<';
    room[1] = static_cast<char>('a' + i % 26);
    room[2] = '>';
    expected += {'<', static_cast<char>('a' + i % 26), '>'};

    const std::string_view piece = i % 2 == 0 ? "\n" : "\t\t# colors :     ";
    put(out, piece);
    expected += piece;
  }
  ASSERT_GT(expected.size(), 4 * out.buffer.size());
  EXPECT_TRUE(flush(out));
  EXPECT_EQ(text, expected);
}

// Each way that text reaches the buffer, started at every place near the buffer's end: the
// piece fits with room to spare, fills the buffer exactly, ends one byte short of its end, or
// runs one byte or more past it. What arrives is the filler and then the piece as it is
// written into an empty buffer.
TEST(OutputBuffer, EveryWayOfWritingMeetsTheEndOfTheBuffer) {
  constexpr std::size_t size = sizeof(output_buffer::buffer);
  gif_bytes table;
  testing::append_colors(table, 256);
  gif_bytes image;
  testing::append_image_descriptor(image, 65535, 1, 320, 200, 0xC7);
  testing::append_colors(image, 256);
  testing::append(image, {8});
  testing::append_chain(image, {255, 10});
  const gif_bytes extension = {249, 4, 0xAA, 0xAA, 0xAA, 0xAA, 0};  // code, one 4-byte sub-block

  struct writer_case {
    const char* name;
    std::function<void(output_buffer&)> write;
  };
  const std::string long_text = [&] {
    std::string text(size + 5, 'x');
    for (std::size_t i = 0; i < text.size(); i += 97) text[i] = static_cast<char>('A' + i % 26);
    return text;
  }();
  const auto list_table = [&](color_opt mode, int count) {
    return [&table, mode, count](output_buffer& out) {
      list_color_table(out, mode, table.data(), count);
    };
  };
  const writer_case writers[] = {
      {"short put", [](output_buffer& out) { put(out, "\nInterlaced: No"); }},
      {"put of a whole buffer",
       [&](output_buffer& out) { put(out, std::string_view(long_text).substr(0, size)); }},
      {"put longer than the buffer", [&](output_buffer& out) { put(out, long_text); }},
      {"number", [](output_buffer& out) { put_number(out, 18446744073709551615u); }},
      {"padded number", [](output_buffer& out) { put_number(out, 7, 5); }},
      {"figures",
       [](output_buffer& out) { put_figures(out, "\nImage Left: ", 65535, "\t\tImage Top: ", 0); }},
      {"room", [](output_buffer& out) { std::memcpy(put_room(out, 3), "<a>", 3); }},
      {"hexadecimal table", list_table(color_opt::hexadecimal, 256)},
      {"decimal table of two", list_table(color_opt::decimal, 2)},
      {"percentage table", list_table(color_opt::percentage, 256)},
      {"image",
       [&](output_buffer& out) {
         byte_source in = memory_source(image);
         report_listener listener{out, color_opt::decimal};
         scan_image(in, listener, 0, 1, 1);
       }},
      {"extension",
       [&](output_buffer& out) {
         byte_source in = memory_source(extension);
         report_listener listener{out};
         scan_extension(in, listener, 0);
       }},
  };
  std::string filler(size, ' ');
  for (std::size_t i = 0; i < size; ++i) filler[i] = static_cast<char>('a' + i % 26);

  for (const writer_case& writer : writers) {
    SCOPED_TRACE(writer.name);
    std::string expected;
    output_buffer& fresh = text_report(expected);
    writer.write(fresh);
    flush(fresh);
    // Every place within 40 bytes of the piece's end meeting the buffer's, and every 1009th
    // place between, the start of the buffer too.
    std::vector<std::size_t> free_room;
    for (std::size_t room = 0; room <= std::min(size, expected.size() + 40); ++room) {
      if (room <= 40 || room + 40 >= expected.size() || room % 1009 == 0) free_room.push_back(room);
    }
    free_room.push_back(size);
    for (const std::size_t room : free_room) {
      std::string text;
      output_buffer& out = text_report(text);
      put(out, std::string_view(filler).substr(0, size - room));
      ASSERT_EQ(out.used, size - room);
      writer.write(out);
      EXPECT_TRUE(flush(out));
      ASSERT_EQ(text.size(), size - room + expected.size()) << room << " bytes free";
      EXPECT_EQ(text.compare(0, size - room, filler, 0, size - room), 0) << room << " bytes free";
      EXPECT_EQ(text.substr(size - room), expected) << room << " bytes free";
    }
  }
}

TEST(OutputBuffer, TextLongerThanTheBufferArrivesWhole) {
  std::string text;
  output_buffer& out = text_report(text);
  put(out, "head ");
  std::string long_text(3 * out.buffer.size() + 17, 'x');
  for (std::size_t i = 0; i < long_text.size(); i += 1000) long_text[i] = 'y';
  put(out, long_text);
  put_number(out, 5, 3);
  EXPECT_TRUE(flush(out));
  EXPECT_EQ(text, "head " + long_text + "  5");
}

TEST(OutputBuffer, AFailedWriteIsLatched) {
  // A stream open only for reading refuses every write.
  std::FILE* file = std::fopen(QUARVEL_SOURCE_DIR "/README.md", "rb");
  ASSERT_NE(file, nullptr);
  static output_buffer out;
  out = output_buffer{};
  attach_file(out, file);
  put(out, "lost");
  EXPECT_FALSE(flush(out));
  put_number(out, 1);
  EXPECT_FALSE(flush(out));
  std::fclose(file);
}

#if defined(__GLIBC__)
// A stream that takes `accepted` bytes and fails every write after them (as write(2) does on
// a full disk: a short count, then errors) until it is mended: a disk that is freed.
struct flaky_sink {
  std::size_t accepted;
  std::string written;
  bool broken = false;
};

ssize_t flaky_write(void* cookie, const char* bytes, std::size_t size) {
  auto& sink = *static_cast<flaky_sink*>(cookie);
  if (!sink.broken && sink.written.size() + size > sink.accepted) {
    sink.broken = true;
    const std::size_t taken = sink.accepted - sink.written.size();
    sink.written.append(bytes, taken);
    if (taken != 0) return static_cast<ssize_t>(taken);
  }
  if (sink.broken) {
    errno = ENOSPC;
    return 0;  // how a cookie's write says that it failed
  }
  sink.written.append(bytes, size);
  return static_cast<ssize_t>(size);
}

// After the first write that fails, part-way or whole, nothing more goes out, even once the
// stream would take it again: a report with a hole in it would pass for a whole one.
TEST(OutputBuffer, NothingIsWrittenAfterAFailedWrite) {
  constexpr std::size_t size = sizeof(output_buffer::buffer);
  for (const std::size_t accepted : {std::size_t{0}, std::size_t{1}, size - 1, size, size + 1}) {
    SCOPED_TRACE(accepted);
    flaky_sink sink{accepted, {}};
    std::FILE* file = ::fopencookie(&sink, "w", {nullptr, flaky_write, nullptr, nullptr});
    ASSERT_NE(file, nullptr);
    static output_buffer out;
    out = output_buffer{};
    attach_file(out, file);
    std::string whole;
    bool mended = false;
    for (int i = 0; i < 9000; ++i) {
      const std::string line = "\nline " + std::to_string(i) + " of the report";
      put(out, line);
      whole += line;
      if (out.failed && !mended) {
        sink.broken = false;
        sink.accepted = SIZE_MAX;
        mended = true;
      }
    }
    ASSERT_GT(whole.size(), 2 * size + accepted);
    EXPECT_TRUE(mended);
    EXPECT_FALSE(flush(out));
    put(out, "\nmore");
    EXPECT_FALSE(flush(out));
    std::fclose(file);
    EXPECT_EQ(sink.written, whole.substr(0, accepted));
  }
}
#endif

}  // namespace
}  // namespace quarvel
