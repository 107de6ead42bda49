// quarvel-json: what each GIF file of a collection holds, as JSON Lines.
#include <cstdio>
#include <string_view>
#include <vector>

#include "collection/command.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  // JSON Lines end each line with "\n" alone, the same bytes on every platform.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quarvel::json_command(arguments, stdout, stderr);
}
