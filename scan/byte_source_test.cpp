#include "scan/byte_source.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "testing/test_support.h"

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "testing/thread_state.h"
#endif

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

// The searches over the buffer run once with each variant of the stop search in this build
// (scan/stop_search.h), each skipped where the processor lacks it.
class SkipUntilAny : public ::testing::TestWithParam<stop_search_variant> {
 protected:
  void SetUp() override {
    if (!GetParam().runs_here()) {
      GTEST_SKIP() << "the " << GetParam().name << " search does not run on this processor";
    }
  }

  std::uint64_t skip(byte_source& in) const {
    return skip_until_any(in, separators, GetParam().search);
  }
};

// Runs shorter and longer than the blocks that the search tests whole, ending in each stop.
TEST_P(SkipUntilAny, StopsBeforeTheFirstStop) {
  for (const std::size_t run : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u}) {
    for (const unsigned char stop : separators) {
      testing::gif_bytes bytes = bytes_other_than(separators, run);
      testing::append(bytes, {stop, ';'});
      byte_source in = memory_source(bytes);
      EXPECT_EQ(skip(in), run) << "stop " << stop;
      EXPECT_EQ(read_byte(in), stop) << run;
      EXPECT_EQ(skip(in), 0u);
    }
    const testing::gif_bytes no_stop = bytes_other_than(separators, run);
    byte_source in = memory_source(no_stop);
    EXPECT_EQ(skip(in), run);
    EXPECT_EQ(read_byte(in), end_of_file);
    EXPECT_EQ(skip(in), 0u);
  }
}

TEST_P(SkipUntilAny, CarriesOnAcrossRefills) {
  testing::gif_bytes bytes = bytes_other_than(separators, 150);
  bytes.push_back('!');
  const testing::gif_bytes tail = bytes_other_than(separators, 70);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  for (const std::size_t capacity : {1u, 3u, 64u, 65u, 100u, 151u, 4096u}) {
    SCOPED_TRACE(capacity);
    file_handle file = temporary_file_with(bytes);
    std::vector<unsigned char> buffer(capacity);
    byte_source in = file_source(file.get(), buffer);
    EXPECT_EQ(skip(in), 150u);
    EXPECT_EQ(read_byte(in), '!');
    EXPECT_EQ(skip(in), 70u);
    EXPECT_EQ(read_byte(in), end_of_file);
  }
}

// Runs of every length up to a few hundred and around each power of two up to 64 Ki, back to
// back, each ended by one of the stops in turn: a stop falls at every place of a block of the
// search (its first byte, its last, past it), whatever the alignment of the run's start, and,
// read from a file, at every place around a refill.
TEST_P(SkipUntilAny, StopsAtAStopAnywhereInABlock) {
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
      ASSERT_EQ(skip(in), lengths[i]) << "run " << i;
      ASSERT_EQ(read_byte(in), separators[i % 3]) << "run " << i;
    }
    EXPECT_EQ(skip(in), 0u);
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
  struct buffer_case {
    std::size_t each_read;
    std::size_t size;
  };
  for (const buffer_case c : {buffer_case{3, 3},
                              {64, 64},
                              {100, 100},
                              {4096, 4096},
                              {64, 256},
                              {100, 350},
                              {4096, 16384}}) {
    SCOPED_TRACE(::testing::Message() << "reads of " << c.each_read << " into " << c.size);
    file_handle file = temporary_file_with(bytes);
    std::vector<unsigned char> buffer(c.size);
    byte_source in = file_source(file.get(), buffer, c.each_read);
    check_runs(in);
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, SkipUntilAny,
                         ::testing::ValuesIn(stop_search_variants().begin(),
                                             stop_search_variants().end()),
                         [](const auto& variant) { return std::string(variant.param.name); });

// Each read goes into the buffer just past the one before, and to its front once the rest has
// no room for a whole read; bytes that a field needs from two reads come together all the same.
TEST(ByteSource, ReadsFillTheBufferInTurn) {
  testing::gif_bytes bytes(100);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
  struct recorded_stream {
    testing::failing_stream stream;
    const unsigned char* buffer;
    std::vector<std::ptrdiff_t> places;
  };
  const auto read_recorded = [](void* from, unsigned char* into, std::size_t capacity, int& error) {
    auto& recorded = *static_cast<recorded_stream*>(from);
    recorded.places.push_back(into - recorded.buffer);
    return testing::read_failing(&recorded.stream, into, capacity, error);
  };
  for (const std::size_t size : {30u, 31u, 39u}) {
    SCOPED_TRACE(size);
    std::vector<unsigned char> buffer(size);
    recorded_stream recorded{{bytes, bytes.size() + 1, EIO}, buffer.data(), {}};
    byte_source in = stream_source(read_recorded, &recorded, buffer, 10);
    unsigned char scratch[4];
    for (std::size_t at = 0; at < 96; at += 4) {
      const unsigned char* fields = read_fields(in, 3, scratch);
      ASSERT_EQ(fields[0], at) << at;
      ASSERT_EQ(fields[2], at + 2) << at;
      ASSERT_EQ(read_byte(in), static_cast<int>(at + 3)) << at;
    }
    EXPECT_EQ(skip_until_any(in, separators), 4u);
    const std::vector<std::ptrdiff_t> expected = {0, 10, 20, 0, 10, 20, 0, 10, 20, 0, 10};
    EXPECT_EQ(recorded.places, expected);
  }
}

