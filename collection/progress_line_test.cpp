/*
 * Checks the exact progress text, including zero seconds and counts beyond 32 bits, and whether
 * the line is wanted in three modes, using a temporary file as the non-terminal.
 */
#include "collection/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace quarvel {
namespace {

TEST(ProgressLine, TextOfTheFigures) {
  // 2.5 MB in 2 s is exactly 1.25, a tie that rounds to the even digit, 1.2.
  EXPECT_EQ(progress_text({3, 20, 2500000}, 2.0),
            "\rquarvel-json: 3 of 20 files, 2.5 MB, 1.2 MB/s\033[K");
  // No division by nothing at the start.
  EXPECT_EQ(progress_text({0, 0, 1000000}, 0.0),
            "\rquarvel-json: 0 of 0 files, 1.0 MB, 1000.0 MB/s\033[K");
  EXPECT_EQ(progress_text({12345678901ull, 12345678902ull, 0}, 1.0),
            "\rquarvel-json: 12345678901 of 12345678902 files, 0.0 MB, 0.0 MB/s\033[K");
}

TEST(ProgressLine, WantedAsAskedAndByDefaultOnlyOnATerminal) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(progress_wanted(progress_mode::always, file));
  EXPECT_FALSE(progress_wanted(progress_mode::never, file));
  EXPECT_FALSE(progress_wanted(progress_mode::automatic, file));
  std::fclose(file);
}

}  // namespace
}  // namespace quarvel
