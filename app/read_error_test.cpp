// Files that cannot be read to their end, end to end with the built program: /proc/self/mem,
// whose first read fails, and files served by a FUSE file system (tools/failing_fs.py) whose
// reads fail past a chosen offset. The report stays what the bytes before the failure make of
// it; one line on standard error names the file and the reason, and the status is 6.
//
// The FUSE tests skip, saying why, where FUSE is missing (no /dev/fuse, no fusepy, no right to
// mount); with QUARVEL_REQUIRE_FUSE set, as CI sets it, they fail instead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/e2e_support.h"
#include "testing/failing_mount.h"

namespace quarvel {
namespace {

using testing::gif_bytes;
using testing::e2e::failing_mount;
using testing::e2e::own_binary;
using testing::e2e::Quarvel;
using testing::e2e::read_file;
using testing::e2e::run_result;
using testing::e2e::shell_quoted;
using testing::e2e::write_file;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// `err` is the line that tells a read error of `name`, then `after`. Another build's reason is
// in its own C library's words (under wine, for what wine made of EIO), so there only its
// presence counts.
void expect_read_error(const std::string& err, const std::string& name,
                       const std::string& after = "") {
  const std::string head = "quarvel: " + name + ": read error: ";
  if (own_binary()) {
    EXPECT_EQ(err, head + std::strerror(EIO) + "\n" + after);
    return;
  }
  const std::size_t line_end = err.find('\n');
  ASSERT_TRUE(err.starts_with(head) && line_end != std::string::npos) << err;
  EXPECT_GT(line_end, head.size()) << err;
  EXPECT_EQ(err.substr(line_end + 1), after) << err;
}

TEST_F(Quarvel, FileWhoseFirstReadFailsGivesStatus6) {
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem here";
  const std::string not_gif = "\n? -- NOT a GIF file\n";
  const std::string prompt = "\nEnter GIF filename:  ";
  struct mem_case {
    std::vector<std::string> arguments;
    std::string input;
    std::string output;  // where standard output goes, if not to a file
    int status;
    std::string out;
    std::string after;  // on standard error after the read error
  };
  const mem_case cases[] = {
      {{"/proc/self/mem"}, "", "", 6, not_gif, ""},
      {{"-d"}, "/proc/self/mem\n", "", 6, prompt + not_gif, ""},
      // A report that was not written ranks above: the run delivered nothing at all.
      {{"/proc/self/mem"}, "", "/dev/full", 5, "", "quarvel: the report could not be written\n"},
  };
  for (const mem_case& c : cases) {
    if (!c.output.empty() && !fs::exists(c.output)) continue;
    SCOPED_TRACE(c.arguments[0] + " > " + c.output);
    const run_result result = run(c.arguments, c.input, c.output);
    EXPECT_EQ(result.status, c.status);
    if (c.output.empty()) {
      EXPECT_EQ(result.out, c.out);
    }
    expect_read_error(result.err, "/proc/self/mem", c.after);
  }
}

// More than the program's read buffer, the WebAssembly build's 1 MiB as well as the 128 KiB of
// the others, which is also what FUSE hands over at a time: a comment of 4,500 full sub-blocks,
// then an image.
gif_bytes long_file() {
  gif_bytes gif = testing::screen(2, 2, 0x00);
  testing::append(gif, {'!', 0xFE});
  for (int i = 0; i < 4500; ++i) {
    gif.push_back(255);
    gif.insert(gif.end(), 255, 0x41);
  }
  testing::append(gif, {0});
  testing::append_image_descriptor(gif, 0, 0, 2, 2, 0x00);
  testing::append(gif, {2});
  testing::append_chain(gif, {2});
  testing::append(gif, {';'});
  return gif;
}

// Windows' ReadFile hands over nothing of a read that fails part-way, so under wine the
// report may stop before the failing offset: for another build, it is the report of some
// shorter prefix.
bool is_report_of_a_prefix(const std::string& report, const gif_bytes& gif, std::size_t stop) {
  for (std::size_t size = 0; size <= stop; ++size) {
    if (testing::scan(std::span<const unsigned char>(gif.data(), size)).report == report) {
      return true;
    }
  }
  return false;
}

// A file failing between blocks is no longer a success with a missing terminator, nor one
// failing inside a sub-block a file cut short.
TEST_F(Quarvel, FileThatFailsPartWayKeepsItsReportAndGivesStatus6) {
  const std::string animation = read_file(fs::path(QUARVEL_SOURCE_DIR) / "examples/animation.gif");
  ASSERT_EQ(animation.size(), 138u);
  const gif_bytes gif(animation.begin(), animation.end());
  const gif_bytes long_gif = long_file();

  struct failure_case {
    const gif_bytes* bytes;
    std::size_t fail_at;  // beyond the end: the file reads whole
    exit_status scan;     // what the scan makes of the bytes before `fail_at`
  };
  const failure_case cases[] = {
      {&gif, 0, exit_not_gif},
      {&gif, 8, exit_ok},                             // inside the screen descriptor
      {&gif, 44, exit_ok},                            // between two blocks
      {&gif, 112, exit_eof_in_sub_block},             // inside the comment's sub-block
      {&gif, 137, exit_ok},                           // just before the terminator
      {&gif, 138, exit_ok},                           // the read that would meet the end
      {&gif, 139, exit_ok},                           // none: the file system itself is sound
      {&long_gif, 1'100'000, exit_eof_in_sub_block},  // past the first 1 MiB, in a later refill
  };
  std::vector<std::pair<fs::path, std::size_t>> served;
  for (const failure_case& c : cases) {
    const std::string name = "at_" + std::to_string(c.fail_at) + ".gif";
    write_file(dir_ / name, std::string(c.bytes->begin(), c.bytes->end()));
    served.emplace_back(dir_ / name, c.fail_at);
  }
  const failing_mount mount(dir_ / "mnt", served);
  MOUNT_OR_SKIP(mount);

  for (const failure_case& c : cases) {
    const std::string name = "mnt/at_" + std::to_string(c.fail_at) + ".gif";
    SCOPED_TRACE(name);
    const std::size_t stop = std::min(c.fail_at, c.bytes->size());
    const testing::scan_result expected =
        testing::scan(std::span<const unsigned char>(c.bytes->data(), stop));
    ASSERT_EQ(expected.status, c.scan);
    const run_result result = run({name});
    if (own_binary()) {
      EXPECT_EQ(result.out, expected.report);
    } else if (stop <= 4096) {
      EXPECT_TRUE(is_report_of_a_prefix(result.out, *c.bytes, stop)) << result.out;
    }
    if (c.fail_at > c.bytes->size()) {
      EXPECT_EQ(result.status, c.scan);
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(result.status, 6);
      expect_read_error(result.err, name);
    }
  }
}

}  // namespace
}  // namespace quarvel
