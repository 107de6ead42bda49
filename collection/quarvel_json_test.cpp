// quarvel-json end to end, with the built program: the inputs it finds and how (walks, links,
// FIFOs, --files-from, standard input), what it writes for inputs that fail (missing, empty,
// no GIF, EIO, cut short while read, names no terminal should see), its limits (open files,
// jobs, a full disk, a closed pipe), its exit statuses, and its command line.
//
// Every line written is parsed by the strict parser of testing/json_parse.h, and the runs' output
// is validated against the JSON Schema by Debian's python3-jsonschema
// (tools/validate_json_lines.py): the schema that the program prints is the one checked.
//
// QUARVEL_JSON_COMMAND runs another build (`wine /x/quarvel-json.exe`), as QUARVEL_COMMAND
// does for the console program (testing/e2e_support.h); the tests that need what only POSIX has
// skip for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/byte_source.h"
#include "testing/e2e_support.h"
#include "testing/failing_mount.h"
#include "testing/json_checks.h"
#include "testing/json_parse.h"
#include "testing/playback_cases.h"
#include "testing/control_cases.h"
#include "testing/lzw_reference.h"
#include "testing/test_support.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using testing::json_value;
using testing::e2e::read_file;
using testing::e2e::run_result;
using testing::e2e::shell_quoted;
using testing::e2e::write_file;

const char* other_json_build() {
  const char* command = std::getenv("QUARVEL_JSON_COMMAND");
  return command != nullptr && *command != '\0' ? command : nullptr;
}

// The kind of build under test: "" for this build's own binary, else QUARVEL_PLATFORM.
std::string_view json_platform() {
  const char* platform = std::getenv("QUARVEL_PLATFORM");
  return other_json_build() != nullptr && platform != nullptr ? platform : "";
}

bool json_under_windows() { return json_platform() == "windows"; }
// The WebAssembly build runs under Node.js, which has no threads for it and takes every name
// for UTF-8.
bool json_under_node() { return json_platform() == "node"; }

// The program under test as the start of a shell command.
std::string json_command() {
  if (const char* command = other_json_build()) return command;
#ifdef QUARVEL_EMULATOR
  return std::string(QUARVEL_EMULATOR) + ' ' + shell_quoted(QUARVEL_JSON_BINARY);
#else
  return shell_quoted(QUARVEL_JSON_BINARY);
#endif
}

#define POSIX_ONLY(why) \
  if (json_under_windows()) GTEST_SKIP() << "needs " << why

std::vector<json_value> parse_lines(const std::string& out) {
  std::vector<json_value> lines;
  std::size_t start = 0;
  for (std::size_t end = out.find('\n'); end != std::string::npos;
       start = end + 1, end = out.find('\n', start)) {
    std::string error;
    auto value = testing::parse_json(std::string_view(out).substr(start, end - start), error);
    EXPECT_TRUE(value) << error << " in line " << lines.size() + 1 << ":\n" << out;
    lines.push_back(value.value_or(json_value{}));
  }
  EXPECT_EQ(start, out.size()) << "output that does not end in a line break:\n" << out;
  return lines;
}

std::uint64_t number(const json_value& object, std::string_view key) {
  const json_value* value = object.find(key);
  EXPECT_TRUE(value != nullptr && value->exact) << key;
  return value != nullptr ? value->integer : UINT64_MAX;
}

std::string text(const json_value& object, std::string_view key) {
  const json_value* value = object.find(key);
  EXPECT_TRUE(value != nullptr && value->type == json_value::kind::string) << key;
  return value != nullptr ? value->text : "";
}

std::vector<std::string> paths(const std::vector<json_value>& lines) {
  std::vector<std::string> names;
  for (const json_value& line : lines) names.push_back(text(line, "path"));
  return names;
}

class QuarvelJson : public testing::e2e::Quarvel {
 protected:
  // Runs `script` in the test's directory, "$QJ" running the program under test; standard
  // output and error are returned, with the status of the script's last command.
  run_result sh(const std::string& script) {
    const fs::path program = json_program();
    const std::string command = "cd " + shell_quoted(dir_.string()) +
                                " && QJ=" + shell_quoted(program.string()) + " && {\n" + script +
                                "\n} </dev/null 2>stderr >stdout";
    const int raw = std::system(command.c_str());
    run_result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read_file(dir_ / "stdout");
    result.err = read_file(dir_ / "stderr");
    keep_output(result.out);
    return result;
  }

  // Runs the program on `arguments` with its standard input and error pipes of the test's own:
  // standard error is read as it comes until it holds `awaited`, then `input` is written and
  // standard input closed, and the rest is read. For what the program shows while its input
  // waits, whatever the machine's speed; `timeout` stands guard against a program that never
  // shows it.
  run_result json_awaiting(const std::vector<std::string>& arguments, std::string_view awaited,
                           std::string_view input) {
    std::vector<std::string> words = {"timeout", "60", json_program().string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int in[2];
    int err[2];
    if (::pipe(in) != 0) return {};
    if (::pipe(err) != 0) {
      for (const int end : in) ::close(end);
      return {};
    }
    const std::string out = (dir_ / "stdout").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The test's ends closed in the program, or its input would never end.
    for (const int end : {in[0], in[1], err[0], err[1]}) {
      posix_spawn_file_actions_addclose(&actions, end);
    }
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(err[1]);
    run_result result;
    const auto read_some = [&] {
      char bytes[4096];
      ssize_t got = -1;
      do {
        got = ::read(err[0], bytes, sizeof bytes);
      } while (got < 0 && errno == EINTR);
      if (got > 0) result.err.append(bytes, static_cast<std::size_t>(got));
      return got > 0;
    };
    if (spawned == 0) {
      while (result.err.find(awaited) == std::string::npos && read_some()) {
      }
      // A program that ended first must fail the test, not end it.
      const auto previous = std::signal(SIGPIPE, SIG_IGN);
      for (std::size_t at = 0; at < input.size();) {
        const ssize_t wrote = ::write(in[1], input.data() + at, input.size() - at);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        at += static_cast<std::size_t>(wrote);
      }
      ::close(in[1]);
      std::signal(SIGPIPE, previous);
      while (read_some()) {
      }
      int raw = 0;
      while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
      }
      result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    } else {
      ::close(in[1]);
      ADD_FAILURE() << "timeout cannot be run: " << std::strerror(spawned);
    }
    ::close(err[0]);
    result.out = read_file(dir_ / "stdout");
    keep_output(result.out);
    return result;
  }

  run_result json(const std::vector<std::string>& arguments) {
    std::string script = "\"$QJ\"";
    for (const std::string& argument : arguments) script += ' ' + shell_quoted(argument);
    return sh(script);
  }

  // The program under test as one word, however many the command that runs it has.
  fs::path json_program() {
    const fs::path program = dir_ / "qj";
    write_file(program, "#!/bin/sh\nexec " + json_command() + " \"$@\"\n");
    fs::permissions(program, fs::perms::owner_all);
    return program;
  }

  // An output to hold against the schema in TearDown.
  void keep_output(const std::string& out) {
    if (out.empty()) return;
    ++outputs_;
    write_file(dir_ / ("output_" + std::to_string(outputs_)), out);
  }

  // Every output of the test, against the schema that the program prints.
  void TearDown() override {
    if (outputs_ != 0 && !HasFailure()) {
      const std::string schema = (dir_ / "schema.json").string();
      write_file(schema, read_file(fs::path(QUARVEL_SOURCE_DIR) / "json/quarvel-json.schema.json"));
      std::string command =
          "/usr/bin/python3 " +
          shell_quoted(std::string(QUARVEL_SOURCE_DIR) + "/tools/validate_json_lines.py") + ' ' +
          shell_quoted(schema);
      for (int n = 1; n <= outputs_; ++n) {
        command += ' ' + shell_quoted((dir_ / ("output_" + std::to_string(n))).string());
      }
      command += " >" + shell_quoted((dir_ / "validated").string()) + " 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0)
          << "the JSON Schema refuses the output (tools/install_deps.sh brings "
             "python3-jsonschema): "
          << read_file(dir_ / "validated");
    }
    Quarvel::TearDown();
  }

  void put_gif(const fs::path& name, const testing::gif_bytes& bytes) {
    fs::create_directories((dir_ / name).parent_path());
    write_file(dir_ / name, std::string(bytes.begin(), bytes.end()));
  }

  int outputs_ = 0;
};

TEST_F(QuarvelJson, MissingFileAmongGoodOnesGetsItsErrorAndTheOthersGoOn) {
  const run_result result = json({"small.gif", "missing.gif", "small.gif"});
  EXPECT_EQ(result.status, 6);
  EXPECT_EQ(result.err, "");
  const std::vector<json_value> lines = parse_lines(result.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].keys.size(), 2u);
  EXPECT_EQ(text(lines[1], "path"), "missing.gif");
  if (!json_under_windows()) {
    EXPECT_EQ(text(lines[1], "error"), std::strerror(ENOENT));
  }
  for (const std::size_t good : {0u, 2u}) {
    EXPECT_EQ(number(lines[good], "status"), 0u);
    EXPECT_EQ(number(lines[good], "bytes"), testing::small_file().size());
    EXPECT_EQ(lines[good].find("images")->items.size(), 1u);
  }
}

