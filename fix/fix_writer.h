// Writes a plan's output (fix/fix_plan.h): the input read a second time, front to back, each
// kept run copied as it is and each dropped one passed over by a seek, the new bytes laid
// between them. Memory is one buffer, whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdio>

#include "fix/fix_plan.h"

namespace quarvel {

// Where the output goes: takes all `size` bytes, or returns false with `error` set to the reason,
// an errno value.
using fix_output = bool (*)(void* to, const unsigned char* bytes, std::size_t size, int& error);

// fix_output over an open file, with fwrite.
bool write_to_file(void* file, const unsigned char* bytes, std::size_t size, int& error);

struct fix_write_result {
  enum outcome { written, read_failed, input_changed, write_failed };
  outcome result = written;
  int error = 0;  // the errno value of a read or write that failed
};

// Writes `plan`'s pieces to `sink`, reading `in`, the file the plan was made from, again from
// its start. A file that has shrunk since its scan, or whose seek fails, is `input_changed`:
// what was written then is not the plan's output.
fix_write_result write_fix(std::FILE* in, const fix_plan& plan, fix_output sink, void* to);

// The same into an open file, `out`, from `in`: on Linux each kept run goes by
// copy_file_range, which copies in the kernel, and falls back to reads and writes where the
// two files do not allow it (another file system, a pipe).
fix_write_result write_fix_to_file(std::FILE* in, const fix_plan& plan, std::FILE* out);

}  // namespace quarvel
