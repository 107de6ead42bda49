// Faults of the platform, end to end with the built program: names that cannot be opened,
// pipes and FIFOs, standard input that ends at the prompt, a full disk, and a data chain and a
// regular file of more than 4 GiB that never touch the disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "testing/e2e_support.h"

namespace quarvel {
namespace {

using testing::gif_bytes;
using testing::e2e::Quarvel;
using testing::e2e::read_file;
using testing::e2e::run_result;
using testing::e2e::shell_quoted;
using testing::e2e::write_file;
namespace fs = std::filesystem;

constexpr std::string_view prompt = "\nEnter GIF filename:  ";

std::string as_text(const gif_bytes& gif) { return {gif.begin(), gif.end()}; }

std::string example(std::string_view name) {
  return read_file(fs::path(QUARVEL_SOURCE_DIR) / "examples" / name);
}

// Several times the program's read buffer, so that it is refilled many times: a long
// extension, stray bytes, images with and without a local table, ';' and stray bytes.
std::string large_file() {
  gif_bytes gif = testing::screen(64, 64, 0x81);
  testing::append_colors(gif, 4);
  testing::append(gif, {'!', 0xFE});
  for (int i = 0; i < 9000; ++i) testing::append_chain(gif, {255, 254});
  for (int i = 0; i < 40; ++i) {
    testing::append(gif, {'s'});
    testing::append_image_descriptor(gif, 1, 1, 32, 32, i % 2 == 0 ? 0x00 : 0x82);
    if (i % 2 != 0) testing::append_colors(gif, 8);
    testing::append(gif, {3});
    testing::append_chain(gif, {255, 255, 17});
  }
  testing::append(gif, {';', 0, 0});
  return as_text(gif);
}

// Larger than the program's 64 KiB report buffer, so that writing fails in mid-scan: images
// with 256-entry local tables.
std::string file_with_long_report() {
  gif_bytes gif = testing::screen(8, 8, 0x00);
  for (int i = 0; i < 30; ++i) {
    testing::append_image_descriptor(gif, 0, 0, 8, 8, 0x87);
    testing::append_colors(gif, 256);
    testing::append(gif, {8});
    testing::append_chain(gif, {10});
  }
  testing::append(gif, {';'});
  return as_text(gif);
}

TEST_F(Quarvel, NamesThatCannotBeOpenedAreAnsweredByThePrompt) {
  fs::create_directory(dir_ / "folder");
  for (const std::string name : {"missing.gif", "folder", "folder/", "nowhere/small.gif"}) {
    const run_result result = run({"-h", name}, "small.gif\n");
    EXPECT_EQ(result.out, std::string(prompt) + std::string(testing::small_file_report_hex))
        << name;
    EXPECT_EQ(result.status, 0) << name;
    EXPECT_EQ(result.err, "") << name;
  }
}

// Permissions do not bind root, so as root the program runs as the unprivileged user 65534.
TEST_F(Quarvel, UnreadableFileIsAnsweredByThePrompt) {
  if (!testing::e2e::posix_program()) GTEST_SKIP() << "needs another user (setpriv)";
  write_file(dir_ / "locked.gif", read_file(small_));
  fs::permissions(dir_ / "locked.gif", fs::perms::none);
  std::string as_user;
  if (::geteuid() == 0) {
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  // The program itself must run for that user (with no argument it prints its usage): "$QUARVEL"
  // is a script that runs it, and may be executable where the program is out of reach.
  const run_result probe = run_shell(
      as_user + "sh -c '\"$QUARVEL\" >/dev/null && test -r small.gif && ! test -r locked.gif'");
  if (probe.status != 0) {
    GTEST_SKIP() << "cannot run the program as a user who may not read a file here"
                 << (as_user.empty() ? "" : " (tried setpriv to user 65534)") << ": " << probe.err;
  }
  const run_result result = run_shell(as_user + "\"$QUARVEL\" locked.gif", "small.gif\n");
  EXPECT_EQ(result.out, std::string(prompt) + std::string(testing::small_file_report_hex));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

// The file is read front to back only, so a pipe, a FIFO and standard input as a file give the
// same report and status as the regular file.
TEST_F(Quarvel, PipesAndFifosReportAsARegularFile) {
  if (!testing::e2e::posix_program()) GTEST_SKIP() << "needs /dev/stdin and FIFOs";
  write_file(dir_ / "animation.gif", example("animation.gif"));
  write_file(dir_ / "truncated.gif", example("truncated.gif"));
  write_file(dir_ / "large.gif", large_file());
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  for (const std::string file : {"small.gif", "animation.gif", "truncated.gif", "large.gif"}) {
    SCOPED_TRACE(file);
    const run_result regular = run({"-d", file});
    ASSERT_EQ(regular.err, "");
    struct stream_case {
      std::string script;
      bool prompted;  // the name comes from the prompt
    };
    const stream_case cases[] = {
        {"cat " + file + " | \"$QUARVEL\" -d /dev/stdin", false},
        {"\"$QUARVEL\" -d /dev/stdin <" + file, false},
        {"cat " + file + " >fifo & \"$QUARVEL\" -d fifo; status=$?; wait; exit $status", false},
        {"cat " + file + " >fifo & \"$QUARVEL\" -d <<names\nfifo\nnames", true},
    };
    for (const stream_case& c : cases) {
      const run_result streamed = run_shell(c.script);
      EXPECT_EQ(streamed.out, (c.prompted ? std::string(prompt) : "") + regular.out) << c.script;
      EXPECT_EQ(streamed.status, regular.status) << c.script;
      EXPECT_EQ(streamed.err, "") << c.script;
    }
  }
}

// `timeout` stands guard against a prompt that waits forever; the run must end on its own.
TEST_F(Quarvel, EndOfInputAtThePromptGivesStatus4) {
  if (!testing::e2e::posix_program()) GTEST_SKIP() << "needs POSIX redirections of standard input";
  fs::create_directory(dir_ / "folder");
  struct input_case {
    std::string script;
    int prompts;
  };
  const input_case cases[] = {
      {"timeout 60 \"$QUARVEL\" -d </dev/null", 1},
      {": | timeout 60 \"$QUARVEL\" -p", 1},
      {"printf 'missing.gif\\nfolder' | timeout 60 \"$QUARVEL\" -p", 3},
      {"timeout 60 \"$QUARVEL\" -d <folder", 1},  // reading a directory fails
      {"timeout 60 \"$QUARVEL\" -d <&-", 1},      // no standard input at all
      {"timeout 60 \"$QUARVEL\" missing.gif x y </dev/null", 1},
  };
  for (const input_case& c : cases) {
    const run_result result = run_shell(c.script);
    std::string expected;
    for (int i = 0; i < c.prompts; ++i) expected += prompt;
    EXPECT_EQ(result.out, expected + "\n") << c.script;
    EXPECT_EQ(result.status, 4) << c.script;
  }
}

// A name line with no end in sight (`quarvel -d </dev/zero`) is read to its end without being
// kept: under a limit far below the line's length the run still ends, the line counting as
// an empty name, with status 4 once the input ends. AddressSanitizer reserves more address space
// than any such limit, so under it the limit is on the size of one allocation instead.
TEST_F(Quarvel, EndlessNameLineAtThePromptKeepsMemoryBounded) {
  if (!testing::e2e::own_binary()) {
    GTEST_SKIP() << "the limit is on this build's own binary";
  }
#ifdef QUARVEL_EMULATOR
  GTEST_SKIP() << "an emulator reserves more address space than the limit";
#endif
#if defined(__SANITIZE_ADDRESS__)
  constexpr bool sanitized = true;
#elif defined(__has_feature)
  constexpr bool sanitized = __has_feature(address_sanitizer);
#else
  constexpr bool sanitized = false;
#endif
  const std::string limit =
      sanitized ? "export ASAN_OPTIONS=max_allocation_size_mb=16; " : "ulimit -v 16384; ";
  const run_result result =
      run_shell("head -c 50000000 /dev/zero | (" + limit + "exec \"$QUARVEL\" -d)");
  EXPECT_EQ(result.out, std::string(prompt) + std::string(prompt) + "\n");
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.err, "");
}

// A write that fails part-way, here at a file size limit (with SIGXFSZ ignored, so that the
// write fails instead of killing the run): what was written is the start of the report, and
// the run fails with one line on standard error.
TEST_F(Quarvel, WriteThatFailsPartWayGivesStatus5) {
  if (!testing::e2e::own_binary()) {
    GTEST_SKIP() << "needs the program's own writes at a file size limit";
  }
  write_file(dir_ / "long.gif", file_with_long_report());
  const std::string whole = run({"long.gif"}).out;
  const run_result result =
      run_shell("trap '' XFSZ; ulimit -f 100; exec \"$QUARVEL\" long.gif >report");
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.err, "quarvel: the report could not be written\n");
  const std::string written = read_file(dir_ / "report");
  EXPECT_GT(written.size(), 0u);
  EXPECT_LT(written.size(), whole.size());
  EXPECT_EQ(written, whole.substr(0, written.size()));
}

// Whatever the scan found, a report that did not reach the disk fails the run with one line on
// standard error.
TEST_F(Quarvel, FullDiskGivesStatus5AndOneLine) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  write_file(dir_ / "truncated.gif", example("truncated.gif"));
  write_file(dir_ / "long.gif", file_with_long_report());
  ASSERT_GT(run({"long.gif"}).out.size(), 2u * 64 * 1024);
  const std::vector<std::string> cases[] = {
      {"small.gif"}, {"-p", "truncated.gif"}, {"long.gif"}, {}, {"-d"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    const std::string shown = arguments.empty() ? "(none)" : arguments.back();
    const run_result result = run(arguments, "long.gif\n", "/dev/full");
    EXPECT_EQ(result.status, 5) << shown;
    EXPECT_EQ(result.err, "quarvel: the report could not be written\n") << shown;
  }
}

// A regular file of `size` bytes, named `sparse_file::name` in the test's directory `dir`:
// `head`, then a hole, which reads as zeros and takes no disk. Removed when it goes out of
// scope.
struct sparse_file {
  static constexpr const char* name = "big.gif";
  fs::path path;
  bool made = false;

