// The example files of examples/ and the reports kept beside them: the built program prints
// exactly those bytes and ends with the status given here. The comparison is of bytes, with
// POSIX line ends; under wine the harness undoes the console's "\r\n" first (e2e_support.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "testing/e2e_support.h"

namespace quarvel {
namespace {

using testing::e2e::read_file;
using testing::e2e::run_result;
namespace fs = std::filesystem;

class Examples : public testing::e2e::Quarvel {
 protected:
  static fs::path examples_directory() { return fs::path(QUARVEL_SOURCE_DIR) / "examples"; }
};

struct example {
  const char* name;
  int status;
};

// Every example, with the status that its reports end with.
constexpr example examples[] = {
    {"still", 0}, {"animation", 0}, {"interlaced", 0}, {"stray_bytes", 0}, {"truncated", 2},
};

struct mode {
  const char* option;
  const char* suffix;
};

constexpr mode modes[] = {{"-h", "hex"}, {"-d", "dec"}, {"-p", "pct"}};

TEST_F(Examples, ProgramPrintsTheReportsKeptBesideThem) {
  for (const example& e : examples) {
    const std::string gif = std::string(e.name) + ".gif";
    // Run on the bare name, as the reports were made in examples/.
    fs::copy_file(examples_directory() / gif, dir_ / gif);
    for (const mode& m : modes) {
      SCOPED_TRACE(std::string("quarvel ") + m.option + " " + gif);
      const std::string expected =
          read_file(examples_directory() / (std::string(e.name) + "." + m.suffix + ".txt"));
      ASSERT_FALSE(expected.empty()) << "no report kept for it";
      const run_result result = run({m.option, gif});
      EXPECT_EQ(result.out, expected);
      EXPECT_EQ(result.status, e.status);
      EXPECT_EQ(result.err, "");
    }
  }
}

TEST_F(Examples, EveryExampleFileHasItsReports) {
  std::set<std::string> listed;
  for (const example& e : examples) listed.insert(std::string(e.name) + ".gif");
  for (const fs::directory_entry& entry : fs::directory_iterator(examples_directory())) {
    if (entry.path().extension() != ".gif") continue;
    EXPECT_TRUE(listed.contains(entry.path().filename().string()))
        << entry.path().filename() << " has no row in the table of examples";
  }
}

TEST_F(Examples, ReadmeShowsTheStillPictureAsItIs) {
  const std::string readme = read_file(fs::path(QUARVEL_SOURCE_DIR) / "README.md");
  const std::string report = read_file(examples_directory() / "still.hex.txt");
  EXPECT_NE(readme.find("```\n" + report + "```\n"), std::string::npos)
      << "README.md no longer shows examples/still.hex.txt as it is";
}

}  // namespace
}  // namespace quarvel