// A directory's GIFs by name, any case, in byte order; no other file; below it only with -r.
TEST_F(QuarvelJson, DirectoryOfEmptyFilesAndNonGifs) {
  put_gif("d/b_empty.gif", {});
  put_gif("d/A_text.GIF", {'t', 'e', 'x', 't'});
  put_gif("d/c_png.Gif", {0x89, 'P', 'N', 'G'});
  put_gif("d/d_not_a_gif.txt", testing::small_file());
  put_gif("d/e_good.gif", testing::small_file());
  put_gif("d/sub/f_below.gif", testing::small_file());
  std::vector<std::string> flat_names = {"d/A_text.GIF", "d/b_empty.gif", "d/c_png.Gif",
                                         "d/e_good.gif"};
  std::vector<std::string> deep_names = flat_names;
  deep_names.push_back("d/sub/f_below.gif");
  // After every ASCII name. Windows' narrow names are in its code page, not UTF-8.
  if (!json_under_windows()) {
    put_gif("d/\xC3\xA9_after_ascii.gif", testing::small_file());
    flat_names.push_back("d/\xC3\xA9_after_ascii.gif");
    deep_names.push_back("d/\xC3\xA9_after_ascii.gif");
  }
  const run_result flat = json({"d"});
  EXPECT_EQ(flat.status, 1);
  const std::vector<json_value> lines = parse_lines(flat.out);
  ASSERT_EQ(paths(lines), flat_names);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(number(lines[i], "status"), 1u);
    EXPECT_EQ(lines[i].find("screen")->type, json_value::kind::null);
    EXPECT_EQ(lines[i].find("version")->type, json_value::kind::null);
  }
  EXPECT_EQ(number(lines[1], "bytes"), 0u);
  EXPECT_EQ(number(lines[0], "bytes"), 1u);  // the first byte tells

  const run_result deep = json({"-r", "d/"});
  EXPECT_EQ(paths(parse_lines(deep.out)), deep_names);
}

// A FIFO or a device found by a walk could block the run for ever or never end: passed over.
// Named, each is read as any file.
TEST_F(QuarvelJson, FifoAndDeviceInAWalkArePassedOverAndReadWhenNamed) {
  POSIX_ONLY("FIFOs");
  put_gif("d/good.gif", testing::small_file());
  ASSERT_EQ(::mkfifo((dir_ / "d/fifo.gif").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "d/zero.gif");
  const run_result walked = sh("timeout 20 \"$QJ\" -r d");
  EXPECT_EQ(walked.status, 0) << walked.err;
  EXPECT_EQ(paths(parse_lines(walked.out)), std::vector<std::string>{"d/good.gif"});

  const run_result named =
      sh("cat small.gif >d/fifo.gif & timeout 20 \"$QJ\" d/fifo.gif /dev/null; status=$?; wait;"
         " exit $status");
  EXPECT_EQ(named.status, 1);
  const std::vector<json_value> lines = parse_lines(named.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(number(lines[0], "status"), 0u);
  EXPECT_EQ(number(lines[0], "bytes"), testing::small_file().size());
  EXPECT_EQ(number(lines[1], "bytes"), 0u);
}

TEST_F(QuarvelJson, SymbolicLinkLoopUnderRecursionWalksEachDirectoryOnce) {
  POSIX_ONLY("symbolic links");
  put_gif("d/a/one.gif", testing::small_file());
  put_gif("d/b/two.gif", testing::small_file());
  fs::create_directory_symlink("..", dir_ / "d/a/up");      // a loop
  fs::create_directory_symlink("../b", dir_ / "d/a/to_b");  // b a second way
  const run_result result = sh("timeout 20 \"$QJ\" -r d");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(paths(parse_lines(result.out)),
            (std::vector<std::string>{"d/a/one.gif", "d/a/to_b/two.gif"}));
}

// Names that would break a line, a string or a terminal, and one that is not UTF-8: each
// path comes back exact, from a walk and from a NUL-separated list.
TEST_F(QuarvelJson, NamesWithLineBreaksTabsQuotesAndInvalidUtf8) {
  POSIX_ONLY("such names");
  if (json_under_node()) GTEST_SKIP() << "Node.js makes every name a string of UTF-8";
  // In byte order.
  const std::vector<std::string> names = {"d/\x1b[31mred.gif", "d/line\nbreak.gif",
                                          "d/quote\"back\\slash.gif", "d/tab\there.gif",
                                          "d/\xFF\xFEnot_utf8.gif"};
  for (const std::string& name : names) put_gif(name, testing::small_file());
  for (const std::string& script :
       {std::string("\"$QJ\" d"),
        std::string("find d -type f -print0 | LC_ALL=C sort -z | \"$QJ\" -0 "
                    "--files-from -")}) {
    SCOPED_TRACE(script);
    const run_result result = sh(script);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 5);
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    const std::vector<json_value> lines = parse_lines(result.out);
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(text(lines[i], "path"), names[i]);
      EXPECT_EQ(lines[i].find("path_bytes"), nullptr);
    }
    EXPECT_EQ(text(lines[4], "path"), "d/\xEF\xBF\xBD\xEF\xBF\xBDnot_utf8.gif");
    std::string held;
    for (const json_value& byte : lines[4].find("path_bytes")->items) {
      held += static_cast<char>(byte.integer);
    }
    EXPECT_EQ(held, names[4]);
  }
}

