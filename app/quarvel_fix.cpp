// quarvel-fix: mends or strips a GIF file, copying every block it keeps byte for byte.
#include <cstdio>
#include <new>
#include <string_view>
#include <vector>

#include "fix/fix_command.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return quarvel::fix_command(arguments, stdout, stderr);
  } catch (const std::bad_alloc&) {
    // A plan of millions of changes that memory cannot hold: the temporary file is gone with
    // the stack, and nothing is written.
    std::fputs("quarvel-fix: out of memory; nothing written\n", stderr);
    return 5;
  }
}
