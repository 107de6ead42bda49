// The walk and the names reader, in process: what a directory yields and in what order, what a
// link that cannot be followed gets, which "-" is standard input, and what a names list that
// fails to read gives.
#include "collection/walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quarvel {
namespace {

namespace fs = std::filesystem;

TEST(Walk, GifNamesInAnyCaseOfAsciiOnly) {
  struct name_case {
    const char* name;
    bool gif;
  };
  const name_case cases[] = {{"a.gif", true},   {"A.GIF", true},    {"b.GiF", true},
                             {".gif", true},    {"gif", false},     {"a.gifx", false},
                             {"a.jpg", false},  {"a.g\xC4\xB1" "f", false},  // dotless i
                             {"a.gi", false},   {"", false}};
  for (const name_case& c : cases) EXPECT_EQ(is_gif_name(c.name), c.gif) << c.name;
}

class WalkInDirectory : public ::testing::Test {
 protected:
  // A directory of this process's own: the cross builds' suites run at once on one machine,
  // and with the test's name alone one run's set-up emptied the directory another was walking.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quarvel_walk_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void touch(const fs::path& name) {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name) << "GIF";
  }

  std::vector<input> found(bool recursive, const std::vector<std::string>& paths) {
    std::vector<input> inputs;
    finder find(recursive, [] { return false; }, [&](input&& one) { inputs.push_back(one); });
    for (const std::string& path : paths) find.add_path(path);
    return inputs;
  }

  fs::path dir_;
};

TEST_F(WalkInDirectory, GifsInByteOrderBelowOnlyWhenRecursive) {
  touch("b.gif");
  touch("A.GIF");
  touch("c.txt");
  touch("sub/d.gif");
  const std::string root = dir_.string();
  for (const bool recursive : {false, true}) {
    std::vector<std::string> names;
    for (const input& one : found(recursive, {root})) {
      names.push_back(fs::path(one.path).lexically_relative(dir_).generic_string());
      EXPECT_EQ(one.index, names.size() - 1);
      EXPECT_FALSE(one.standard_input);
      EXPECT_EQ(one.error, "");
    }
    std::vector<std::string> expected = {"A.GIF", "b.gif"};
    if (recursive) expected.push_back("sub/d.gif");
    EXPECT_EQ(names, expected);
  }
}

#ifndef _WIN32
TEST_F(WalkInDirectory, LinkThatLoopsGetsItsErrorOneThatLeadsNowhereIsKept) {
  fs::create_symlink("loop.gif", dir_ / "loop.gif");
  fs::create_symlink("nowhere.gif", dir_ / "dangling.gif");
  fs::create_symlink("other", dir_ / "other");  // not a GIF's name: only with -r
  for (const bool recursive : {false, true}) {
    SCOPED_TRACE(recursive);
    const std::vector<input> inputs = found(recursive, {dir_.string()});
    ASSERT_EQ(inputs.size(), recursive ? 3u : 2u);
    EXPECT_EQ(fs::path(inputs[0].path).filename(), "dangling.gif");
    EXPECT_EQ(inputs[0].error, "");  // its open fails, and tells
    EXPECT_EQ(fs::path(inputs[1].path).filename(), "loop.gif");
    EXPECT_EQ(inputs[1].error, std::strerror(ELOOP));
    if (recursive) {
      EXPECT_EQ(inputs[2].error, std::strerror(ELOOP));
    }
  }
}

// Names from a list go through the same walk; "-" there is a file, on the command line
// standard input.
TEST_F(WalkInDirectory, DashIsStandardInputOnlyOnTheCommandLine) {
  std::vector<input> inputs;
  finder find(false, [] { return false; }, [&](input&& one) { inputs.push_back(one); });
  find.add_path("-");
  find.add_name("-");
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_TRUE(inputs[0].standard_input);
  EXPECT_FALSE(inputs[1].standard_input);
  EXPECT_EQ(inputs[1].path, "-");
}

// Each name ended by its separator, the last one by the end; empty names passed over; a "\r"
// kept. A list that cannot be read gives the errno value of its read.
TEST_F(WalkInDirectory, NamesListsAndTheirFailures) {
  struct list_case {
    std::string text;
    bool null_separated;
    std::vector<std::string> names;
  };
  const list_case cases[] = {
      {"a\nb\n", false, {"a", "b"}},
      {"a\n\nb", false, {"a", "b"}},
      {"a\r\nb c\n", false, {"a\r", "b c"}},
      {std::string("a\nb\0c\0\0", 7), true, {"a\nb", "c"}},
      {"", false, {}},
  };
  for (const list_case& c : cases) {
    std::FILE* list = std::tmpfile();
    ASSERT_NE(list, nullptr);
    std::fwrite(c.text.data(), 1, c.text.size(), list);
    std::rewind(list);
    std::vector<std::string> names;
    finder find(false, [] { return false; }, [&](input&& one) { names.push_back(one.path); });
    EXPECT_EQ(add_names_from(find, list, c.null_separated), 0);
    EXPECT_EQ(names, c.names);
    std::fclose(list);
  }
  std::FILE* directory = std::fopen(dir_.c_str(), "rb");
  ASSERT_NE(directory, nullptr);
  std::vector<std::string> names;
  finder find(false, [] { return false; }, [&](input&& one) { names.push_back(one.path); });
  EXPECT_EQ(add_names_from(find, directory, false), EISDIR);
  EXPECT_TRUE(names.empty());
  std::fclose(directory);
}
#endif

// `done` comes once all the inputs of each path or name are taken, before the next one's: the
// queue then hands them over, so that a name of a slow names list is not held back.
TEST_F(WalkInDirectory, DoneAfterEachPathAndName) {
  touch("a.gif");
  touch("b.gif");
  std::vector<std::string> events;
  finder find(false, [] { return false; },
              [&](input&& one) { events.push_back(fs::path(one.path).filename().string()); },
              [&] { events.push_back("done"); });
  find.add_path(dir_.string());
  find.add_path("-");
  find.add_name("x.gif");
  const std::vector<std::string> expected = {"a.gif", "b.gif", "done", "-", "done",
                                             "x.gif", "done"};
  EXPECT_EQ(events, expected);
}

// The walk ends early once the output has ended.
TEST_F(WalkInDirectory, EndsWhenTheOutputHasEnded) {
  for (int n = 0; n < 10; ++n) touch(std::to_string(n) + ".gif");
  std::vector<input> inputs;
  finder find(false, [&] { return inputs.size() >= 3; }, [&](input&& one) { inputs.push_back(one); });
  find.add_path(dir_.string());
  find.add_path(dir_.string());
  EXPECT_EQ(inputs.size(), 3u);
}

}  // namespace
}  // namespace quarvel