TEST_F(QuarvelJson, NamesFromAFileOrStandardInputAndTheFileItself) {
  write_file(dir_ / "list", "small.gif\n\nmissing.gif\nsmall.gif\n");
  const run_result listed = json({"--files-from", "list"});
  EXPECT_EQ(listed.status, 6);
  EXPECT_EQ(paths(parse_lines(listed.out)),
            (std::vector<std::string>{"small.gif", "missing.gif", "small.gif"}));

  POSIX_ONLY("pipes into standard input");
  const run_result piped = sh("printf 'small.gif\\0small.gif' | \"$QJ\" --null --files-from=-");
  EXPECT_EQ(paths(parse_lines(piped.out)), (std::vector<std::string>{"small.gif", "small.gif"}));
  const run_result read = sh("\"$QJ\" small.gif - <small.gif");
  EXPECT_EQ(read.status, 0);
  const std::vector<json_value> lines = parse_lines(read.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(text(lines[1], "path"), "-");
  EXPECT_EQ(number(lines[1], "bytes"), testing::small_file().size());
}

// Many small files of every kind of end, and a few long ones (more than a line may hold in
// memory while it waits): the same bytes whatever the number of jobs.
TEST_F(QuarvelJson, OutputIsTheSameWhateverTheJobs) {
  const testing::gif_bytes whole = testing::small_file();
  for (int i = 0; i < 300; ++i) {
    const std::size_t cut = static_cast<std::size_t>(i) % (whole.size() + 1);
    char name[32];
    std::snprintf(name, sizeof name, "d/%03d.gif", i);
    put_gif(name,
            testing::gif_bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
  }
  testing::gif_bytes long_one = testing::screen(1, 1, 0x00);
  for (int i = 0; i < 6000; ++i) {  // a line of 1.3 MB
    testing::append(long_one, {'!', 0xFE});
    testing::append_chain(long_one, {1});
    testing::append_image_descriptor(long_one, 0, 0, 1, 1, 0x00);
    testing::append(long_one, {2});
    testing::append_chain(long_one, {1});
  }
  for (const char* name : {"d/100_long.gif", "d/101_long.gif", "d/250_long.gif"}) {
    put_gif(name, long_one);
  }
  // Lines of 100 KB behind a long one: each job's room fills, waits, and runs past its end;
  // every tenth, of 400 KB, is larger than the room and waits for its turn instead.
  const auto images = [](int count) {
    testing::gif_bytes bytes = testing::screen(1, 1, 0x00);
    for (int i = 0; i < count; ++i) {
      testing::append_image_descriptor(bytes, 0, 0, 1, 1, 0x00);
      testing::append(bytes, {2});
      testing::append_chain(bytes, {1});
    }
    return bytes;
  };
  const testing::gif_bytes middling = images(450);
  const testing::gif_bytes larger = images(1800);
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d/100_middling_%02d.gif", i);
    put_gif(name, i % 10 == 5 ? larger : middling);
  }
  // Extensions alone: the line stays short until its end writes them all at once.
  testing::gif_bytes extensions_only = testing::screen(1, 1, 0x00);
  for (int i = 0; i < 12000; ++i) {  // a line of 0.5 MB, from 36 KB of records
    testing::append(extensions_only, {'!', 0xFE});
    testing::append_chain(extensions_only, {1});
  }
  testing::append(extensions_only, {';'});
  for (const char* name : {"d/150_extensions.gif", "d/151_extensions.gif"}) {
    put_gif(name, extensions_only);
  }
  const run_result one = json({"-j", "1", "d"});
  const run_result many = json({"-j16", "d"});
  const run_result few = json({"-j", "3", "d"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(many.status, 1);
  EXPECT_EQ(few.status, 1);
  EXPECT_EQ(parse_lines(one.out).size(), 345u);
  EXPECT_GT(one.out.size(), 3u * (1 << 20));  // each long line more than may wait in memory
  EXPECT_TRUE(one.out == many.out) << "-j 1 and -j 16 differ";
  EXPECT_TRUE(one.out == few.out) << "-j 1 and -j 3 differ";
  // 36,000 objects take the validator seconds: the lines of the other tests are its.
  outputs_ = 0;
}

TEST_F(QuarvelJson, MoreFilesThanTheOpenFileLimit) {
  POSIX_ONLY("ulimit");
  for (int i = 0; i < 200; ++i) put_gif("d/" + std::to_string(i) + ".gif", testing::small_file());
  const run_result result = sh("ulimit -n 64 && \"$QJ\" -j 32 d");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<json_value> lines = parse_lines(result.out);
  ASSERT_EQ(lines.size(), 200u);
  for (const json_value& line : lines) EXPECT_EQ(line.find("error"), nullptr);
}

TEST_F(QuarvelJson, FullDiskIsStatus5WithALineOnStandardError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const run_result result = sh("\"$QJ\" small.gif small.gif >/dev/full");
  EXPECT_EQ(result.status, 5);
  EXPECT_TRUE(result.err.starts_with("quarvel-json: standard output: ")) << result.err;
  if (!json_under_windows()) {
    EXPECT_EQ(result.err,
              "quarvel-json: standard output: " + std::string(std::strerror(ENOSPC)) + "\n");
  }
}

// `| head -1`: the run ends as soon as nobody reads, without a word, whether SIGPIPE ends it or,
// ignored, EPIPE does.
TEST_F(QuarvelJson, ClosedPipeEndsTheRunQuietly) {
  POSIX_ONLY("SIGPIPE");
  for (int i = 0; i < 2000; ++i) put_gif("d/" + std::to_string(i) + ".gif", testing::small_file());
  for (const std::string& trap : {std::string(""), std::string("trap '' PIPE; ")}) {
    SCOPED_TRACE(trap);
    const run_result result =
        sh(trap + "\"$QJ\" -j 4 d d d d d 2>qj_stderr | head -1; cat qj_stderr >&2");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(parse_lines(result.out).size(), 1u);
  }
}

// A file whose reads fail part-way, among sound ones (the FUSE file system of
// app/read_error_test.cpp): status 6 and the reason for that file alone.
TEST_F(QuarvelJson, ReadErrorGivesStatus6ToThatFileAlone) {
  POSIX_ONLY("FUSE");
  const testing::gif_bytes whole = testing::small_file();
  write_file(dir_ / "failing.gif", std::string(whole.begin(), whole.end()));
  write_file(dir_ / "sound.gif", std::string(whole.begin(), whole.end()));
  const testing::e2e::failing_mount mount(dir_ / "mnt",
                                          {{dir_ / "failing.gif", 20}, {dir_ / "sound.gif", 99}});
  MOUNT_OR_SKIP(mount);
  const run_result result = json({"small.gif", "mnt/failing.gif", "mnt/sound.gif", "small.gif"});
  EXPECT_EQ(result.status, 6);
  const std::vector<json_value> lines = parse_lines(result.out);
  ASSERT_EQ(lines.size(), 4u);
  for (const std::size_t sound : {0u, 2u, 3u}) {
    EXPECT_EQ(number(lines[sound], "status"), 0u) << sound;
    EXPECT_EQ(lines[sound].find("read_error"), nullptr);
  }
  EXPECT_EQ(number(lines[1], "status"), 6u);
  EXPECT_EQ(number(lines[1], "bytes"), 20u);
  // Another build's C library has words of its own.
  if (other_json_build() == nullptr) {
    EXPECT_EQ(text(lines[1], "read_error"), std::strerror(EIO));
  } else {
    EXPECT_NE(text(lines[1], "read_error"), "");
  }
}

// The address space a process may have is what limits these runs, set by `ulimit -v` on the
// program alone: deterministic, for each size is far from the limit on its side of it. Not for
// another build, nor under the sanitizers, which reserve terabytes, nor under an emulator,
// whose own memory would count.
#if !defined(QUARVEL_SANITIZED) && !defined(QUARVEL_EMULATOR)
#define MEMORY_LIMITS 1

// A GIF89a file of one comment of `sub_blocks` sub-blocks of 255 bytes of `byte`, then a 1x1
// image: the comment's text alone takes memory, as much as it is long with --text-limit 0.
testing::gif_bytes long_comment_file(std::size_t sub_blocks, unsigned char byte) {
  testing::gif_bytes gif = testing::screen(1, 1, 0x00, 0, 0, "GIF89a");
  testing::append(gif, {'!', 0xFE});
  gif.reserve(gif.size() + 256 * sub_blocks + 32);
  for (std::size_t n = 0; n < sub_blocks; ++n) {
    gif.push_back(255);
    gif.insert(gif.end(), 255, byte);
  }
  testing::append(gif, {0});
  testing::append_image_descriptor(gif, 0, 0, 1, 1, 0x00);
  testing::append(gif, {2});
  testing::append_chain(gif, {2});
  testing::append(gif, {';'});
  return gif;
}
#endif

#ifdef MEMORY_LIMITS
#define MEMORY_LIMITS_OR_SKIP()                                                          \
  POSIX_ONLY("ulimit");                                                                   \
  if (other_json_build() != nullptr) GTEST_SKIP() << "the limit is set on this build's own"
#else
#define MEMORY_LIMITS_OR_SKIP() GTEST_SKIP() << "no address-space limit under a sanitizer or an emulator"
#endif

// Memory that runs out for one file's scan (here a comment of 32 MiB kept whole in 16 MiB of
// address space) ends that scan where it stands, as a read that fails would: the file's line
// is whole, with status 6 and the system's words, one line on standard error says so, and the
// run goes on with the next file. It ended the whole run with std::bad_alloc (status 134, no
// line for either file).
TEST_F(QuarvelJson, MemoryThatRunsOutEndsThatFileAloneWithStatus6) {
  MEMORY_LIMITS_OR_SKIP();
#ifdef MEMORY_LIMITS
  const testing::gif_bytes big = long_comment_file(32 * 4112, 'A');  // 32 MiB and more
  put_gif("big.gif", big);
  const run_result alone = json({"small.gif"});
  ASSERT_EQ(alone.status, 0);
  for (const std::string options : {"--text-limit 0", "--text-limit 0 --verify"}) {
    SCOPED_TRACE(options);
    const run_result result =
        sh("(ulimit -v 16384 && exec \"$QJ\" -j 1 " + options + " big.gif small.gif)");
    EXPECT_EQ(result.status, 6) << result.err;
    EXPECT_EQ(result.err, "quarvel-json: big.gif: " + std::string(std::strerror(ENOMEM)) + "\n");
    const std::vector<json_value> lines = parse_lines(result.out);
    ASSERT_EQ(lines.size(), 2u);
    const json_value& cut = lines[0];
    EXPECT_EQ(text(cut, "path"), "big.gif");
    EXPECT_EQ(number(cut, "status"), 6u);
    EXPECT_EQ(text(cut, "read_error"), std::strerror(ENOMEM));
    // As far as the scan went, and no further: the comment's text is what was kept of it.
    const std::uint64_t bytes = number(cut, "bytes");
    EXPECT_GT(bytes, 1000u);
    EXPECT_LT(bytes, big.size());
    const json_value& comment = cut.find("extensions")->items.at(0);
    EXPECT_EQ(text(comment, "kind"), "comment");
    const std::string kept = text(comment, "text");
    EXPECT_LE(kept.size(), number(comment, "text_length"));
    EXPECT_LT(number(comment, "text_length"), bytes);
    EXPECT_EQ(kept.find_first_not_of('A'), std::string::npos);
    EXPECT_EQ(cut.find("images")->items.size(), 0u);
    EXPECT_EQ(cut.find("terminator")->type, json_value::kind::boolean);
    // The next file's line is the one it has alone.
    if (options == "--text-limit 0") {
      EXPECT_EQ(result.out.substr(result.out.find('\n') + 1), alone.out);
    }
  }
#endif
}

// A comment of 8 MiB that is not UTF-8 at --text-limit 0, whose JSON is seven times as long
// (each byte a U+FFFD and a number): the run takes about the text's own size beside its
// buffers, and passes in 32 MiB of address space. It took 15 times the text's size (the whole
// line in memory, in a string that doubled), and ended with std::bad_alloc there.
TEST_F(QuarvelJson, TextThatIsNotUtf8TakesAboutItsOwnSizeAtNoTextLimit) {
  MEMORY_LIMITS_OR_SKIP();
#ifdef MEMORY_LIMITS
  constexpr std::size_t sub_blocks = 8 * 4112;
  put_gif("big.gif", long_comment_file(sub_blocks, 0xFF));
  // The line is read by `tail`: only its end is kept, with the run's status beside it.
  const run_result result = sh(
      "{ (ulimit -v 32768 && exec \"$QJ\" -j 1 --text-limit 0 big.gif); echo $? >status; } | "
      "tail -c 1000");
  EXPECT_EQ(read_file(dir_ / "status"), "0\n") << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("\"text_length\":" + std::to_string(255 * sub_blocks) + "}"),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(result.out.ends_with(
      ",\"terminator\":true,\"bytes\":" +
      std::to_string(13 + 2 + 256 * sub_blocks + 1 + 10 + 1 + 4 + 1) + ",\"status\":0}\n"))
      << result.out;
  outputs_ = 0;  // the tail of a line is no line
#endif
}

// A file cut short while it is read: the line is whole and says how far the bytes went. The
// line goes out as the file is read (5,000 comments come first, each a record in it), into a
// pipe that the test reads only once the file is cut: the scan waits on that pipe with no more
// than a read buffer of the file behind it, far before the cut, inside the long comment that
// follows. (A delay before the cut let the whole file be read first, even on a busy machine.)
TEST_F(QuarvelJson, FileTruncatedWhileReadGivesAWholeLine) {
  POSIX_ONLY("truncate");
  testing::gif_bytes gif = testing::screen(1, 1, 0x00);
  for (int i = 0; i < 5000; ++i) testing::append(gif, {'!', 0xFE, 1, 'A', 0});
  testing::append(gif, {'!', 0xFE});
  const std::size_t chain = gif.size();
  for (int i = 0; i < 16 * 1024; ++i) {
    gif.push_back(255);
    gif.insert(gif.end(), 255, 0x41);
  }
  put_gif("long.gif", gif);
  // Inside the data of a sub-block, four read buffers on.
  const std::size_t cut = chain + 4 * buffer_size + 100;
  ASSERT_LT(cut, gif.size());
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  const run_result result =
      sh("\"$QJ\" long.gif small.gif >pipe & pid=$!; exec 3<pipe;"
         " dd bs=1 count=1 <&3 2>/dev/null; truncate -s " +
         std::to_string(cut) + " long.gif; cat <&3; wait $pid");
  EXPECT_EQ(result.status, 1) << result.err;
  const std::vector<json_value> lines = parse_lines(result.out);
  ASSERT_EQ(lines.size(), 2u);
  // Each byte is read once, so the line says what the reads found, never more.
  EXPECT_EQ(number(lines[0], "bytes"), cut);
  EXPECT_EQ(number(lines[0], "status"), 2u);
  EXPECT_EQ(lines[0].find("read_error"), nullptr);
  EXPECT_EQ(number(lines[1], "status"), 0u);
}

TEST_F(QuarvelJson, ExitStatusIsTheWorstThatApplies) {
  const testing::gif_bytes whole = testing::small_file();
  put_gif("cut.gif", testing::gif_bytes(whole.begin(), whole.begin() + 30));
  put_gif("notgif.gif", {'x'});
  // small.gif's two data bytes are filler, no LZW stream; sound.gif's are one.
  testing::gif_bytes sound = testing::screen(2, 2, 0x80);
  testing::append(sound, {0, 0, 0, 255, 255, 255});
  testing::append_image_descriptor(sound, 0, 0, 2, 2, 0x00);
  const std::vector<unsigned char> data = reference::pack({4, 1, 0, 6, 5}, 2).bytes;
  testing::append(sound, {2, static_cast<int>(data.size())});
  sound.insert(sound.end(), data.begin(), data.end());
  testing::append(sound, {0, ';'});
  put_gif("sound.gif", sound);
  testing::gif_bytes lost = testing::screen(2, 2, 0x80);
  testing::append(lost, {0, 0, 0, 255, 255, 255});
  testing::append_image_descriptor(lost, 0, 0, 2, 2, 0x00);
  const std::vector<unsigned char> cut_codes = reference::pack({4, 1, 5}, 2).bytes;
  testing::append(lost, {2, static_cast<int>(cut_codes.size())});
  lost.insert(lost.end(), cut_codes.begin(), cut_codes.end());
  testing::append(lost, {0, ';'});
  put_gif("lost.gif", lost);
  struct status_case {
    std::vector<std::string> arguments;
    int status;
  };
  const status_case cases[] = {
      {{"small.gif"}, 0},
      {{"small.gif", "notgif.gif"}, 1},
      {{"cut.gif", "small.gif"}, 1},
      {{"--verify", "sound.gif"}, 0},
      // small.gif's filler makes more pixels than the image has, which every decoder shows
      // whole; lost.gif's codes end after one pixel of four, which loses the rest.
      {{"--verify", "sound.gif", "small.gif"}, 0},
      {{"--verify", "sound.gif", "lost.gif"}, 1},
      {{"--verify", "-j", "1", "lost.gif", "sound.gif"}, 1},
      {{"--verify", "--summary", "lost.gif"}, 1},
      {{"lost.gif"}, 0},
      {{"missing.gif", "notgif.gif"}, 6},
      {{"--no-such-option", "small.gif"}, 4},
      {{"-j", "0", "small.gif"}, 4},
      {{}, 4},
      // A file refused ranks above one not sound, below one that could not be read.
      {{"--limit", "frames=1", "small.gif"}, 0},
      {{"--limit=bytes=10", "small.gif"}, 2},
      {{"--limit", "bytes=10", "notgif.gif", "small.gif"}, 2},
      {{"--limit", "bytes=10", "small.gif", "missing.gif"}, 6},
      {{"--limit", "require=verified", "sound.gif"}, 0},
      {{"--limit", "require=verified", "small.gif"}, 2},
      {{"--limit", "fames=1", "small.gif"}, 4},
      {{"--limit", "frames=0", "small.gif"}, 4},
      {{"--limit"}, 4},
      {{"--policy", "missing.json", "small.gif"}, 4},
  };
  for (const status_case& c : cases) {
    std::string command;
    for (const std::string& argument : c.arguments) command += argument + ' ';
    SCOPED_TRACE(command);
    const run_result result = json(c.arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.status == 4) {
      EXPECT_EQ(result.out, "");
      EXPECT_NE(result.err.find("Try 'quarvel-json --help' for more information."),
                std::string::npos)
          << result.err;
    }
  }
}

// The limits of the command line and of a policy file, each line's verdict, and what is
// refused before any file is read.
TEST_F(QuarvelJson, LimitsAndAPolicyGiveEachLineItsVerdict) {
  // Three frames of 3 x 2, 56 bytes.
  testing::gif_bytes three = testing::screen(3, 2, 0x00, 0, 0, "GIF89a");
  for (int i = 0; i < 3; ++i) {
    testing::append_image_descriptor(three, 0, 0, 3, 2, 0x00);
    testing::append(three, {2});
    testing::append_chain(three, {1});
  }
  testing::append(three, {';'});
  put_gif("three.gif", three);
  write_file(dir_ / "policy.json", "{\"frames\": 2,\n \"bytes\": 100, \"require\": [\"opens\"]}\n");
  const run_result run =
      json({"--policy", "policy.json", "--limit", "width=2", "small.gif", "three.gif", "gone.gif"});
  EXPECT_EQ(run.status, 6) << run.err;
  const std::vector<json_value> lines = parse_lines(run.out);
  ASSERT_EQ(lines.size(), 3u);
  const json_value* small = lines[0].find("verdict");
  ASSERT_NE(small, nullptr);
  EXPECT_TRUE(small->find("accept")->truth);
  EXPECT_TRUE(small->find("reasons")->items.empty());
  const json_value* refused = lines[1].find("verdict");
  ASSERT_NE(refused, nullptr);
  EXPECT_FALSE(refused->find("accept")->truth);
  std::vector<std::string> reasons;
  for (const json_value& reason : refused->find("reasons")->items) {
    reasons.push_back(text(reason, "limit") + " " + std::to_string(number(reason, "max")) + " " +
                      std::to_string(number(reason, "value")));
  }
  EXPECT_EQ(reasons, (std::vector<std::string>{"width 2 3", "frames 2 3"}));
  // A file that cannot be opened keeps its error alone: it is neither accepted nor refused.
  EXPECT_EQ(lines[2].keys, (std::vector<std::string>{"path", "error"}));

  const run_result refused_only = json({"--policy=policy.json", "three.gif"});
  EXPECT_EQ(refused_only.status, 2) << refused_only.err;
  EXPECT_EQ(refused_only.err, "");

  // Each mistake said in one line, before any file is read: no output at all.
  write_file(dir_ / "broken.json", "{\"frames\": 2,\n  \"bytes\" 100}\n");
  write_file(dir_ / "unknown.json", "{\"frames\": 2, \"colors\": 256}");
  const struct {
    std::vector<std::string> arguments;
    std::string said;
  } mistakes[] = {
      {{"--limit", "fames=3"},
       "unknown limit: 'fames' (bytes, width, height, canvas_pixels, frames, frame_pixels, "
       "total_pixels, area_sum, duration_ms, require)"},
      {{"--limit", "frames=-3"},
       "invalid limit: 'frames=-3' (a whole number from 1 to 18446744073709551614)"},
      {{"--limit", "frames"}, "invalid limit: 'frames' (NAME=VALUE)"},
      {{"--limit", "require=playable"},
       "invalid requirement: 'playable' (complete, verified or opens)"},
      {{"--policy", "broken.json"}, "broken.json:2:11: expected ':' after a name"},
      {{"--policy", "unknown.json"},
       "unknown.json: unknown limit 'colors' (bytes, width, height, canvas_pixels, frames, "
       "frame_pixels, total_pixels, area_sum, duration_ms, require)"},
      {{"--policy", "none.json"}, "cannot read policy 'none.json': No such file or directory"},
      {{"--policy", "."}, "cannot read policy '.': Is a directory"},
  };
  for (const auto& mistake : mistakes) {
    std::vector<std::string> arguments = mistake.arguments;
    arguments.push_back("small.gif");
    const run_result result = json(arguments);
    EXPECT_EQ(result.status, 4) << mistake.said;
    EXPECT_EQ(result.out, "");
    // Windows writes standard error in text mode, and its C library opens a directory to
    // fail with EACCES, not EISDIR: its own words, on one line all the same.
    std::string said;
    for (std::size_t at = 0; at < result.err.size(); ++at) {
      const bool text_mode_break = json_under_windows() && result.err[at] == '\r' &&
                                   at + 1 < result.err.size() && result.err[at + 1] == '\n';
      if (!text_mode_break) said += result.err[at];
    }
    if (json_under_windows() && mistake.arguments.back() == ".") {
      EXPECT_TRUE(said.starts_with("quarvel-json: cannot read policy '.': ")) << said;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
      continue;
    }
    EXPECT_EQ(said, "quarvel-json: " + mistake.said +
                        "\nTry 'quarvel-json --help' for more information.\n");
  }
}

TEST_F(QuarvelJson, HelpVersionAndSchema) {
  const run_result help = json({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(testing::e2e::console_text(help.out).starts_with(
      "Usage: quarvel-json [OPTION]... PATH...\n"));
  for (const char* option :
       {"--files-from", "--null", "--recursive", "--jobs", "--colors", "--summary", "--verify",
        "--progress", "--no-progress", "--schema", "--limit", "--policy", "require=",
        "path_bytes"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const run_result version = json({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("quarvel-json (quarvel) " QUARVEL_PROJECT_VERSION "\n"))
      << version.out;
  const run_result schema = json({"--schema"});
  EXPECT_EQ(schema.out, read_file(fs::path(QUARVEL_SOURCE_DIR) / "json/quarvel-json.schema.json"));
  std::string error;
  EXPECT_TRUE(testing::parse_json(schema.out, error)) << error;
  outputs_ = 0;  // none of these is JSON Lines
}

// A progress line only when asked for here, where standard error is no terminal; cleared at
// the end. Asked for, the line is there while the input waits, and the input comes once it
// is: a fixed wait for the input missed the line on a busy machine, or found the file done.
// Not asked for, none in a run that lasts past the second after which a terminal gets one.
TEST_F(QuarvelJson, ProgressLineOnlyWhenAskedForOffATerminal) {
  POSIX_ONLY("a slow pipe");
  if (json_under_node()) GTEST_SKIP() << "the progress line needs a thread";
  const testing::gif_bytes small = testing::small_file();
  const std::string waiting = "\rquarvel-json: 0 of 1 files, 0.0 MB, 0.0 MB/s\033[K";
  const run_result shown =
      json_awaiting({"--progress", "-"}, waiting, std::string(small.begin(), small.end()));
  EXPECT_EQ(shown.status, 0);
  ASSERT_NE(shown.err.find(waiting), std::string::npos) << shown.err;
  // Before the name is taken, the line may say 0 of 0.
  EXPECT_TRUE(shown.err.starts_with("\rquarvel-json: 0 of ")) << shown.err;
  EXPECT_TRUE(shown.err.ends_with("\r\033[K")) << shown.err;
  const run_result quiet = sh("(sleep 2; cat small.gif) | \"$QJ\" -");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, shown.out);
}

// The corpus, every file of it, and the examples in each form of line: all valid against the
// schema (in TearDown), every file of the directory a line in byte order of the names, and each
// line's status that of the console scan of the same file. (The corpus' colour
// tables, 2.4 MB of them, would take the validator six seconds.)
TEST_F(QuarvelJson, CorpusAndExamplesInEveryFormAreValid) {
  const fs::path corpus = fs::path(QUARVEL_SOURCE_DIR) / ".." / "shared" / "corpus";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  const std::string examples = (fs::path(QUARVEL_SOURCE_DIR) / "examples").string();
  for (const std::vector<std::string>& options : {std::vector<std::string>{corpus.string()},
                                                  {"--summary", corpus.string()},
                                                  {"--colors", examples},
                                                  {"--summary", "--colors", examples},
                                                  {"--verify", corpus.string()},
                                                  {"--verify", "--summary", corpus.string()}}) {
    std::vector<std::string> arguments = options;
    const run_result result = json(arguments);
    EXPECT_LE(result.status, 1);
    const std::vector<json_value> lines = parse_lines(result.out);
    std::vector<std::string> gifs;
    for (const fs::directory_entry& entry : fs::directory_iterator(arguments.back())) {
      std::string extension = entry.path().extension().string();
      for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (entry.is_regular_file() && extension == ".gif") {
        gifs.push_back(entry.path().string());
      }
    }
    std::sort(gifs.begin(), gifs.end());
    ASSERT_EQ(paths(lines), gifs);
    int worst = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
      const std::string bytes = read_file(gifs[n]);
      const testing::gif_bytes gif(bytes.begin(), bytes.end());
      // The report's status, but for a file cut inside its header (checks::detail::json_status).
      const std::uint64_t status = checks::detail::json_status(gif, testing::scan(gif).status);
      EXPECT_EQ(number(lines[n], "status"), status) << gifs[n];
      worst = std::max(worst, status == exit_ok ? 0 : 1);
    }
    EXPECT_EQ(result.status, worst);
  }
}


// A complete file with a field of every fixed kind: GIF89a, a screen of 4 x 3 with a global
// table of 4 colours, background 1 and aspect byte 49; a Graphic Control, a comment, a looping
// application and a plain text; an image with a table of its own and one without, each of sound
// LZW data and each after a Graphic Control; the terminator.
testing::gif_bytes every_field_file() {
  testing::gif_bytes gif = testing::screen(4, 3, 0x81, 1, 49, "GIF89a");
  testing::append_colors(gif, 4);
  testing::append(gif, {'!', 0xF9, 4, 0x05, 7, 0, 1, 0});  // leave in place, delay 7, index 1
  testing::append(gif, {'!', 0xFE, 5});
  testing::append_text(gif, "caf\xC3\xA9");
  testing::append(gif, {0, '!', 0xFF, 11});
  testing::append_text(gif, "NETSCAPE2.0");
  testing::append(gif, {3, 1, 3, 0, 0});  // loop count 3
  testing::append(gif, {'!', 0x01, 12, 0, 0, 0, 0, 4, 0, 3, 0, 1, 1, 1, 0, 2});
  testing::append_text(gif, "hi");
  testing::append(gif, {0});
  const auto append_data = [&gif](const std::vector<int>& pixels) {
    const std::vector<unsigned char> data = reference::pack(reference::encode(pixels, 2), 2).bytes;
    testing::append(gif, {2, static_cast<int>(data.size())});
    gif.insert(gif.end(), data.begin(), data.end());
    testing::append(gif, {0});
  };
  testing::append_image_descriptor(gif, 1, 0, 2, 2, 0x80);  // a table of 2 of its own
  testing::append(gif, {10, 20, 30, 40, 50, 60});
  append_data({0, 1, 1, 0});
  testing::append(gif, {'!', 0xF9, 4, 0x08, 3, 0, 0, 0});  // restore to the background
  testing::append_image_descriptor(gif, 0, 0, 4, 3, 0x40);  // interlaced
  append_data({0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3});
  testing::append(gif, {';'});
  return gif;
}

// The file cut at every length, each cut a file of its own: no fact or finding of a cut comes
// from bytes it lacks. Each figure it gives is the whole file's, each offset lies within it
// (an LZW fault at the end of the data may point just past it), each finding is the whole
// file's or one the cut makes (a control that no image follows, an image's data that ends
// short); the rest is null, as the report's reading of the same bytes shows (the checks), and a
// cut inside the header or global table is status 3, not the report's 0. (A cut after the
// screen's 11 bytes gave status 0, background_past_table for a byte past the end and an aspect
// ratio of 4.21875; a cut after a ',' an image reaching column 131,070 and an lzw_code_size
// finding past the end.)
TEST_F(QuarvelJson, EveryCutOfAFileHasTheFactsOfItsOwnBytesAlone) {
  const testing::gif_bytes whole = every_field_file();
  const std::size_t header_end = 13 + 3 * 4;
  std::vector<std::string> names;
  for (std::size_t size = 0; size <= whole.size(); ++size) {
    names.push_back("cut_" + std::to_string(1000 + size) + ".gif");
    put_gif(names.back(),
            testing::gif_bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
  }
  std::vector<std::string> arguments = names;
  const std::string plain_out = json(arguments).out;
  std::vector<std::string> plain;
  for (std::size_t at = 0, end = plain_out.find('\n'); end != std::string::npos;
       at = end + 1, end = plain_out.find('\n', at)) {
    plain.push_back(plain_out.substr(at, end + 1 - at));
  }
  arguments.insert(arguments.begin(), {"--colors", "--verify"});
  const std::vector<json_value> lines = parse_lines(json(arguments).out);
  arguments[0] = "--summary";
  const std::vector<json_value> summaries = parse_lines(json(arguments).out);
  ASSERT_EQ(plain.size(), names.size());
  ASSERT_EQ(lines.size(), names.size());
  ASSERT_EQ(summaries.size(), names.size());
  const json_value& all = lines.back();
  ASSERT_TRUE(all.find("findings")->items.empty()) << "the whole file has a finding";

  const auto same = [](const json_value* cut, const json_value* of_whole) {
    return cut != nullptr && of_whole != nullptr && cut->type == of_whole->type &&
           cut->exact == of_whole->exact && cut->integer == of_whole->integer &&
           cut->truth == of_whole->truth && cut->text == of_whole->text;
  };
  // Each member of `cut` is the whole file's, or null where the cut lacks its bytes.
  const auto held_or_null = [&](const json_value& cut, const json_value& of_whole,
                                std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
      const json_value* value = cut.find(key);
      ASSERT_NE(value, nullptr) << key;
      if (value->type != json_value::kind::null) {
        EXPECT_TRUE(same(value, of_whole.find(key))) << key;
      }
    }
  };
  // A table at `at` of the cut's `size` bytes: the entries it holds, each component the whole
  // file's, or null past the end.
  const auto entries_held = [&](const json_value* cut, const json_value* of_whole, std::size_t at,
                                std::size_t size) {
    ASSERT_NE(of_whole, nullptr);
    const std::size_t bytes = std::min(3 * of_whole->items.size(), size > at ? size - at : 0);
    if (cut == nullptr) {
      EXPECT_LE(size, at) << "no table of bytes the cut holds";
      return;
    }
    ASSERT_EQ(cut->items.size(), (bytes + 2) / 3);
    for (std::size_t entry = 0; entry < cut->items.size(); ++entry) {
      for (std::size_t component = 0; component < 3; ++component) {
        const json_value& value = cut->items[entry].items.at(component);
        if (3 * entry + component < bytes) {
          EXPECT_TRUE(same(&value, &of_whole->items[entry].items.at(component))) << entry;
        } else {
          EXPECT_EQ(value.type, json_value::kind::null) << entry;
        }
      }
    }
  };
  for (std::size_t size = 0; size <= whole.size(); ++size) {
    SCOPED_TRACE(::testing::Message() << "cut to " << size << " bytes");
    const testing::gif_bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(checks::json_disagreement(cut, checks::scan_in_memory(cut, color_opt::hexadecimal),
                                        plain[size]),
              "");
    const json_value& object = lines[size];
    const std::uint64_t status = number(object, "status");
    EXPECT_EQ(number(summaries[size], "status"), status);
    if (size == 0) {
      EXPECT_EQ(status, 1u);
      continue;
    }
    if (size < header_end) {
      EXPECT_EQ(status, 3u);
    } else if (size == whole.size()) {
      EXPECT_EQ(status, 0u);
    }
    const json_value& screen = *object.find("screen");
    held_or_null(screen, *all.find("screen"),
                 {"width", "height", "global_color_table", "color_resolution", "background",
                  "bits_per_pixel", "colors", "pixel_aspect_ratio"});
    entries_held(screen.find("color_table"), all.find("screen")->find("color_table"), 13, size);
    const auto& images = object.find("images")->items;
    ASSERT_LE(images.size(), all.find("images")->items.size());
    for (std::size_t n = 0; n < images.size(); ++n) {
      const json_value& of_whole = all.find("images")->items[n];
      EXPECT_LT(number(images[n], "offset"), size);
      EXPECT_TRUE(same(images[n].find("offset"), of_whole.find("offset")));
      held_or_null(images[n], of_whole,
                   {"left", "top", "width", "height", "interlaced", "local_color_table",
                    "bits_per_pixel", "lzw_min_code_size", "possible_bytes"});
      if (of_whole.find("color_table") != nullptr) {
        entries_held(images[n].find("color_table"), of_whole.find("color_table"),
                     static_cast<std::size_t>(number(of_whole, "offset") + 10), size);
      } else {
        EXPECT_EQ(images[n].find("color_table"), nullptr);
      }
      if (const json_value* lzw = images[n].find("lzw")) {
        EXPECT_NE(images[n].find("lzw_min_code_size")->type, json_value::kind::null);
        const json_value* fault = lzw->find("first_fault");
        if (fault != nullptr && fault->type != json_value::kind::null) {
          const bool at_the_end = fault->find("code")->type == json_value::kind::null;
          EXPECT_LE(number(*fault, "offset"), at_the_end ? size : size - 1);
        }
      } else {
        EXPECT_EQ(images[n].find("lzw_min_code_size")->type, json_value::kind::null);
      }
    }
    const auto& extensions = object.find("extensions")->items;
    ASSERT_LE(extensions.size(), all.find("extensions")->items.size());
    for (std::size_t n = 0; n < extensions.size(); ++n) {
      EXPECT_LT(number(extensions[n], "offset"), size);
      held_or_null(extensions[n], all.find("extensions")->items[n], {"offset", "code", "kind"});
    }
    for (const json_value& finding : object.find("findings")->items) {
      const std::string code = text(finding, "code");
      // A missing trailer is told where the file ends, an LZW fault at most there too.
      EXPECT_LT(number(finding, "offset"),
                code.starts_with("lzw_") || code == "no_trailer" ? size + 1 : size)
          << code;
      // The whole file has none: each is one that the cut makes (a lone frame cut short is
      // one that every frame fails, and left out).
      EXPECT_TRUE(code == "graphic_control_unused" || code == "lzw_too_few_pixels" ||
                  code == "lzw_no_end_code" || code == "no_trailer" ||
                  code == "failed_frame_left_out")
          << code;
    }
    const json_value& animation = *object.find("animation");
    for (const char* key : {"frames", "duration_cs", "max_frame_pixels", "total_pixels"}) {
      EXPECT_LE(number(animation, key), number(*all.find("animation"), key)) << key;
    }
    EXPECT_LE(number(summaries[size], "possible_bytes"),
              number(summaries.back(), "possible_bytes"));
  }
}

// Many images: a line of about 110 bytes each, written out in many pieces; kept aside as records
// of 4 bytes while the scan runs, past their limit in a temporary file, and written out at the
// end.
testing::gif_bytes gif_of_images(int count) {
  testing::gif_bytes bytes = testing::screen(1, 1, 0x00);
  for (int i = 0; i < count; ++i) {
    testing::append_image_descriptor(bytes, 0, 0, 1, 1, 0x00);
    testing::append(bytes, {2});
    testing::append_chain(bytes, {1});
  }
  testing::append(bytes, {';'});
  return bytes;
}

// Many extensions, each written out as its chain ends.
testing::gif_bytes gif_of_extensions(int count) {
  testing::gif_bytes bytes = testing::screen(1, 1, 0x00);
  for (int i = 0; i < count; ++i) {
    testing::append(bytes, {'!', 0xFE});
    testing::append_chain(bytes, {1});
  }
  testing::append(bytes, {';'});
  return bytes;
}

// With SIGPIPE ignored, as supervisors and Python's subprocess may leave it, a closed pipe is an
// EPIPE: quiet, status 5, whether the line that met it went out whole or straight from its job
// while a later read of the input went on.
TEST_F(QuarvelJson, ClosedPipeWithSigpipeIgnoredIsQuietInLongLines) {
  POSIX_ONLY("SIGPIPE");
  put_gif("big.gif", gif_of_images(20000));
  for (int i = 0; i < 50; ++i) put_gif("d/" + std::to_string(i) + ".gif", gif_of_images(600));
  for (const std::string& arguments : {std::string("big.gif"), std::string("-j 1 d"),
                                       std::string("-j 4 d d")}) {
    SCOPED_TRACE(arguments);
    const run_result result =
        sh("trap '' PIPE; { \"$QJ\" " + arguments +
           " 2>qj_stderr; echo $? >qj_status; } | head -c 1000 >/dev/null; cat qj_stderr >&2;"
           " exit $(cat qj_status)");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 5);
  }
}

// A temporary file that cannot be made ($TMPDIR names no directory) or written (a file-size
// limit, as a full /tmp gives): the records stay in memory, and the line is the very one of a
// run where the file could be had, status 0, nothing on standard error.
TEST_F(QuarvelJson, SpillFileThatCannotBeMadeOrWrittenLeavesTheLineWhole) {
  POSIX_ONLY("TMPDIR and ulimit");
  // 600 KB of records: past the limit, and past the 64 KiB that ulimit lets a file have.
  put_gif("many.gif", gif_of_images(150000));
  const run_result sound = sh("\"$QJ\" many.gif | cat");
  ASSERT_EQ(sound.status, 0) << sound.err;
  const std::vector<json_value> lines = parse_lines(sound.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("images")->items.size(), 150000u);
  EXPECT_EQ(number(lines[0], "status"), 0u);
  std::filesystem::create_directories(dir_ / "tmp");
  for (const std::string& how :
       {std::string("TMPDIR=\"$PWD/no such directory\" \"$QJ\" many.gif"),
        std::string("TMPDIR=\"$PWD/tmp\" \"$QJ\" many.gif"),  // the same where it works
        std::string("trap '' XFSZ; ulimit -f 64; TMPDIR=\"$PWD/tmp\" exec \"$QJ\" many.gif")}) {
    SCOPED_TRACE(how);
    // Standard output through a pipe, which no file-size limit holds back.
    const run_result result = sh("{ (" + how + "); echo $? >qj_status; } | cat; exit $(cat qj_status)");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == sound.out) << "another line";
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "a temporary file left behind";
  }
  outputs_ = 0;  // 150,000 images take the validator a while; the line is the one above
}

// Jobs whose threads cannot start (an address-space limit) are not started: the run goes on
// with fewer, and every line is there. -j has a ceiling.
TEST_F(QuarvelJson, ThreadsThatCannotStartMeanFewerJobsAndJobsHaveACeiling) {
  POSIX_ONLY("ulimit");
  for (int i = 0; i < 300; ++i) put_gif("d/" + std::to_string(i) + ".gif", testing::small_file());
#if !defined(QUARVEL_SANITIZED)
  // The sanitizers reserve terabytes of address space: under them no limit can be set.
  if (other_json_build() == nullptr) {
    const run_result limited = sh("ulimit -v 400000 && \"$QJ\" -j 200 -r d");
    EXPECT_EQ(limited.status, 0) << limited.err;
    EXPECT_EQ(limited.err, "");
    EXPECT_EQ(parse_lines(limited.out).size(), 300u);
  }
#endif
  const run_result most = json({"-j", "256", "d"});
  EXPECT_EQ(most.status, 0) << most.err;
  EXPECT_EQ(parse_lines(most.out).size(), 300u);
  const run_result too_many = json({"-j", "257", "d"});
  EXPECT_EQ(too_many.status, 4);
  EXPECT_EQ(too_many.out, "");
  EXPECT_TRUE(too_many.err.starts_with("quarvel-json: invalid number of jobs: '257' (1 to 256)\n"))
      << too_many.err;
}

// A name with a NUL byte in a names list of lines is no name a file can have: its line is its
// error, under the whole name, and it is neither the file nor the directory named by the bytes
// before the NUL; the run goes on, with status 6.
TEST_F(QuarvelJson, ANameWithANulInANamesListGetsItsError) {
  put_gif("d/a.gif", testing::small_file());
  const std::string junk("small.gif\0junk", 14);
  const std::string walked("d\0x", 3);
  write_file(dir_ / "list", junk + "\n" + walked + "\nsmall.gif\n");
  const run_result result = json({"--files-from", "list"});
  EXPECT_EQ(result.status, 6);
  EXPECT_EQ(result.err, "");
  const std::vector<json_value> lines = parse_lines(result.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(paths(lines), (std::vector<std::string>{junk, walked, "small.gif"}));
  for (const std::size_t refused : {0u, 1u}) {
    EXPECT_EQ(lines[refused].keys.size(), 2u);
    if (other_json_build() == nullptr) {
      EXPECT_EQ(text(lines[refused], "error"), std::strerror(EINVAL));
    } else {
      EXPECT_NE(text(lines[refused], "error"), "");  // another C library's words
    }
  }
  EXPECT_EQ(number(lines[2], "status"), 0u);
}

// A names list that cannot be read is no empty list: its line on standard error, status 6.
TEST_F(QuarvelJson, NamesListThatCannotBeReadIsSaid) {
  POSIX_ONLY("/proc and a directory opened as a file");
  fs::create_directory(dir_ / "d");
  struct list_case {
    std::string list;
    int error;
  };
  const list_case cases[] = {{"d", EISDIR}, {"missing", ENOENT}, {"/proc/self/mem", EIO}};
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.list);
    const run_result result = json({"--files-from", c.list, "small.gif"});
    EXPECT_EQ(result.status, 6);
    if (other_json_build() == nullptr) {
      EXPECT_EQ(result.err, "quarvel-json: " + c.list + ": " + std::strerror(c.error) + "\n");
    } else {
      // Another build's C library has words of its own for the same errno.
      const std::string start = "quarvel-json: " + c.list + ": ";
      EXPECT_TRUE(result.err.starts_with(start) && result.err.size() > start.size() + 1 &&
                  result.err.find('\n') == result.err.size() - 1)
          << result.err;
    }
    EXPECT_EQ(paths(parse_lines(result.out)), std::vector<std::string>{"small.gif"});
  }
}

// In a names list "-" is a file of that name, as find would print it; standard input is read
// once, so that no two jobs share it.
TEST_F(QuarvelJson, DashInANamesListIsAFileAndStandardInputIsReadOnce) {
  POSIX_ONLY("pipes into standard input");
  const testing::gif_bytes extensions = gif_of_extensions(3);
  put_gif("-", extensions);
  write_file(dir_ / "list", "-\nsmall.gif\n");
  const run_result listed = sh("\"$QJ\" --files-from list <small.gif");
  EXPECT_EQ(listed.status, 0) << listed.err;
  const std::vector<json_value> lines = parse_lines(listed.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(text(lines[0], "path"), "-");
  EXPECT_EQ(number(lines[0], "bytes"), extensions.size());
  for (const std::vector<std::string>& twice :
       {std::vector<std::string>{"--files-from", "-", "-"}, {"-", "small.gif", "-"},
        {"--files-from=-", "-j", "4", "-"}}) {
    SCOPED_TRACE(twice[0] + " " + twice[1]);
    const run_result result = json(twice);
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(
        "quarvel-json: standard input (-) can be read only once\n"))
        << result.err;
  }
}

// Inside a walked directory a link that loops, as one that leads nowhere, gets its error object
// and status 6; with -r so does a name that is not a GIF's, for it could be a directory.
TEST_F(QuarvelJson, LinkThatLoopsInAWalkGetsItsError) {
  POSIX_ONLY("symbolic links");
  put_gif("d/good.gif", testing::small_file());
  fs::create_symlink("loop.gif", dir_ / "d/loop.gif");
  fs::create_symlink("nowhere.gif", dir_ / "d/dangling.gif");
  fs::create_symlink("sub", dir_ / "d/sub");
  // Another build's C library has words of its own (musl under Node.js: "Symbolic link loop").
  const auto is_loop_words = [](const std::string& words) {
    return other_json_build() == nullptr ? words == std::strerror(ELOOP) : !words.empty();
  };
  for (const bool recursive : {false, true}) {
    SCOPED_TRACE(recursive);
    const run_result result = recursive ? json({"-r", "d"}) : json({"d"});
    EXPECT_EQ(result.status, 6);
    const std::vector<json_value> lines = parse_lines(result.out);
    std::vector<std::string> expected = {"d/dangling.gif", "d/good.gif", "d/loop.gif"};
    if (recursive) expected.push_back("d/sub");
    ASSERT_EQ(paths(lines), expected);
    EXPECT_EQ(text(lines[0], "error"), std::strerror(ENOENT));
    EXPECT_EQ(number(lines[1], "status"), 0u);
    EXPECT_TRUE(is_loop_words(text(lines[2], "error"))) << text(lines[2], "error");
    if (recursive) {
      EXPECT_TRUE(is_loop_words(text(lines[3], "error"))) << text(lines[3], "error");
    }
  }
}

// SIGINT or SIGTERM while a long line is on its way, the output a pipe that its reader has not
// yet read: the line is ended, so that the output ends on a whole line, and the process ends
// by the signal. The signal goes once the reader has the first byte, not after a delay that a
// busy machine may outlast: the program runs, with its signals held, and the first line cannot
// end until the reader reads on. (A background job of a shell ignores SIGINT unless job
// control is on: `set -m`.)
TEST_F(QuarvelJson, SignalEndsTheOutputOnAWholeLine) {
  POSIX_ONLY("signals");
  if (json_under_node()) GTEST_SKIP() << "the WebAssembly build keeps the signals' default";
  put_gif("long.gif", gif_of_images(2000));  // 220 KB a line, more than a pipe holds
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  for (const std::string& how :
       {std::string("TERM -j 1"), std::string("TERM -j 4"), std::string("INT -j 3")}) {
    SCOPED_TRACE(how);
    const std::string signal = how.substr(0, how.find(' '));
    const run_result result =
        sh("set -m; yes long.gif | \"$QJ\" " + how.substr(how.find(' ') + 1) +
           " --files-from - >pipe & pid=$!; exec 3<pipe;"
           " dd bs=1 count=1 <&3 >qj_out 2>/dev/null; kill -" + signal +
           " $pid; cat <&3 >>qj_out; wait $pid; status=$?; cat qj_out; exit $status");
    EXPECT_EQ(result.status, signal == "INT" ? 130 : 143) << result.err;
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.back(), '\n');
    for (const json_value& line : parse_lines(result.out)) EXPECT_EQ(number(line, "status"), 0u);
  }
}

// A names list with CRLF line ends keeps each "\r", for a name may end with one (as the manual
// says): each is then that name, found or not.
TEST_F(QuarvelJson, CarriageReturnIsPartOfAName) {
  POSIX_ONLY("such names");
  put_gif("cr.gif\r", testing::small_file());
  write_file(dir_ / "list", "cr.gif\r\nsmall.gif\r\n");
  const run_result result = json({"--files-from", "list"});
  EXPECT_EQ(result.status, 6);
  const std::vector<json_value> lines = parse_lines(result.out);
  ASSERT_EQ(paths(lines), (std::vector<std::string>{"cr.gif\r", "small.gif\r"}));
  EXPECT_EQ(number(lines[0], "status"), 0u);
  EXPECT_EQ(text(lines[1], "error"), std::strerror(ENOENT));
}

// Each image's control as Chromium and Firefox play it (testing/control_cases.h), in the lines of
// the program itself, one file a case, all in one run; the schema holds them in TearDown.
TEST_F(QuarvelJson, EachImageTakesTheControlBrowsersPlayItWith) {
  const std::vector<testing::control_case> cases = testing::control_cases();
  std::vector<std::string> arguments = {"-j", "3"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    arguments.push_back("case" + std::to_string(i) + ".gif");
    put_gif(arguments.back(), cases[i].gif);
  }
  const run_result result = json(arguments);
  EXPECT_EQ(result.status, 0);
  const std::vector<json_value> lines = parse_lines(result.out);
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    std::string fault;
    EXPECT_EQ(testing::json_control_delays(lines[i], fault), cases[i].delays);
    EXPECT_EQ(fault, "");
    std::vector<std::pair<std::string, std::uint64_t>> findings;
    if (const json_value* all = lines[i].find("findings")) {
      for (const json_value& finding : all->items) {
        if (text(finding, "code").starts_with("graphic_control_")) {
          findings.emplace_back(text(finding, "code"), number(finding, "offset"));
        }
      }
    }
    EXPECT_EQ(findings, cases[i].findings);
  }
}

// Each line's playback is what Chromium plays of the file (testing/playback_cases.h, whose
// figures are worked out from the browsers' rules), with --verify where the case needs the
// check; and a summary gives the same with the frames counted.
TEST_F(QuarvelJson, PlaybackIsWhatBrowsersShow) {
  const std::vector<testing::playback_case> cases = testing::playback_cases();
  for (const bool summary : {false, true}) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const testing::playback_case& c = cases[i];
      SCOPED_TRACE(c.name + (summary ? " (summary)" : ""));
      put_gif("case.gif", c.gif);
      std::vector<std::string> arguments = {"case.gif"};
      if (c.verify) arguments.insert(arguments.begin(), "--verify");
      if (summary) arguments.insert(arguments.begin(), "--summary");
      const run_result result = json(arguments);
      const std::vector<json_value> lines = parse_lines(result.out);
      ASSERT_EQ(lines.size(), 1u);
      const json_value* played = lines[0].find("playback");
      ASSERT_TRUE(played != nullptr && played->type == json_value::kind::object);
      EXPECT_EQ(played->find("opens")->truth, c.opens);
      const json_value& canvas = *played->find("canvas");
      EXPECT_EQ(number(canvas, "width"), c.width);
      EXPECT_EQ(number(canvas, "height"), c.height);
      std::uint64_t duration = 0;
      std::vector<std::pair<std::uint64_t, std::uint64_t>> want, frames;
      for (const testing::frame& f : c.frames) {
        want.push_back({f.image, f.delay_ms});
        duration += f.delay_ms;
      }
      if (summary) {
        EXPECT_EQ(number(*played, "frames"), want.size());
      } else {
        for (const json_value& f : played->find("frames")->items) {
          frames.push_back({number(f, "image"), number(f, "delay_ms")});
        }
        EXPECT_EQ(frames, want);
      }
      const json_value& loop = *played->find("loop_count");
      EXPECT_EQ(loop.type == json_value::kind::null, !c.loop_count.has_value());
      if (c.loop_count) {
        EXPECT_EQ(loop.integer, *c.loop_count);
      }
      const json_value& plays = *played->find("plays");
      EXPECT_EQ(plays.type == json_value::kind::null, !c.plays.has_value());
      if (c.plays) {
        EXPECT_EQ(plays.integer, *c.plays);
      }
      EXPECT_EQ(number(*played, "duration_ms"), duration);
      const json_value& all = *played->find("all_plays_ms");
      EXPECT_EQ(all.type == json_value::kind::null, !c.plays.has_value());
      if (c.plays) {
        EXPECT_EQ(all.integer, *c.plays * duration);
      }
      std::vector<std::pair<std::string, std::uint64_t>> findings;
      for (const json_value& finding : lines[0].find("findings")->items) {
        if (testing::playback_code(text(finding, "code"))) {
          findings.emplace_back(text(finding, "code"), number(finding, "offset"));
        }
      }
      EXPECT_EQ(findings, c.findings);
    }
  }
}

