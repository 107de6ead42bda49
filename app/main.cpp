// quarvel: a structural report of one GIF file.
#include <cstdio>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "output/output_buffer.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  static quarvel::output_buffer out;
  quarvel::attach_file(out, stdout);
  const quarvel::exit_status status = quarvel::run_program(arguments, out, stdin);
  // A report that did not reach its destination must not pass for a successful run. Its status
  // outranks even a read error's, told on standard error before: the run delivered nothing.
  if (!quarvel::flush(out)) {
    std::fputs("quarvel: the report could not be written\n", stderr);
    return quarvel::exit_report_not_written;
  }
  return status;
}
