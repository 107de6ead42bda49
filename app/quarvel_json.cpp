// quarvel-json: what each GIF file of a collection holds, as JSON Lines.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "collection/collection.h"
#include "collection/options.h"
#include "json/json_schema.h"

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
  std::string error;
  const auto options = quarvel::parse_options(arguments, error);
  if (!options) {
    std::fprintf(stderr,
                 "quarvel-json: %s\nTry 'quarvel-json --help' for more information.\n",
                 error.c_str());
    return quarvel::collection_usage;
  }
  std::string_view text;
  if (options->help) {
    text = quarvel::usage_text();
  } else if (options->version) {
    text = quarvel::version_text();
  } else if (options->schema) {
    text = quarvel::json_schema;
  } else {
    quarvel::stop_whole_on_signals();  // before any thread starts
    return quarvel::run_collection(*options, stdout, stderr);
  }
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::perror("quarvel-json: standard output");
    return quarvel::collection_not_written;
  }
  return quarvel::collection_ok;
}
