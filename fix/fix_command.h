// quarvel-fix's command line and run, apart from `main` so that the tests run it in process:
// the options parsed into `fix_options`, the input scanned into a plan, the changes told, and the
// output written beside its place under a temporary name and renamed into place when whole.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fix/fix_plan.h"

namespace quarvel {

struct fix_command_line {
  fix_options options;
  std::string input;
  std::string output;  // empty with --in-place or a dry run
  bool in_place = false;
  bool dry_run = false;
  bool json = false;
  bool help = false;
  bool version = false;
};

// The command line, or false with `error` saying what is wrong with it, in a few words.
bool parse_fix_command_line(const std::vector<std::string_view>& arguments,
                            fix_command_line& line, std::string& error);

// Runs the whole program and returns its exit status.
int fix_command(const std::vector<std::string_view>& arguments, std::FILE* out, std::FILE* err);

}  // namespace quarvel
