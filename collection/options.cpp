/*
 * Turns the command line into a collection_options value and holds the texts printed for help and
 * version. parse_options goes through the arguments once, left to right, sorting them into paths,
 * long options and bundled short ones, with small helpers that check each value or read a policy
 * file. The first mistake ends the parse: the result is empty and `error` holds the message. What
 * depends on several options together is settled after the last argument, so those checks do not
 * depend on the order given. Apart from a policy file, nothing named on the command line is opened
 * here.
 */
#include "collection/options.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>

#include "gate/limits.h"
#include "words/system_words.h"

#ifndef QUARVEL_VERSION
// Has to be a string literal, since version_text joins it to its neighbours by literal
// concatenation; a bare number would not compile there.
#define QUARVEL_VERSION "unknown"
#endif

namespace quarvel {

// The figures in this text are written by hand. The range of --jobs stands here as 1 to 256, while
// parse_jobs tests and reports max_jobs, so a change of that constant has to be made here too.
std::string_view usage_text() {
  return "Usage: quarvel-json [OPTION]... PATH...\n"
         "Scan GIF files and write what each holds as one line of JSON (JSON Lines).\n"
         "\n"
         "Each PATH is a file, a directory (its *.gif files, any case, in byte order of their\n"
         "names) or - for standard input. One object per file, in the order of the inputs\n"
         "whatever the number of jobs.\n"
         "\n"
         "      --files-from=FILE  scan the names in FILE, one a line (- for standard input);\n"
         "                           a name - there is a file of that name\n"
         "  -0, --null             names in --files-from end with a NUL, not a line break\n"
         "  -r, --recursive        walk directories below directories too\n"
         "  -j, --jobs=N           scan N files at once, 1 to 256 (default: the processors it\n"
         "                           may use, at most 256)\n"
         "      --colors           add each colour table as an array of [r, g, b]\n"
         "      --summary          counts and totals in place of the images, extensions and\n"
         "                           unexpected arrays\n"
         "      --text-limit=N     write at most N bytes of each comment's or plain text's\n"
         "                           text (default 4096; 0: all of it)\n"
         "      --verify           check each image's LZW codes without decoding a pixel:\n"
         "                           `lzw` in each image, a finding for each fault\n"
         "      --limit=NAME=VALUE\n"
         "                         refuse a file whose NAME passes VALUE (bytes, width,\n"
         "                           height, canvas_pixels, frames, frame_pixels,\n"
         "                           total_pixels, area_sum, duration_ms), or that is not\n"
         "                           what require=complete,verified,opens asks;\n"
         "                           repeatable: each object then has its `verdict`\n"
         "      --policy=FILE      the limits of the JSON object in FILE, such as\n"
         "                           {\"frames\": 1000, \"require\": [\"opens\"]}\n"
         "      --progress         show a progress line on standard error\n"
         "      --no-progress      never show it (default: on a terminal, for a long run)\n"
         "      --schema           print the JSON Schema of the output and exit\n"
         "      --help             display this help and exit\n"
         "      --version          output version information and exit\n"
         "\n"
         "A walk passes over symbolic links to directories it has walked already, and over\n"
         "FIFOs, devices and sockets; named as PATH they are read. A file that cannot be opened\n"
         "gets an object of its `path` and `error` alone. Text that is not valid UTF-8 (a file\n"
         "name, a version) is written with U+FFFD for each byte that is not, and its bytes\n"
         "beside it as numbers: `path_bytes`, `version_bytes`. Control characters are escaped.\n"
         "\n"
         "Exit status:\n"
         " 0  every input was scanned to its end with status 0 (and, with limits, accepted)\n"
         " 1  some file was scanned with status 1, 2 or 3 (not a GIF, or cut short), or,\n"
         "    with --verify, has an image whose LZW data is at fault\n"
         " 2  with limits, some file was refused\n"
         " 4  the command line is wrong\n"
         " 5  standard output could not be written\n"
         " 6  some input could not be opened, walked or read to its end\n"
         "The highest of these that applies is given. Each object's `status` is what quarvel\n"
         "gives for that file.\n";
}

std::string_view version_text() {
  return "quarvel-json (quarvel) " QUARVEL_VERSION "\n"
         "Copyright (C) 2026 the quarvel authors.\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

namespace {

// On failure `jobs` may already hold the refused number, such as 0, so a caller must drop it, as
// parse_options does by returning nothing.
bool parse_jobs(std::string_view text, unsigned& jobs, std::string& error) {
  // from_chars takes neither a leading space nor a sign for an unsigned value, and it stops at the
  // first character that is no digit: "4x" gives 4 with ptr left at the x. Hence the test that ptr
  // reached the end. Empty text and a number too large come back as an error in ec.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), jobs);
  if (result.ec == std::errc() && result.ptr == text.data() + text.size() && jobs > 0 &&
      jobs <= max_jobs) {
    return true;
  }
  error = "invalid number of jobs: '" + std::string(text) + "' (1 to " +
          std::to_string(max_jobs) + ")";
  return false;
}

// Unlike parse_jobs this lets 0 through, which --text-limit takes to mean all of the text. The
// message is left to the caller.
bool parse_count(std::string_view text, std::size_t& count) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), count);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The policy in the file `path`, read whole: a few hundred bytes.
bool read_policy(const std::string& path, limits& set, std::string& error) {
  // Cleared first so that a failure that sets no errno is told from an older value still standing
  // there; such a failure falls back to ENOENT on opening and to EIO on reading.
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::string text;
  int failure = file == nullptr ? (errno != 0 ? errno : ENOENT) : 0;
  if (file != nullptr) {
    char piece[4096];
    std::size_t got = 0;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, got);
    // fread returns 0 both at the end of the file and on an error, and ferror tells them apart.
    // The errno value is kept before fclose, which may change it. An empty file is no failure
    // here: its empty text goes to parse_policy.
    if (std::ferror(file)) failure = errno != 0 ? errno : EIO;
    std::fclose(file);
  }
  if (failure != 0) {
    char words[system_words_room];
    error = "cannot read policy '" + path + "': " + std::string(system_words(failure, words));
    return false;
  }
  return parse_policy(text, path, set, error);
}

