// The order of the output: lines handed over in any order, by one thread or many, through rooms
// that fill, wrap and overflow, or straight out from a taken output, come out in input order and
// whole; a write that fails ends the output with its errno value; a stop waits for the line
// being written.
#include "collection/ordered_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace quarvel {
namespace {

// The output's file, read back whole.
struct output_file {
  output_file() : file(std::tmpfile()) {
    // Unbuffered, as run_collection makes standard output: a line written straight from its job
    // and the lines the output writes with writev then meet in order.
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  }
  ~output_file() {
    if (file != nullptr) std::fclose(file);
  }
  std::string text() const {
    std::fflush(file);
    std::string all;
    std::rewind(file);
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) != 0;) {
      all.append(chunk, got);
    }
    return all;
  }
  std::FILE* file;
};

// The line of input `index`, `size` bytes long: its number, then letters, then "\n".
std::string line_of(std::uint64_t index, std::size_t size) {
  std::string line = std::to_string(index) + ':';
  while (line.size() + 1 < size) line += static_cast<char>('a' + (index + line.size()) % 26);
  return line + '\n';
}

// One thread, every call one that cannot wait: lines come early into rooms of 64 bytes, one of
// them wraps past the end of its ring, and each goes out once those before it have.
TEST(OrderedOutput, LinesThatComeEarlyWaitInTheirRoomsAndWrap) {
  output_file file;
  ordered_output output(file.file);
  ASSERT_EQ(output.make_lanes(3, 64), 3u);
  const std::string lines[] = {line_of(0, 10), line_of(1, 40), line_of(2, 10), line_of(3, 20),
                               line_of(4, 10), line_of(5, 30)};
  output.finish(1, 1, lines[1]);
  output.finish(1, 3, lines[3]);  // room 1: 60 of 64 bytes
  output.finish(2, 2, lines[2]);
  EXPECT_EQ(output.written(), 0u);
  output.finish(0, 0, lines[0]);  // 0 goes, then 1 and 2 from the rooms; 3 waits for nothing
  EXPECT_EQ(output.written(), 4u);
  output.finish(1, 5, lines[5]);  // would be early: room 1 is empty again
  output.finish(2, 4, lines[4]);
  EXPECT_EQ(output.written(), 6u);
  std::string expected;
  for (const std::string& line : lines) expected += line;
  EXPECT_EQ(file.text(), expected);
}

TEST(OrderedOutput, LineThatWrapsPastTheEndOfItsRoomComesOutWhole) {
  output_file file;
  ordered_output output(file.file);
  ASSERT_EQ(output.make_lanes(2, 64), 2u);
  const std::string lines[] = {line_of(0, 8),  line_of(1, 40), line_of(2, 8),
                               line_of(3, 20), line_of(4, 8),  line_of(5, 30)};
  output.finish(1, 1, lines[1]);
  output.finish(1, 3, lines[3]);  // bytes 40 to 59
  output.finish(0, 0, lines[0]);  // 0 and 1 go; 3 is left in room 1 from byte 40
  output.finish(1, 5, lines[5]);  // bytes 60 to 63, then 0 to 25: two pieces
  output.finish(0, 2, lines[2]);  // 2, then 3 from room 1
  output.finish(0, 4, lines[4]);  // 4, then 5 in its two pieces
  std::string expected;
  for (const std::string& line : lines) expected += line;
  EXPECT_EQ(file.text(), expected);
}