  sparse_file(const fs::path& dir, std::string_view head, std::uint64_t size) {
    // On tmpfs a hole reads as the kernel's one page of zeros; on a disk's file system the
    // page cache is filled with zeros first (seconds, and 4 GiB of cache crowded out). There
    // the file itself lies, with a link to it in `dir`.
    std::error_code error;
    path = fs::is_directory("/dev/shm", error)
               ? fs::path("/dev/shm") / (dir.filename().string() + ".gif")
               : dir / name;
    write_file(path, head);
    if (path != dir / name) fs::create_symlink(path, dir / name);
    // coreutils' truncate, whatever file offsets this test binary was built with.
    const std::string command =
        "truncate -s " + std::to_string(size) + " " + shell_quoted(path.string());
    made = std::system(command.c_str()) == 0 && fs::file_size(path, error) == size;
    EXPECT_TRUE(made) << command;
  }
  ~sparse_file() {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  sparse_file(const sparse_file&) = delete;
  sparse_file& operator=(const sparse_file&) = delete;
};

// A file of 2 GiB or more opens as any other: a C library with 32-bit file offsets fails to
// open it, unless the program is built for 64-bit ones, and the prompt would come instead.
// Not a GIF, so the run ends at its first byte.
TEST_F(Quarvel, FileOverFourGiBOpens) {
  const sparse_file big(dir_, "BM", (std::uint64_t{1} << 32) + 1000);
  ASSERT_TRUE(big.made);
  const run_result result = run({sparse_file::name}, "small.gif\n");
  EXPECT_EQ(result.out, "\n? -- NOT a GIF file\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
}

// Slow (several seconds), so kept apart under the CTest label "slow": one data chain of more
// than 4 GiB, written by this test into a pipe that the program reads as /dev/stdin, so that
// no disk holds it. A 32-bit total would wrap to 261.
class QuarvelSlow : public Quarvel {};

TEST_F(QuarvelSlow, ChainOverFourGiBThroughAPipeIsCountedExactly) {
  if (!testing::e2e::posix_program()) GTEST_SKIP() << "needs /dev/stdin";
  constexpr std::uint64_t full_blocks = 16'843'010;  // of 255 bytes, then one of 7
  constexpr std::uint64_t total = full_blocks * 255 + 7;
  static_assert(total > (std::uint64_t{1} << 32));

  gif_bytes head = testing::screen(1, 1, 0x00);
  testing::append_image_descriptor(head, 0, 0, 1, 1, 0x00);
  testing::append(head, {2});
  // 256 full sub-blocks at a time: a length byte of 255 and its 255 data bytes each.
  std::vector<unsigned char> blocks(256 * 256, 0x5A);
  for (std::size_t at = 0; at < blocks.size(); at += 256) blocks[at] = 255;
  gif_bytes tail = {7};
  tail.insert(tail.end(), 7, 0x5A);
  testing::append(tail, {0, ';'});

  const std::string command = "cd " + shell_quoted(dir_.string()) + " && exec " +
                              testing::e2e::program_command() + " /dev/stdin >stdout 2>stderr";
  // Should the program stop reading early, the write must fail here rather than kill the test.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  std::FILE* pipe = ::popen(command.c_str(), "w");
  ASSERT_NE(pipe, nullptr);
  bool written = std::fwrite(head.data(), 1, head.size(), pipe) == head.size();
  for (std::uint64_t left = full_blocks; written && left != 0;) {
    const std::uint64_t now = std::min<std::uint64_t>(left, 256);
    const std::size_t bytes = static_cast<std::size_t>(now) * 256;
    written = std::fwrite(blocks.data(), 1, bytes, pipe) == bytes;
    left -= now;
  }
  written = written && std::fwrite(tail.data(), 1, tail.size(), pipe) == tail.size();
  const int raw = ::pclose(pipe);
  std::signal(SIGPIPE, previous);

  EXPECT_TRUE(written);
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0);
  const std::string out = read_file(dir_ / "stdout");
  EXPECT_TRUE(out.ends_with("\nTotal bytes:  " + std::to_string(total) + " out of possible  0\n"))
      << out;
  EXPECT_EQ(read_file(dir_ / "stderr"), "");
}

// Every zero of the hole is a stray byte after the terminator, and the count must come out
// whole: a 32-bit count would wrap to 1000.
TEST_F(QuarvelSlow, RegularFileOverFourGiBIsCountedExactly) {
  constexpr std::uint64_t stray = (std::uint64_t{1} << 32) + 1000;
  const gif_bytes small = testing::small_file();
  const sparse_file big(dir_, as_text(small), small.size() + stray);
  ASSERT_TRUE(big.made);
  const run_result result = run({sparse_file::name});
  EXPECT_EQ(result.out, std::string(testing::small_file_report_hex) + "\n? -- " +
                            std::to_string(stray) +
                            " bytes of unexpected data found after\n     GIF file terminator.\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace quarvel
