// End-to-end runs of the built program for the tests: each test gets a fresh directory with
// the small complete file in it as small.gif, and runs the program there through the shell.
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

#include "scan/test_support.h"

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
    std::string command = "\"$QUARVEL\"";
    for (const std::string& argument : arguments) {
      command += ' ';
      command += shell_quoted(argument);
    }
    if (!output.empty()) command += " >" + std::string(output);
    return run_shell(command, input);
  }

  // Runs `script`, a shell command list in which "$QUARVEL" is the program, in the test's
  // directory with `input` on standard input; returns its standard output and error and the
  // status of its last command.
  run_result run_shell(const std::string& script, std::string_view input = "") {
    write_file(dir_ / "stdin", input);
    const std::string command =
        "cd " + shell_quoted(dir_.string()) + " && QUARVEL=" + shell_quoted(QUARVEL_BINARY) +
        " && export QUARVEL && {\n" + script + "\n} <stdin 2>stderr >stdout";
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
