// End-to-end runs of the built program for the tests: each test gets a fresh directory with
// the small complete file in it as small.gif, and runs the program there through the shell.
//
// The program under test is this build's own binary, run through QUARVEL_EMULATOR when the
// build names one (qemu-user for a cross build). Another build of the program can be put under
// the same tests: QUARVEL_COMMAND then holds the shell words that run it (`wine
// /x/quarvel.exe`, `node /x/quarvel.js`), and QUARVEL_PLATFORM says what kind of build it is:
//   windows  Windows writes the report to the console in text mode, each "\n" as "\r\n": `run`
//            turns every "\r\n" of standard output and standard error back into "\n". That is
//            the exact inverse of the translation, so a test that compares the bytes of a
//            report compares the same bytes on both platforms.
//   node     the WebAssembly build under Node.js, which reaches the host's own files, pipes,
//            FIFOs and users as a POSIX program does (NODERAWFS).
// A test that needs what only a POSIX program offers (FIFOs, other users, /dev/stdin) skips
// for the others and says why: `if (!posix_program()) GTEST_SKIP() << "needs a FIFO";`.
// Writing to /dev/full fails under wine as it does on Linux, so the full-disk test runs there
// too. tools/test_windows.sh sets up the Windows case.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "testing/test_support.h"

namespace quarvel::testing::e2e {

namespace fs = std::filesystem;

inline std::string shell_quoted(std::string_view text) {
  std::string shell = "'";
  for (const char c : text) shell += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return shell + "'";
}

inline std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), {}};
}

inline void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream stream(path, std::ios::binary);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The command that runs another build of the program, or null for this build's own binary.
inline const char* other_build_command() {
  const char* command = std::getenv("QUARVEL_COMMAND");
  return command != nullptr && *command != '\0' ? command : nullptr;
}

// Whether the program under test is this build's own binary, whose C library is the tests' own.
inline bool own_binary() { return other_build_command() == nullptr; }

// The kind of build under test: "" for this build's own binary, else QUARVEL_PLATFORM.
inline std::string_view platform_under_test() {
  if (own_binary()) return "";
  const char* platform = std::getenv("QUARVEL_PLATFORM");
  return platform != nullptr ? platform : "";
}

inline bool under_windows() { return platform_under_test() == "windows"; }

// Whether the program under test is a POSIX program, as this build's own binary is.
inline bool posix_program() {
  return platform_under_test().empty() || platform_under_test() == "node";
}

// The program under test as the start of a shell command.
inline std::string program_command() {
  if (const char* command = other_build_command()) return command;
#ifdef QUARVEL_EMULATOR
  return std::string(QUARVEL_EMULATOR) + ' ' + shell_quoted(QUARVEL_BINARY);
#else
  return shell_quoted(QUARVEL_BINARY);
#endif
}

// What the program wrote, with the line breaks of the console's text mode undone for Windows.
inline std::string console_text(std::string text) {
  if (!under_windows()) return text;
  std::string lf;
  lf.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
    lf += text[at];
  }
  return lf;
}

struct run_result {
  std::string out;
  std::string err;
  int status = -1;
};

class Quarvel : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quarvel_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const gif_bytes small = small_file();
    small_ = (dir_ / "small.gif").string();
    write_file(small_, std::string(small.begin(), small.end()));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program in the test's directory with `input` on standard input; standard output
  // goes to `output` when one is named (a path as the shell takes it), else it is returned.
  run_result run(const std::vector<std::string>& arguments, std::string_view input = "",
                 std::string_view output = "") {
    write_file(dir_ / "stdin", input);
    std::string command = "cd " + shell_quoted(dir_.string()) + " && " + program_command();
    for (const std::string& argument : arguments) {
      command += ' ';
      command += shell_quoted(argument);
    }
    command +=
        " <stdin 2>stderr >" + (output.empty() ? std::string("stdout") : std::string(output));
    const int raw = std::system(command.c_str());
    run_result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = console_text(read_file(dir_ / "stdout"));
    result.err = console_text(read_file(dir_ / "stderr"));
    return result;
  }

  // Runs `script`, a shell command list in which "$QUARVEL" runs the program under test, in the
  // test's directory with `input` on standard input; returns its standard output and error and
  // the status of its last command. For what only POSIX offers (pipes into /dev/stdin, FIFOs,
  // other users): a test that uses it skips unless posix_program().
  run_result run_shell(const std::string& script, std::string_view input = "") {
    write_file(dir_ / "stdin", input);
    // One word for the program, however many the command that runs it has.
    const fs::path program = dir_ / "quarvel";
    write_file(program, "#!/bin/sh\nexec " + program_command() + " \"$@\"\n");
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
    const std::string command = "cd " + shell_quoted(dir_.string()) +
                                " && QUARVEL=" + shell_quoted(program.string()) +
                                " && export QUARVEL && {\n" + script +
                                "\n} <stdin 2>stderr >stdout";
    const int raw = std::system(command.c_str());
    run_result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read_file(dir_ / "stdout");
    result.err = read_file(dir_ / "stderr");
    return result;
  }

  fs::path dir_;
  std::string small_;
};

}  // namespace quarvel::testing::e2e
