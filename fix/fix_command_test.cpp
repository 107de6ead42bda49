// quarvel-fix as a user runs it: this build's binary in a fresh directory, through the shell.
// Every failure ends with its status and one line on standard error, and leaves the input as it
// was and no output, not even the temporary file beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testing/e2e_support.h"
#include "testing/fix_cases.h"
#include "testing/json_parse.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using testing::e2e::read_file;
using testing::e2e::shell_quoted;
using testing::e2e::write_file;

std::string text_of(const testing::gif_bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The program as the shell runs it: through the cross build's emulator when there is one.
std::string program() {
#ifdef QUARVEL_EMULATOR
  return std::string(QUARVEL_EMULATOR) + ' ' + shell_quoted(QUARVEL_FIX_BINARY);
#else
  return shell_quoted(QUARVEL_FIX_BINARY);
#endif
}

class FixCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("quarvel-fix-test-" + std::to_string(::getpid()) + "-" + test->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write_file(dir_ / "in.gif", text_of(testing::put_together(
                                    {"screen", "control1", "image1", "comment", "trailer"})));
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct result {
    int status = -1;
    std::string out, err;
  };

  result run(const std::string& arguments) {
    return run_shell("exec " + program() + " " + arguments);
  }

  // `command` run by the shell in the directory, in a subshell of its own.
  result run_shell(const std::string& line) {
    const std::string command = "cd " + shell_quoted(dir_.string()) + " && (" + line +
                                ") >stdout.txt 2>stderr.txt </dev/null";
    const int raw = std::system(command.c_str());
    result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(dir_ / "stdout.txt");
    r.err = read_file(dir_ / "stderr.txt");
    fs::remove(dir_ / "stdout.txt");
    fs::remove(dir_ / "stderr.txt");
    return r;
  }

  // The names in the directory, the input's among them, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      all.push_back(entry.path().filename().string());
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  fs::path dir_;
};

std::size_t lines_of(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// What the program refuses, and with what: one line on standard error, starting with its name,
// nothing written, the input untouched.
TEST_F(FixCommand, EachRefusalHasItsStatusOneLineAndWritesNothing) {
  const std::string input = read_file(dir_ / "in.gif");
  write_file(dir_ / "not.gif", "PNG\r\n");
  write_file(dir_ / "cut.gif", text_of(testing::put_together(
                                   {"screen", "image1", "image_cut_in_data"})));
  write_file(dir_ / "cut3.gif", text_of(testing::put_together(
                                    {"screen", "image1", "image_cut_at_length"})));
  fs::create_directory(dir_ / "folder.gif");
  struct refusal {
    std::string arguments;
    int status;
    std::string_view says;  // a piece of the line on standard error
  };
  const std::vector<refusal> refusals = {
      {"not.gif -o out.gif", 1, "NOT a GIF"},
      {"cut.gif --strip comments -o out.gif", 2, "--cut-partial"},
      {"cut3.gif -o out.gif", 3, "--cut-partial"},
      {"in.gif -o in.gif", 4, "names the input"},
      {"in.gif -o ./in.gif --strip comments", 4, "names the input"},
      {"in.gif --frames 2-4 -o out.gif", 4, "--frames names none of its 1 images"},
      {"in.gif --delay 2=100 -o out.gif", 4, "--delay names image 2"},
      {"in.gif --delay 655360 -o out.gif", 4, "out of range"},
      {"in.gif --delay -5 -o out.gif", 4, "not a number"},
      {"in.gif --frames 3-1 -o out.gif", 4, "--frames"},
      {"in.gif --frames 0 -o out.gif", 4, "--frames"},
      {"in.gif --loop 65536 -o out.gif", 4, "--loop"},
      {"in.gif --strip pictures -o out.gif", 4, "--strip"},
      {"in.gif --shrink -o out.gif", 4, "unknown option"},
      {"in.gif", 4, "no output"},
      {"in.gif other.gif -o out.gif", 4, "more than one input"},
      {"in.gif -o out.gif --in-place", 4, "both given"},
      {"in.gif --trailer=yes -o out.gif", 4, "takes no value"},
      {"folder.gif -o out.gif", 4, "not a regular file"},
      {"missing.gif -o out.gif", 6, "cannot open"},
      {"in.gif --strip comments -o no/such/dir/out.gif", 5, "write error"},
      {"in.gif --strip comments -o folder.gif", 5, "write error"},
  };
  const std::vector<std::string> before = names();
  for (const refusal& r : refusals) {
    const result got = run(r.arguments);
    EXPECT_EQ(got.status, r.status) << r.arguments << ": " << got.err;
    EXPECT_EQ(lines_of(got.err), 1u) << r.arguments << ": " << got.err;
    EXPECT_TRUE(got.err.starts_with("quarvel-fix: ")) << r.arguments << ": " << got.err;
    EXPECT_NE(got.err.find(r.says), std::string::npos) << r.arguments << ": " << got.err;
    EXPECT_EQ(names(), before) << r.arguments;
    EXPECT_EQ(read_file(dir_ / "in.gif"), input) << r.arguments;
  }
}

// A file size limit (ulimit -f) met part-way through the output is a write that fails, status 5
// with its line, not a signal that kills the program and leaves the temporary file behind.
TEST_F(FixCommand, AFileSizeLimitMetPartWayLeavesNoTemporaryFile) {
  testing::gif_bytes big = testing::put_together({"screen"});
  for (int i = 0; i < 40; ++i) {
    const testing::gif_bytes comment = testing::comment_block(std::string(250, 'x'));
    big.insert(big.end(), comment.begin(), comment.end());
  }
  const testing::gif_bytes rest = testing::put_together({"control1", "image1", "trailer"});
  big.insert(big.end(), rest.begin(), rest.end());
  write_file(dir_ / "big.gif", text_of(big));
  const std::vector<std::string> before = names();
  // bash counts the limit in blocks of 1024 bytes: 4 KiB of an output of 10 KiB.
  const result got =
      run_shell("ulimit -f 4; exec " + program() + " --strip plain-text big.gif -o limited.gif");
  EXPECT_EQ(got.status, 5) << got.err;
  EXPECT_EQ(lines_of(got.err), 1u) << got.err;
  EXPECT_NE(got.err.find("limited.gif: write error"), std::string::npos) << got.err;
  EXPECT_EQ(names(), before);
}

// The plan keeps the changes, not a record of every block: a file of 2,000,000 blocks with
// nothing to change is planned in 32 MiB of address space (a record a block took 116 MiB).
TEST_F(FixCommand, AFileOfMillionsOfBlocksIsPlannedInLittleMemory) {
#if defined(QUARVEL_SANITIZED)
  GTEST_SKIP() << "the sanitizers' runtimes take more address space than the limit";
#elif defined(QUARVEL_EMULATOR)
  GTEST_SKIP() << "an emulator's own code buffer takes more address space than the limit";
#else
  testing::gif_bytes control = testing::control_block(4);
  testing::gif_bytes image = testing::image_block(0, 0, 1, 1, 1);
  testing::gif_bytes pair = control;
  pair.insert(pair.end(), image.begin(), image.end());
  std::string file = text_of(testing::put_together({"screen"}));
  file.reserve(file.size() + pair.size() * 1'000'000 + 1);
  for (int i = 0; i < 1'000'000; ++i) file.append(pair.begin(), pair.end());
  file += ';';
  write_file(dir_ / "blocks.gif", file);
  const result got = run_shell("ulimit -v 32768; exec " + program() +
                               " --dry-run --strip comments --drop-stray blocks.gif");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "nothing to change\n");
  // A change for each block does not fit there: refused in one line, nothing written.
  const result crowded =
      run_shell("ulimit -v 32768; exec " + program() + " --delay 70 blocks.gif -o out.gif");
  EXPECT_EQ(crowded.status, 5) << crowded.err;
  EXPECT_EQ(crowded.err, "quarvel-fix: out of memory; nothing written\n");
  EXPECT_FALSE(fs::exists(dir_ / "out.gif"));
#endif
}

TEST_F(FixCommand, WritesTheOutputWithTheModeOfANewFileAndSaysWhatItChanged) {
  const result got = run("in.gif --strip comments -o out.gif");
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(read_file(dir_ / "out.gif"),
            text_of(testing::put_together({"screen", "control1", "image1", "trailer"})));
  const std::size_t comment_at = testing::put_together({"screen", "control1", "image1"}).size();
  const std::size_t comment_bytes = testing::fix_blocks().find("comment")->second.size();
  EXPECT_EQ(got.out, "drop comment at offset " + std::to_string(comment_at) + " (" +
                         std::to_string(comment_bytes) + " bytes, strip)\nwrote " +
                         std::to_string(fs::file_size(dir_ / "out.gif")) + " bytes of " +
                         std::to_string(fs::file_size(dir_ / "in.gif")) +
                         " to out.gif, 1 change\n");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat out_stat {};
  ASSERT_EQ(::stat((dir_ / "out.gif").c_str(), &out_stat), 0);
  EXPECT_EQ(out_stat.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(names(), (std::vector<std::string>{"in.gif", "out.gif"}));
}

TEST_F(FixCommand, AnExistingOutputKeepsItsModeAndInPlaceKeepsTheInputs) {
  write_file(dir_ / "out.gif", "old");
  fs::permissions(dir_ / "out.gif", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(run("in.gif --strip comments -o out.gif").status, 0);
  EXPECT_EQ(fs::status(dir_ / "out.gif").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::others_exec;
  fs::permissions(dir_ / "in.gif", mode);
  const result got = run("--in-place --strip all-metadata in.gif");
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(read_file(dir_ / "in.gif"), read_file(dir_ / "out.gif"));
  EXPECT_EQ(fs::status(dir_ / "in.gif").permissions() & fs::perms::all, mode);
  EXPECT_EQ(names(), (std::vector<std::string>{"in.gif", "out.gif"}));

  // Through a symbolic link the file it names is replaced, and the link stays one.
  write_file(dir_ / "in.gif", text_of(testing::put_together(
                                  {"screen", "comment", "control1", "image1", "trailer"})));
  fs::create_symlink("in.gif", dir_ / "link.gif");
  ASSERT_EQ(run("--in-place --strip comments link.gif").status, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.gif"));
  EXPECT_EQ(read_file(dir_ / "in.gif"),
            text_of(testing::put_together({"screen", "control1", "image1", "trailer"})));
}

// With nothing to change the output is the input's bytes, --in-place leaves the very file
// (its inode) alone, and each says so.
TEST_F(FixCommand, NothingToChangeIsSaidAndTheBytesAreTheSame) {
  const result copied = run("in.gif --strip xmp --loop none -o same.gif");
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(read_file(dir_ / "same.gif"), read_file(dir_ / "in.gif"));
  EXPECT_EQ(copied.out, "nothing to change: same.gif holds the input's bytes as they are\n");

  struct stat before {}, after {};
  ASSERT_EQ(::stat((dir_ / "in.gif").c_str(), &before), 0);
  const result in_place = run("--in-place --drop-stray in.gif");
  ASSERT_EQ(in_place.status, 0) << in_place.err;
  ASSERT_EQ(::stat((dir_ / "in.gif").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(in_place.out, "nothing to change\n");
}

// A dry run writes nothing; its JSON Lines parse, each change with its offset and kind, and the
// last line sums up the output that would be written.
TEST_F(FixCommand, DryRunInJsonSaysWhatWouldChangeAndWritesNothing) {
  write_file(dir_ / "cut.gif", text_of(testing::put_together(
                                   {"screen", "comment", "control1", "image1", "control2",
                                    "image_cut_in_data"})));
  const result got = run("--dry-run --json --cut-partial --trailer --strip comments cut.gif");
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(names(), (std::vector<std::string>{"cut.gif", "in.gif"}));
  std::vector<testing::json_value> lines;
  std::size_t at = 0;
  while (at < got.out.size()) {
    const std::size_t end = got.out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string error;
    const auto line = testing::parse_json(std::string_view(got.out).substr(at, end - at), error);
    ASSERT_TRUE(line) << error;
    lines.push_back(*line);
    at = end + 1;
  }
  const std::uint64_t screen = testing::fix_blocks().find("screen")->second.size();
  const std::uint64_t comment = testing::fix_blocks().find("comment")->second.size();
  const std::uint64_t control = testing::fix_blocks().find("control1")->second.size();
  const std::uint64_t image = testing::fix_blocks().find("image1")->second.size();
  const std::uint64_t cut = testing::fix_blocks().find("image_cut_in_data")->second.size();
  struct expected_change {
    std::string_view change, kind, reason;
    std::uint64_t offset, bytes;
  };
  const std::uint64_t second = screen + comment + control + image;
  const std::vector<expected_change> expected = {
      {"drop", "comment", "strip", screen, comment},
      {"drop", "graphic_control", "cut", second, control},
      {"drop", "image", "cut", second + control, cut},
      {"add", "trailer", "trailer", second + control + cut, 1},
  };
  ASSERT_EQ(lines.size(), expected.size() + 1) << got.out;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i].find("change")->text, expected[i].change) << i;
    EXPECT_EQ(lines[i].find("kind")->text, expected[i].kind) << i;
    EXPECT_EQ(lines[i].find("reason")->text, expected[i].reason) << i;
    EXPECT_EQ(lines[i].find("offset")->integer, expected[i].offset) << i;
    EXPECT_EQ(lines[i].find("bytes")->integer, expected[i].bytes) << i;
  }
  const testing::json_value& summary = lines.back();
  EXPECT_EQ(summary.find("input")->text, "cut.gif");
  EXPECT_EQ(summary.find("output")->type, testing::json_value::kind::null);
  EXPECT_EQ(summary.find("input_bytes")->integer, second + control + cut);
  EXPECT_EQ(summary.find("output_bytes")->integer, screen + control + image + 1);
  EXPECT_EQ(summary.find("changes")->integer, expected.size());
  EXPECT_FALSE(summary.find("written")->truth);
}

}  // namespace
}  // namespace quarvel