// A file read through buffers of every small size gives the same report as the same bytes in
// memory: no byte is lost or read twice at a refill, nor where the reads start again at the
// buffer's front.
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
    // One read a buffer, two, and three with a byte to spare that no read fits into.
    for (const std::size_t size : {capacity, 2 * capacity, 3 * capacity + 1}) {
      file_handle file = temporary_file_with(gif);
      std::vector<unsigned char> buffer(size);
      byte_source in = file_source(file.get(), buffer, capacity);
      std::string text;
      output_buffer& out = testing::text_report(text);
      EXPECT_EQ(run_scan(in, out, color_opt::hexadecimal), exit_ok);
      flush(out);
      EXPECT_EQ(text, expected) << "reads of " << capacity << " into " << size;
    }
  }
}

// A failed read ends the input as the end of the file does, wherever it falls against the
// refills, and is told apart from a clean end by its errno value. Nothing is read after it,
// even from a source that would give more.
TEST(ByteSource, FailedReadEndsTheInputForGood) {
  const testing::gif_bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  struct failure_case {
    std::size_t fail_at;
    int error;
    std::size_t bytes_read;
    int read_error;
  };
  const failure_case cases[] = {
      {0, EIO, 0, EIO},      // the first read fails
      {6, EIO, 6, EIO},      // a read after the first fails
      {6, ENXIO, 6, ENXIO},  // whatever the reason
      {10, EIO, 10, EIO},    // the read that would have met the end fails instead
      {11, EIO, 10, 0},      // a clean end
  };
  for (const failure_case& c : cases) {
    for (const std::size_t capacity : {1u, 3u, 6u, 64u}) {
      for (const std::size_t reads : {1u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "fail at " << c.fail_at << ", reads of " << capacity
                                          << ", " << reads << " a buffer");
        testing::failing_stream stream{bytes, c.fail_at, c.error};
        byte_source in = testing::failing_source(stream, capacity, reads);
        for (std::size_t i = 0; i < c.bytes_read; ++i) EXPECT_EQ(read_byte(in), bytes[i]);
        EXPECT_EQ(read_byte(in), end_of_file);
        EXPECT_EQ(in.read_error, c.read_error);
        const int reads_made = stream.reads;
        EXPECT_EQ(read_byte(in), end_of_file);
        EXPECT_FALSE(skip_bytes(in, 1));
        EXPECT_EQ(skip_until_any(in, {',', '!', ';'}), 0u);
        EXPECT_EQ(stream.reads, reads_made);
        EXPECT_EQ(in.read_error, c.read_error);
      }
    }
  }
}

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
std::atomic<int> signals_taken = 0;
void count_signal(int) { ++signals_taken; }

// A signal that arrives while the read waits on a pipe, with a handler installed without
// SA_RESTART, makes read(2) fail with EINTR, and glibc's fread then marks the stream failed.
// No byte was lost: the file source reads on, and bytes that come in pieces are no error
// either. Each signal is sent once the reader sleeps in its read, the next once the handler
// has run: after a fixed delay, a busy machine's reader might not wait in a read yet.
TEST(ByteSource, ReadInterruptedBySignalIsNoError) {
  const long reader_id = testing::this_thread_id();
  if (testing::thread_state(reader_id) == 0) GTEST_SKIP() << "no /proc to see the read wait";
  const testing::gif_bytes gif = testing::small_file();
  const std::size_t half = gif.size() / 2;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  struct sigaction handler = {};
  handler.sa_handler = count_signal;
  sigemptyset(&handler.sa_mask);
  struct sigaction previous = {};
  ASSERT_EQ(::sigaction(SIGUSR1, &handler, &previous), 0);
  signals_taken = 0;

  const pthread_t reader = ::pthread_self();
  std::thread writer([&] {
    EXPECT_EQ(::write(ends[1], gif.data(), half), static_cast<ssize_t>(half));
    // The reader sleeps in nothing but its reads.
    for (int sent = 1; sent <= 2; ++sent) {
      testing::wait_until_asleep(reader_id);
      ::pthread_kill(reader, SIGUSR1);
      while (signals_taken < sent) std::this_thread::yield();
    }
    EXPECT_EQ(::write(ends[1], gif.data() + half, gif.size() - half),
              static_cast<ssize_t>(gif.size() - half));
    ::close(ends[1]);
  });
  std::FILE* file = ::fdopen(ends[0], "rb");
  ASSERT_NE(file, nullptr);
  std::vector<unsigned char> buffer(4096);
  byte_source in = file_source(file, buffer);
  std::string text;
  output_buffer& out = testing::text_report(text);
  const exit_status status = run_scan(in, out, color_opt::hexadecimal);
  flush(out);
  writer.join();
  std::fclose(file);
  ::sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_EQ(signals_taken, 2);
  EXPECT_EQ(in.read_error, 0);
  EXPECT_EQ(status, exit_ok);
  EXPECT_EQ(text, testing::small_file_report_hex);
}
#endif

}  // namespace
}  // namespace quarvel
