// quarvel-json's command line: options in the GNU manner (long options, `--key=value` or
// `--key value`, bundled short ones as `-r0`, `-j4` or `-j 4`, `--` ending the options), parsed
// into one plain struct.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_writer.h"

namespace quarvel {

// The most jobs a run may have: past a few dozen they only wait for the disk and each other,
// and each holds about a megabyte (its buffers, its room for lines that wait, its thread).
inline constexpr unsigned max_jobs = 256;

enum class progress_mode { automatic, always, never };

struct collection_options {
  std::vector<std::string> paths;
  std::optional<std::string> files_from;
  bool null_separated = false;
  bool recursive = false;
  unsigned jobs = 0;  // 0: the processors this process may use; at most max_jobs
  json_options json;  // its `gate` is set for each file, from `gate` here
  std::optional<limits> gate;  // with --limit or --policy
  progress_mode progress = progress_mode::automatic;
  bool help = false;
  bool version = false;
  bool schema = false;
};

// The options of `arguments` (without the program name), or none with the reason in `error`.
std::optional<collection_options> parse_options(std::span<const std::string_view> arguments,
                                                std::string& error);

// The usage text of --help.
std::string_view usage_text();

// The text of --version.
std::string_view version_text();

}  // namespace quarvel
