// The walk and the names reader, in process: what a directory yields and in what order, what a
// link that cannot be followed gets, which "-" is standard input, and what a names list that
// fails to read gives.
#include "collection/walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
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
      // A NUL in a line is part of its name, which the finder then refuses (below).
      {std::string("a\0b\n\0\nc", 7), false, {std::string("a\0b", 3), std::string(1, '\0'), "c"}},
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

// Each name of a piped list goes to the finder once its read has ended it, while the program
// that pipes them is still finding the next: the writer here waits for the first name's
// arrival before it writes the second. (Read whole, or in fixed counts as fread reads, the list
// would not give the first before the pipe closed.)
TEST_F(WalkInDirectory, NamesOfAPipeAreFoundAsTheyCome) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::FILE* list = ::fdopen(ends[0], "rb");
  ASSERT_NE(list, nullptr);
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> names;
  bool first_in_time = false;
  std::thread writer([&] {
    EXPECT_EQ(::write(ends[1], "a.gif\nb.g", 9), 9);
    {
      std::unique_lock<std::mutex> lock(mutex);
      // A guard, not a measure: the name is there at once, or never.
      first_in_time =
          arrived.wait_for(lock, std::chrono::seconds(30), [&] { return !names.empty(); });
    }
    EXPECT_EQ(::write(ends[1], "if\nc.gif", 8), 8);
    ::close(ends[1]);
  });
  finder find(false, [] { return false; }, [&](input&& one) {
    const std::lock_guard<std::mutex> lock(mutex);
    names.push_back(one.path);
    arrived.notify_all();
  });
  EXPECT_EQ(add_names_from(find, list, false), 0);
  writer.join();
  std::fclose(list);
  EXPECT_TRUE(first_in_time);
  EXPECT_EQ(names, (std::vector<std::string>{"a.gif", "b.gif", "c.gif"}));
}

// Once the walk is told to end, the list is read no further: a program that pipes it names
// for ever does not hold the run. The writer here closes the pipe only once the reading has
// returned (or at the guard's end, when it would not have).
TEST_F(WalkInDirectory, NamesListIsReadNoFurtherOnceTheWalkHasEnded) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::FILE* list = ::fdopen(ends[0], "rb");
  ASSERT_NE(list, nullptr);
  std::mutex mutex;
  std::condition_variable returned;
  bool done = false;
  bool returned_in_time = false;
  std::thread writer([&] {
    EXPECT_EQ(::write(ends[1], "a.gif\n", 6), 6);
    {
      std::unique_lock<std::mutex> lock(mutex);
      returned_in_time = returned.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
    }
    ::close(ends[1]);
  });
  std::vector<std::string> names;
  finder find(false, [&] { return !names.empty(); },
              [&](input&& one) { names.push_back(one.path); });
  EXPECT_EQ(add_names_from(find, list, false), 0);
  {
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
    returned.notify_all();
  }
  writer.join();
  std::fclose(list);
  EXPECT_TRUE(returned_in_time);
  EXPECT_EQ(names, std::vector<std::string>{"a.gif"});
}
#endif

// However the list's reads cut it, into pieces of any size, the reader gives the same names.
TEST(NamesReader, TheSameNamesWhereverTheReadsCut) {
  for (const bool null_separated : {false, true}) {
    const char separator = null_separated ? '\0' : '\n';
    std::string list = "first.gif";
    for (const char* name : {"", "b c.gif", "", "", "\r.gif", "d/e.gif", "last"}) {
      list += separator;
      list += name;
    }
    const std::vector<std::string> expected = {"first.gif", "b c.gif", "\r.gif", "d/e.gif", "last"};
    for (std::size_t piece = 1; piece <= list.size(); ++piece) {
      for (std::size_t first = 0; first < piece; ++first) {
        SCOPED_TRACE(::testing::Message() << null_separated << " " << piece << " " << first);
        names_reader reader(null_separated);
        std::vector<std::string> names;
        const auto take = [&](std::string&& name) { names.push_back(std::move(name)); };
        // A first piece of `first` bytes, then pieces of `piece` bytes.
        std::string_view rest = list;
        reader.read(rest.substr(0, first), take);
        rest.remove_prefix(first);
        for (; !rest.empty(); rest.remove_prefix(std::min(piece, rest.size()))) {
          reader.read(rest.substr(0, piece), take);
        }
        reader.end(take);
        EXPECT_EQ(names, expected);
      }
    }
  }
}

// A name with a NUL byte is no name a file can have: every call of the system would read it as
// the name before the NUL, another file or a directory to walk. It gets its error, as a name
// that cannot be opened does, under the whole name, and is neither opened nor walked.
TEST_F(WalkInDirectory, ANameWithANulGetsItsErrorAndIsNotWalked) {
  touch("a.gif");
  const std::string root = dir_.string();
  const std::string words = std::generic_category().message(EINVAL);
  const std::string with_nul[] = {root + std::string("/a.gif\0junk", 11),
                                  root + std::string("\0x", 2), std::string("\0", 1),
                                  std::string("-\0", 2)};
  EXPECT_EQ(name_error(root), 0);
  for (const std::string& name : with_nul) {
    SCOPED_TRACE(::testing::PrintToString(name));
    EXPECT_EQ(name_error(name), EINVAL);
    for (const bool listed : {false, true}) {
      std::vector<input> inputs;
      finder find(true, [] { return false; }, [&](input&& one) { inputs.push_back(one); });
      if (listed) {
        find.add_name(name);
      } else {
        find.add_path(name);
      }
      ASSERT_EQ(inputs.size(), 1u);
      EXPECT_EQ(inputs[0].path, name);
      EXPECT_EQ(inputs[0].error, words);
      EXPECT_FALSE(inputs[0].standard_input);
    }
  }
}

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
