// quarvel-fix: mends or strips a GIF file, copying every block it keeps byte for byte.
#include <cstdio>
#include <string_view>
#include <vector>

#include "fix/fix_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quarvel::fix_command(arguments, stdout, stderr);
}
