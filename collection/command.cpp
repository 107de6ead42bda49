/*
 * Parses the arguments, then either prints one fixed text or hands the options to run_collection,
 * whose result becomes the exit status. A command line that does not parse ends with
 * collection_usage before anything reaches `out`.
 */
#include "collection/command.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "collection/collection.h"
#include "collection/options.h"
#include "json/json_schema.h"

namespace quarvel {

int json_command(std::span<const std::string_view> arguments, std::FILE* out, std::FILE* errors) {
  std::string error;
  const auto options = parse_options(arguments, error);
  if (!options) {
    std::fprintf(errors, "quarvel-json: %s\nTry 'quarvel-json --help' for more information.\n",
                 error.c_str());
    return collection_usage;
  }
  // When several are asked for, help goes before version, and version before schema.
  std::string_view text;
  if (options->help) {
    text = usage_text();
  } else if (options->version) {
    text = version_text();
  } else if (options->schema) {
    text = json_schema;
  } else {
    stop_whole_on_signals();  // before any thread starts
    return run_collection(*options, out, errors);
  }
  // The flush matters: a buffered write can succeed and the error, such as a full disk, show up
  // only there.
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
    const int failed = errno;
    std::fprintf(errors, "quarvel-json: standard output: %s\n", std::strerror(failed));
    return collection_not_written;
  }
  return collection_ok;
}

}  // namespace quarvel
