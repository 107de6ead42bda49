// The page's way into the program: the worker mounts the picked file, then calls
// `quarvel_web_scan` with its path and an option ("-h", "-d", "-p") as a console user would
// type them, and takes the report from `quarvel_web_report`. The report is kept in a string
// rather than taken from standard output: emscripten hands standard output over line by line
// without the line breaks, and the page shows and saves the report byte for byte.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "report/report.h"

namespace {

std::string report_text;

}  // namespace

extern "C" {

// Scans the file at `path` in the mode of `option` and returns the exit status the console
// program would give. The file is mounted before the call, so it opens; should it not, the
// program's prompt meets an empty input and the status is 4, as at a console whose input ended.
int quarvel_web_scan(const char* path, const char* option) {
  // The last report's memory goes back before the next one is collected.
  std::string().swap(report_text);
  static quarvel::report out;
  quarvel::attach_text(out, report_text);
  const std::string_view arguments[] = {option, path};
  std::FILE* no_input = std::fopen("/dev/null", "rb");
  if (no_input == nullptr) return quarvel::exit_no_file_name;
  const quarvel::exit_status status = quarvel::run_program(arguments, out, no_input);
  std::fclose(no_input);
  quarvel::flush(out);
  return status;
}

// The bytes of the last report; valid until the next scan.
const char* quarvel_web_report() { return report_text.data(); }

std::size_t quarvel_web_report_size() { return report_text.size(); }

}  // extern "C"