// A long option that takes a value: from "=VALUE" or the next argument.
bool take_value(std::span<const std::string_view> arguments, std::size_t& at,
                std::string_view inline_value, bool has_inline, std::string& value) {
  // An inline value counts even when empty: "--jobs=" gives "", which parse_jobs then refuses,
  // rather than taking the next argument.
  if (has_inline) {
    value = inline_value;
    return true;
  }
  if (at + 1 >= arguments.size()) return false;
  // Moves the caller's own index, so that its loop does not read the value again as an option or
  // path. The value is taken whatever it looks like: "--files-from -" gives "-".
  value = arguments[++at];
  return true;
}

}  // namespace

std::optional<collection_options> parse_options(std::span<const std::string_view> arguments,
                                                std::string& error) {
  collection_options options;
  bool options_end = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    // A lone "-" is tested before the leading dash, so it is kept as a path, for standard input.
    // An empty argument has no dash and becomes a path as well.
    if (options_end || argument == "-" || !argument.starts_with('-')) {
      options.paths.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      options_end = true;
      continue;
    }
    if (argument.starts_with("--")) {
      const std::size_t equals = argument.find('=');
      // With "--limit=frames=10" the first = is at 7, so the name is the 5 characters from 2,
      // "limit", and the value is "frames=10", its own = kept. Without any =, the count is huge
      // and substr cuts it to the end of the argument.
      const std::string_view name = argument.substr(2, equals - std::min(equals, std::size_t{2}));
      const bool has_inline = equals != std::string_view::npos;
      const std::string_view inline_value = has_inline ? argument.substr(equals + 1) : "";
      std::string value;
      const bool takes_value = name == "files-from" || name == "jobs" || name == "text-limit" ||
                               name == "limit" || name == "policy";
      // Without this test "--null=x" would pass as --null and its value would be lost unseen.
      if (!takes_value && has_inline) {
        error = "option '--" + std::string(name) + "' doesn't allow an argument";
        return std::nullopt;
      }
      if (takes_value && !take_value(arguments, at, inline_value, has_inline, value)) {
        error = "option '--" + std::string(name) + "' requires an argument";
        return std::nullopt;
      }
      if (name == "files-from") {
        options.files_from = value;
      } else if (name == "jobs") {
        if (!parse_jobs(value, options.jobs, error)) return std::nullopt;
      } else if (name == "text-limit") {
        if (!parse_count(value, options.json.text_limit)) {
          error = "invalid text limit: '" + value + "'";
          return std::nullopt;
        }
      } else if (name == "limit") {
        // Made once and then shared: each further --limit or --policy is parsed into the same
        // object, where a new emplace would drop the limits already read. Its presence is also
        // what turns the gate on.
        if (!options.gate) options.gate.emplace();
        if (!parse_limit(value, *options.gate, error)) return std::nullopt;
      } else if (name == "policy") {
        if (!options.gate) options.gate.emplace();
        if (!read_policy(value, *options.gate, error)) return std::nullopt;
      } else if (name == "null") {
        options.null_separated = true;
      } else if (name == "recursive") {
        options.recursive = true;
      } else if (name == "colors") {
        options.json.colors = true;
      } else if (name == "summary") {
        options.json.summary = true;
      } else if (name == "verify") {
        options.json.verify = true;
      } else if (name == "progress") {
        // Both progress options write this one field, so the last one given wins.
        options.progress = progress_mode::always;
      } else if (name == "no-progress") {
        options.progress = progress_mode::never;
      } else if (name == "schema") {
        options.schema = true;
      } else if (name == "help") {
        // Only noted: the parse goes on, so a wrong option after --help is still an error.
        options.help = true;
      } else if (name == "version") {
        options.version = true;
      } else {
        error = "unrecognized option '" + std::string(argument) + "'";
        return std::nullopt;
      }
      continue;
    }
    // Short options, bundled: -r0, -j4, -rj 4.
    for (std::size_t letter = 1; letter < argument.size(); ++letter) {
      switch (argument[letter]) {
        case '0':
          options.null_separated = true;
          break;
        case 'r':
          options.recursive = true;
          break;
        case 'j': {
          // The rest of the bundle is the value: "-rj4" sets recursive, then takes "4". With
          // nothing left, as in "-rj 4", the next argument is used. Letters after the number are
          // not options, so "-j4r" is refused as a number of jobs.
          std::string_view value = argument.substr(letter + 1);
          if (value.empty()) {
            if (at + 1 >= arguments.size()) {
              error = "option requires an argument -- 'j'";
              return std::nullopt;
            }
            value = arguments[++at];
          }
          if (!parse_jobs(value, options.jobs, error)) return std::nullopt;
          // Ends the loop over the letters, since those after j were its value.
          letter = argument.size();
          break;
        }
        default:
          error = std::string("invalid option -- '") + argument[letter] + "'";
          return std::nullopt;
      }
    }
  }
  // Waits for the end of the loop, as a path may follow any option. A names list stands in for
  // paths, and help, version and schema need no input at all.
  if (!options.help && !options.version && !options.schema && options.paths.empty() &&
      !options.files_from) {
    error = "no PATH to scan";
    return std::nullopt;
  }
  // A requirement that the LZW data be whole needs it checked.
  if (options.gate && needs_verify(*options.gate)) options.json.verify = true;
  // Standard input is read once: two readers of it in two jobs would each get part of it.
  const auto standard_inputs = std::count(options.paths.begin(), options.paths.end(), "-") +
                               (options.files_from == "-" ? 1 : 0);
  // A names list from standard input counts as one reader, so "--files-from=- -" makes two and is
  // refused, as "- -" is.
  if (standard_inputs > 1) {
    error = "standard input (-) can be read only once";
    return std::nullopt;
  }
  return options;
}

}  // namespace quarvel
