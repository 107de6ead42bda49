// The spill log: varints laid down and read back, records of every length through limits that
// move them to the temporary file and straddle its chunks, the file made where TMPDIR says and
// tried once, a write to it that fails, a file cut at every length or that cannot be read, and
// memory that runs out.
#include "json/spill_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "scan/byte_source.h"
#include "testing/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quarvel {
namespace {

using testing::gif_bytes;

// Each value's 7-bit groups, low first, written out by hand: the lengths at each boundary and
// the largest value, ten bytes with one bit in the last.
TEST(SpillLog, VarintsAreSevenBitGroupsLowFirst) {
  struct varint_case {
    std::uint64_t value;
    std::vector<unsigned char> bytes;
  };
  const varint_case cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x80, 0x80, 0x01}},
      {4294967295u, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {std::uint64_t{1} << 63, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
      {UINT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  json_side side;
  for (const varint_case& c : cases) {
    unsigned char room[side_record_room];
    unsigned char* const end = write_varint(room, c.value);
    EXPECT_EQ(std::vector<unsigned char>(+room, end), c.bytes) << c.value;
    commit_record(side, write_varint(record_room(side), c.value));
  }
  side_reader records(side);
  for (const varint_case& c : cases) {
    ASSERT_FALSE(records.at_end());
    EXPECT_EQ(records.varint(), c.value);
  }
  EXPECT_TRUE(records.at_end());
}

// A record of `fields` varints of `seed`'s making and raw bytes after them: every length from
// 1 to 75 bytes as `n` goes round.
struct test_record {
  std::vector<std::uint64_t> fields;
  std::vector<unsigned char> raw;
};

test_record record_number(std::uint64_t n) {
  test_record record;
  const auto count = static_cast<std::size_t>(n % 7);
  std::uint64_t value = n * 0x9E3779B97F4A7C15u;
  for (std::size_t field = 0; field < count; ++field) {
    record.fields.push_back(value >> (value % 64));
    value = value * 6364136223846793005u + 1442695040888963407u;
  }
  for (std::size_t byte = 0; byte < 1 + n % 5; ++byte) {
    record.raw.push_back(static_cast<unsigned char>(n + byte));
  }
  return record;
}

void keep(json_side& side, const test_record& record) {
  unsigned char* at = record_room(side);
  *at++ = static_cast<unsigned char>(record.fields.size());
  for (const std::uint64_t field : record.fields) at = write_varint(at, field);
  *at++ = static_cast<unsigned char>(record.raw.size());
  for (const unsigned char byte : record.raw) *at++ = byte;
  commit_record(side, at);
}

std::vector<test_record> read_back(side_reader& records) {
  std::vector<test_record> read;
  while (!records.at_end()) {
    test_record record;
    for (std::uint8_t count = records.byte(); count != 0; --count) {
      record.fields.push_back(records.varint());
    }
    for (std::uint8_t count = records.byte(); count != 0; --count) {
      record.raw.push_back(records.byte());
    }
    read.push_back(record);
  }
  return read;
}

bool operator==(const test_record& a, const test_record& b) {
  return a.fields == b.fields && a.raw == b.raw;
}

// Records of every length, through limits that keep them all in memory or move them to the
// file a record at a time, in chunks they straddle: all come back, in order, and again after
// a rewind.
TEST(SpillLog, RecordsOfEveryLengthComeBackInOrderThroughAnyLimit) {
  std::vector<test_record> kept;
  for (std::uint64_t n = 0; n < 3000; ++n) kept.push_back(record_number(n));
  for (const std::size_t limit : {std::size_t{1}, std::size_t{7}, std::size_t{100},
                                  std::size_t{4096}, side_limit}) {
    SCOPED_TRACE(limit);
    json_side side;
    side.limit = limit;
    for (const test_record& record : kept) keep(side, record);
    EXPECT_EQ(side.spill != nullptr, limit < side_limit);
    EXPECT_FALSE(side.no_file);
    side_reader records(side);
    EXPECT_TRUE(read_back(records) == kept);
    records.rewind();
    EXPECT_TRUE(read_back(records) == kept) << "after a rewind";
    EXPECT_FALSE(side.failed);
  }
}

#ifndef _WIN32
// Puts 4-byte records into `side` until `count` are kept; returns what was laid down.
std::vector<std::uint64_t> keep_records(json_side& side, std::uint64_t count) {
  std::vector<std::uint64_t> kept;
  for (std::uint64_t n = 0; n < count; ++n) {
    commit_record(side, write_varint(record_room(side), 1000 + n));
    kept.push_back(1000 + n);
  }
  return kept;
}

std::vector<std::uint64_t> read_records(json_side& side) {
  std::vector<std::uint64_t> read;
  side_reader records(side);
  while (!records.at_end()) read.push_back(records.varint());
  return read;
}

// A write to the temporary file that fails (a full disk, the file's descriptor on /dev/full for
// a while): the blocks written before stay in the file, the records from then on stay in
// memory, and every one comes back in order.
TEST(SpillLog, AWriteThatFailsKeepsTheRecordsInMemory) {
  json_side side;
  side.limit = 64;
  std::vector<std::uint64_t> kept = keep_records(side, 100);
  ASSERT_NE(side.spill, nullptr);
  const std::uint64_t spilled = side.spilled;
  ASSERT_GT(spilled, 0u);
  const int file = ::dup(fileno(side.spill));
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(file, 0);
  ASSERT_GE(full, 0);
  ASSERT_GE(::dup2(full, fileno(side.spill)), 0);
  ::close(full);
  for (const std::uint64_t n : keep_records(side, 100)) kept.push_back(n + 100);
  EXPECT_TRUE(side.no_file);
  EXPECT_EQ(side.spilled, spilled) << "a block counted that the file does not hold";
  ASSERT_GE(::dup2(file, fileno(side.spill)), 0);
  ::close(file);
  std::vector<std::uint64_t> expected;
  for (std::uint64_t n = 0; n < 200; ++n) expected.push_back(1000 + n % 100);
  EXPECT_EQ(read_records(side), expected);
  EXPECT_FALSE(side.failed);
}

// The temporary file cut at every length, as a disk that lost the rest would leave it: the
// reader gives the records before the cut, never one it did not read whole nor one of memory
// after a gap, and the side says it failed for any cut short of the whole.
TEST(SpillLog, AFileCutAtEveryLengthGivesOnlyTheRecordsBeforeTheCut) {
  std::uint64_t whole = 0;
  for (std::uint64_t keep_bytes = 0;; ++keep_bytes) {
    SCOPED_TRACE(keep_bytes);
    json_side side;
    side.limit = 16;  // chunks of 96 bytes: records straddle them
    std::vector<test_record> kept;
    for (std::uint64_t n = 0; n < 60; ++n) {
      kept.push_back(record_number(n));
      keep(side, kept.back());
    }
    ASSERT_NE(side.spill, nullptr);
    whole = side.spilled;
    if (keep_bytes > whole) break;
    ASSERT_EQ(::ftruncate(fileno(side.spill), static_cast<off_t>(keep_bytes)), 0);
    side_reader records(side);
    const std::vector<test_record> read = read_back(records);
    ASSERT_LE(read.size(), kept.size());
    EXPECT_TRUE(std::equal(read.begin(), read.end(), kept.begin()));
    EXPECT_EQ(side.failed, keep_bytes < whole);
    if (keep_bytes < whole) {
      EXPECT_EQ(side.error, EIO);
    } else {
      EXPECT_EQ(read.size(), kept.size());
    }
  }
  EXPECT_GT(whole, 96u * 3);
}

#if defined(__linux__) && !defined(QUARVEL_SANITIZED) && !defined(QUARVEL_EMULATOR)
// Limits this process's address space to what it has mapped now and `more` bytes: from
// /proc/self/statm, whose first figure is that size in pages.
bool limit_address_space(std::size_t more) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  if (!(statm >> pages)) return false;
  const auto size = static_cast<rlim_t>(pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
  const rlimit limit{size + more, size + more};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// Records kept in memory (no temporary file to be had) until the address space runs out, in a
// child process whose limit is set so: the record that finds no room ends the scan's input
// there, as a read that failed with ENOMEM, and every record before it reads back. It threw
// std::bad_alloc, which ended the whole run of quarvel-json.
TEST(SpillLogDeathTest, MemoryThatRunsOutEndsTheInputAndKeepsTheRecordsBefore) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload != nullptr && std::string_view(preload).find("vgpreload") != std::string_view::npos) {
    GTEST_SKIP() << "under valgrind, whose own memory the limit would take";
  }
  EXPECT_EXIT(
      {
        const gif_bytes gif = testing::small_file();
        byte_source in = memory_source(gif);
        json_side side;
        side.no_file = true;
        side.input = &in;
        if (!limit_address_space(16 << 20)) std::_Exit(2);
        std::uint64_t kept = 0;
        for (; in.read_error == 0 && kept < 100000000; ++kept) {
          commit_record(side, write_varint(record_room(side), kept));
        }
        if (in.read_error != ENOMEM || !side.dropping || offset(in) != 0 || kept < 1000000) {
          std::_Exit(3);
        }
        side_reader records(side);
        std::uint64_t read = 0;
        for (; !records.at_end(); ++read) {
          if (records.varint() != read) std::_Exit(4);
        }
        std::_Exit(read == kept - 1 ? 0 : 5);  // the last one found no room
      },
      ::testing::ExitedWithCode(0), "");
}

#endif

// The temporary file goes where TMPDIR says and is gone from there at once; where none can be
// made it is tried once, not once a record, and the records stay in memory, all of them.
TEST(SpillLog, TemporaryFileInTmpdirUnlinkedAndTriedOnce) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("quarvel_side_tmpdir_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  {
    ::setenv("TMPDIR", dir.c_str(), 1);  // no such directory yet
    json_side side;
    side.limit = 64;
    const std::vector<std::uint64_t> first = keep_records(side, 100);
    EXPECT_EQ(side.spill, nullptr);
    EXPECT_TRUE(side.no_file);
    std::filesystem::create_directories(dir);  // a later try would now succeed
    std::vector<std::uint64_t> all = first;
    for (const std::uint64_t n : keep_records(side, 100)) all.push_back(n);
    EXPECT_EQ(side.spill, nullptr) << "tried again";
    EXPECT_EQ(read_records(side).size(), 200u);
    EXPECT_FALSE(side.failed);
  }
  {
    json_side side;
    side.limit = 64;
    const std::vector<std::uint64_t> kept = keep_records(side, 100);
    ASSERT_NE(side.spill, nullptr);
    EXPECT_GT(side.spilled, 0u);
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "left in TMPDIR";
    EXPECT_EQ(read_records(side), kept);
  }
  std::filesystem::remove_all(dir);
  if (old != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

// Records that cannot be read back from the file (its descriptor now one that only writes): the
// side says so with the errno value, and the reader gives none of a record it did not read
// whole; the object then has status 6 and names the temporary file.
TEST(SpillLog, RecordsThatCannotBeReadBackAreAFailureNeverAWrongRecord) {
  json_side side;
  side.limit = 64;
  keep_records(side, 100);
  ASSERT_NE(side.spill, nullptr);
  const int write_only = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(write_only, 0);
  ASSERT_GE(::dup2(write_only, fileno(side.spill)), 0);
  ::close(write_only);
  for (const std::uint64_t record : read_records(side)) {
    EXPECT_GE(record, 1000u);
    EXPECT_LT(record, 1100u);
  }
  EXPECT_TRUE(side.failed);
  EXPECT_EQ(side.error, EBADF);
}
#endif

}  // namespace
}  // namespace quarvel