// With --verify an LZW fault makes the run's status 1 only where it loses pixels, and
// `complete` says whether every image is whole; the other faults stay findings. Each 2 x 2
// image's codes are the reference encoder's, changed by hand; the costs are what giflib,
// Chromium and Firefox show of each.
TEST_F(QuarvelJson, VerifyRefusesOnlyFaultsThatLosePixels) {
  struct fault_case {
    std::string name;
    std::vector<int> codes;  // with code size 2: clear 4, end 5, the first free entry 6
    int global_colors;       // 0: no colour table at all
    std::string fault;       // lzw.first_fault.kind, "" for none
    bool whole;
  };
  const fault_case cases[] = {
      {"whole", {4, 0, 1, 1, 0, 5}, 2, "", true},
      {"no end code: every decoder shows it whole", {4, 0, 1, 1, 0}, 2, "no_end_code", true},
      {"extra pixels are dropped", {4, 0, 1, 1, 0, 0, 0, 5}, 2, "too_many_pixels", true},
      {"an index past the table is drawn", {4, 0, 3, 1, 0, 5}, 2, "index_past_table", true},
      {"no colour table: drawn all the same", {4, 0, 1, 1, 0, 5}, 0, "no_color_table", true},
      {"codes that end early lose the rest", {4, 0, 1, 5}, 2, "too_few_pixels", false},
      {"an undefined code breaks the image", {4, 0, 7, 1, 5}, 2, "undefined_code", false},
  };
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::gif_bytes gif = testing::screen(2, 2, c.global_colors == 0 ? 0x00 : 0x80);
    if (c.global_colors != 0) testing::append(gif, {0, 0, 0, 255, 255, 255});
    testing::append_image_descriptor(gif, 0, 0, 2, 2, 0x00);
    const std::vector<unsigned char> data = reference::pack(c.codes, 2).bytes;
    testing::append(gif, {2, static_cast<int>(data.size())});
    gif.insert(gif.end(), data.begin(), data.end());
    testing::append(gif, {0, ';'});
    put_gif("fault.gif", gif);
    const run_result verified = json({"--verify", "fault.gif"});
    EXPECT_EQ(verified.status, c.whole ? 0 : 1);
    const std::vector<json_value> lines = parse_lines(verified.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("complete")->type, json_value::kind::boolean);
    EXPECT_EQ(lines[0].find("complete")->truth, c.whole);
    const json_value& lzw = *lines[0].find("images")->items.at(0).find("lzw");
    const json_value& fault = *lzw.find("first_fault");
    EXPECT_EQ(fault.type == json_value::kind::null ? "" : text(fault, "kind"), c.fault);
    bool found = false;
    for (const json_value& finding : lines[0].find("findings")->items) {
      found = found || text(finding, "code") == "lzw_" + c.fault;
    }
    EXPECT_EQ(found, !c.fault.empty());
    // Without the check nothing is known of the pictures.
    const run_result plain = json({"fault.gif"});
    EXPECT_EQ(plain.status, 0);
    const std::vector<json_value> plain_lines = parse_lines(plain.out);
    ASSERT_EQ(plain_lines.size(), 1u);
    EXPECT_EQ(plain_lines[0].find("complete")->type, json_value::kind::null);
  }
}

