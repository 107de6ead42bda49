// quarvel-json's command, whatever process runs it: the program's main, and Python's
// `python3 -m quarvel`, which must give the same lines, messages and statuses.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

namespace quarvel {

// Parses `arguments` (without the program's name) and writes the usage text, the version, the
// schema or the lines of the collection to `out`, what went wrong to `errors`. Returns the
// exit status (collection/collection.h). Before a run starts its threads, SIGINT and SIGTERM
// are set to end it whole (stop_whole_on_signals), so the calling thread must be the only one
// that could take them.
int json_command(std::span<const std::string_view> arguments, std::FILE* out, std::FILE* errors);

}  // namespace quarvel