// Many jobs, each taking every n-th input in order as a job does, with lines of every size:
// some wait in a room that fills, some are larger than the room and wait for their turn, some
// take the output and go straight out in pieces. Whatever the threads' timing, the file holds
// every line once, in order.
TEST(OrderedOutput, ManyJobsInAnyTimingWriteInInputOrder) {
  for (const unsigned jobs : {2u, 3u, 8u}) {
    SCOPED_TRACE(jobs);
    output_file file;
    ordered_output output(file.file);
    ASSERT_EQ(output.make_lanes(jobs, 512), jobs);
    constexpr std::uint64_t count = 600;
    std::vector<std::size_t> sizes(count);
    std::mt19937 random(jobs);
    for (std::size_t& size : sizes) {
      const auto kind = random() % 10;
      size = static_cast<std::size_t>(kind < 6   ? 10 + random() % 100
                                      : kind < 8 ? 300 + random() % 200
                                                 : 600 + random() % 2000);
    }
    std::vector<std::thread> threads;
    for (unsigned job = 0; job < jobs; ++job) {
      threads.emplace_back([&, job] {
        std::mt19937 pause(job);
        for (std::uint64_t index = job; index < count; index += jobs) {
          if (pause() % 8 == 0) std::this_thread::yield();
          const std::size_t size = sizes[static_cast<std::size_t>(index)];
          const std::string line = line_of(index, size);
          if (size > 1000 && output.take(index)) {
            // Straight out, in pieces, as a long line's report writes it.
            for (std::size_t at = 0; at < line.size(); at += 100) {
              std::fwrite(line.data() + at, 1, std::min<std::size_t>(100, line.size() - at),
                          output.file());
            }
            output.release();
          } else {
            output.finish(job, index, line);
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::string expected;
    for (std::uint64_t index = 0; index < count; ++index) {
      expected += line_of(index, sizes[static_cast<std::size_t>(index)]);
    }
    EXPECT_EQ(output.written(), count);
    EXPECT_TRUE(file.text() == expected) << "another order or other bytes";
    EXPECT_FALSE(output.failed());
  }
}

// A line that is next takes the output at once; one that is not, or while another holds it,
// does not.
TEST(OrderedOutput, TryTakeOnlyWhenNextAndFree) {
  output_file file;
  ordered_output output(file.file);
  EXPECT_FALSE(output.try_take(1));
  EXPECT_TRUE(output.try_take(0));
  EXPECT_FALSE(output.try_take(0));
  output.release();
  EXPECT_TRUE(output.try_take(1));
  output.release();
  EXPECT_EQ(output.written(), 2u);
}

#ifndef _WIN32
// A write that fails ends the output with the errno value of that write, and no one waits for
// a turn that will not come: a full disk, and a pipe nobody reads with SIGPIPE ignored.
TEST(OrderedOutput, FailedWriteKeepsItsErrnoAndWakesEveryWaiter) {
  const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  std::FILE* closed_pipe = ::fdopen(ends[1], "wb");
  std::FILE* full = std::fopen("/dev/full", "wb");
  struct failing_case {
    std::FILE* file;
    int error;
  };
  for (const failing_case& c : {failing_case{closed_pipe, EPIPE}, failing_case{full, ENOSPC}}) {
    if (c.file == nullptr) continue;
    SCOPED_TRACE(c.error);
    ordered_output output(c.file);
    ASSERT_EQ(output.make_lanes(2, 64), 2u);
    std::thread late([&] {
      output.finish(1, 1, line_of(1, 200));  // larger than its room: waits for its turn
      errno = 0;                              // what a later read may do
      output.finish(1, 2, line_of(2, 10));
    });
    output.finish(0, 0, line_of(0, 10));
    late.join();
    EXPECT_TRUE(output.failed());
    EXPECT_EQ(output.error(), c.error);
    EXPECT_FALSE(output.take(5));
    EXPECT_FALSE(output.try_take(1));
    std::fclose(c.file);
  }
  std::signal(SIGPIPE, old_handler);
}
#endif

// A stop while a line goes out straight from its job waits for that line's end; after it no line
// is written, and the jobs that wait are let go. The line ends only once the stop has begun
// (the output has failed), not after a delay that a busy machine may outlast.
TEST(OrderedOutput, StopWaitsForTheLineBeingWrittenAndWritesNoMore) {
  output_file file;
  ordered_output output(file.file);
  ASSERT_EQ(output.make_lanes(2, 64), 2u);
  ASSERT_TRUE(output.take(0));
  std::atomic<bool> line_ended = false;
  std::thread writer([&] {
    std::fputs("0:first ", output.file());
    while (!output.failed()) std::this_thread::yield();
    std::fputs("half\n", output.file());
    line_ended = true;
    output.release();
  });
  std::thread waiting([&] { output.finish(1, 1, line_of(1, 200)); });
  output.stop();
  EXPECT_TRUE(line_ended);
  writer.join();
  waiting.join();
  output.finish(1, 2, line_of(2, 10));
  EXPECT_EQ(file.text(), "0:first half\n");
  EXPECT_TRUE(output.failed());
  EXPECT_EQ(output.error(), 0);
}

}  // namespace
}  // namespace quarvel
