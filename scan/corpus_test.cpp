// Every real-world file of the shared corpus, many of them malformed on purpose: the scan
// ends, its status is one of the scan's own, the report ends as that status says, and the
// JSON line says what the report says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/scan_checks.h"
#include "testing/json_checks.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

fs::path corpus_directory() { return fs::path(QUARVEL_SOURCE_DIR) / ".." / "shared" / "corpus"; }

TEST(Corpus, EveryFileEndsAsItsStatusSays) {
  const fs::path directory = corpus_directory();
  if (!fs::is_directory(directory)) GTEST_SKIP() << "no corpus at " << directory;
  int files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (entry.path().extension() != ".gif") continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream stream(entry.path(), std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(stream), {}};
    // The same contract as the fuzz target's: a status of 0 to 3, the report ending with that
    // status's message, the input read to its end, the three notations agreeing.
    checks::scan_outcome hexadecimal;
    const char* breach = checks::breach_in_any_notation(bytes, hexadecimal);
    EXPECT_EQ(breach, nullptr) << breach << "\n" << hexadecimal.text;
    EXPECT_EQ(checks::json_breach(bytes, hexadecimal), "") << hexadecimal.text;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace quarvel