// Frames past what the writer keeps in memory (256 KiB of records, two bytes a frame here):
// the frames array is whole and in order, read back from the temporary file, and each frame
// after a comment or a control shows its image and delay.
TEST_F(QuarvelJson, FramesPastTheSideLimitAreWrittenWhole) {
  testing::played_file f;
  constexpr std::uint64_t count = 300'000;
  std::string want = "\"frames\":[";
  for (std::uint64_t i = 0; i < count; ++i) {
    if (i % 1000 == 999) f.control(7);
    if (i % 5000 == 4999) f.comment();
    testing::append_image_descriptor(f.bytes, 0, 0, 1, 1, 0);
    testing::append(f.bytes, {2, 2, 0x44, 0x01, 0});  // clear, 0, end
    if (i != 0) want += ',';
    want += "{\"image\":";
    want += std::to_string(i);
    want += i % 1000 == 999 ? ",\"delay_ms\":70}" : ",\"delay_ms\":100}";
  }
  want += "]";
  f.trailer();
  put_gif("many.gif", f.bytes);
  const run_result result = json({"many.gif"});
  EXPECT_EQ(result.status, 0);
  const std::size_t playback = result.out.find("\"playback\":{");
  ASSERT_NE(playback, std::string::npos);
  const std::size_t frames = result.out.find("\"frames\":[", playback);
  ASSERT_NE(frames, std::string::npos);
  EXPECT_TRUE(result.out.compare(frames, want.size(), want) == 0)
      << result.out.substr(frames, 200);
  EXPECT_NE(result.out.find(",\"duration_ms\":" + std::to_string(count * 100 - 300 * 30) + ","),
            std::string::npos);
}

// The manuals read from the source tree (`man ./quarvel-json.1`) name the version, not a
// placeholder of the build's.
TEST(QuarvelManuals, NameTheVersionInTheSourceTree) {
  for (const char* manual : {"quarvel-json.1", "quarvel.1"}) {
    SCOPED_TRACE(manual);
    const std::string page = read_file(fs::path(QUARVEL_SOURCE_DIR) / manual);
    EXPECT_EQ(page.find('@'), std::string::npos);
    EXPECT_NE(page.find("\"quarvel " QUARVEL_PROJECT_VERSION "\""), std::string::npos);
  }
  const std::string json_page = read_file(fs::path(QUARVEL_SOURCE_DIR) / "quarvel-json.1");
  EXPECT_NE(json_page.find("CRLF"), std::string::npos) << "a word on names that end in CR";
}

}  // namespace
}  // namespace quarvel
