#include "words/system_words.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace quarvel {
namespace {

// The same words as strerror, the C library's own, in this one thread.
TEST(SystemWords, AreStrerrorsWords) {
  for (const int error : {EIO, ENOENT, EACCES, ENOSPC, EPIPE, EISDIR, ELOOP, EINTR, 0}) {
    SCOPED_TRACE(error);
    EXPECT_EQ(system_words(error), std::strerror(error));
    char buffer[system_words_room];
    EXPECT_EQ(system_words(error, buffer), std::strerror(error));
  }
}

// Numbers the system does not know get words too (some C libraries put the number in a
// buffer of their own), each its own also when many threads ask at once: a shared buffer would
// hand one thread another's number.
TEST(SystemWords, UnknownNumbersInManyThreadsEachGetTheirOwn) {
  std::vector<std::string> expected;
  for (int t = 0; t < 8; ++t) expected.push_back(std::strerror(100000 + t));
  for (const std::string& words : expected) EXPECT_NE(words, "");
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong, &expected] {
      const auto mine = static_cast<std::size_t>(t);
      for (int n = 0; n < 2000; ++n) {
        if (system_words(100000 + t) != expected[mine]) ++wrong[mine];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << t;
}

}  // namespace
}  // namespace quarvel
