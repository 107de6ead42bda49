/*
 * Runs parse_options on tables of command lines, with no files scanned and no program started. One
 * table holds command lines that must parse, each with a predicate over the resulting struct; the
 * other holds command lines that must be refused, each with its exact message. Both loops go
 * through one helper that turns a row's words into the span the parser takes, with a fresh error
 * string for each row, so rows don't depend on each other or on their order.
 */
#include "collection/options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quarvel {
namespace {

// Takes the words by value, so the vector behind the span lives until the parser returns. An empty
// row becomes an empty span, the command line with no words at all.
std::optional<collection_options> parsed(std::vector<std::string_view> arguments,
                                         std::string& error) {
  return parse_options(arguments, error);
}

// Every option by each of its spellings, each setting what it names and nothing else.
TEST(CollectionOptions, EveryOptionByEachSpelling) {
  struct option_case {
    std::vector<std::string_view> arguments;
    // A plain function pointer, so a row's lambda can capture nothing and must judge by the
    // options alone.
    bool (*holds)(const collection_options&);
  };
  // The "d" stands for a path, since a command line that names no input is refused with "no PATH
  // to scan". The rows for --schema, --help, --version and --files-from leave it out to show that
  // these need none. In "-rj", "256" the r is a flag and j takes the next word, here the highest
  // count allowed.
  const option_case cases[] = {
      {{"--recursive", "d"}, [](const collection_options& o) { return o.recursive; }},
      {{"-r", "d"}, [](const collection_options& o) { return o.recursive; }},
      {{"--null", "d"}, [](const collection_options& o) { return o.null_separated; }},
      {{"-0", "d"}, [](const collection_options& o) { return o.null_separated; }},
      {{"-r0", "d"}, [](const collection_options& o) { return o.recursive && o.null_separated; }},
      {{"--colors", "d"}, [](const collection_options& o) { return o.json.colors; }},
      {{"--summary", "d"}, [](const collection_options& o) { return o.json.summary; }},
      {{"--progress", "d"},
       [](const collection_options& o) { return o.progress == progress_mode::always; }},
      {{"--no-progress", "d"},
       [](const collection_options& o) { return o.progress == progress_mode::never; }},
      {{"--schema"}, [](const collection_options& o) { return o.schema; }},
      {{"--help"}, [](const collection_options& o) { return o.help; }},
      {{"--version"}, [](const collection_options& o) { return o.version; }},
      {{"--jobs=7", "d"}, [](const collection_options& o) { return o.jobs == 7; }},
      {{"--jobs", "7", "d"}, [](const collection_options& o) { return o.jobs == 7; }},
      {{"-j7", "d"}, [](const collection_options& o) { return o.jobs == 7; }},
      {{"-rj", "256", "d"}, [](const collection_options& o) { return o.jobs == 256 && o.recursive; }},
      {{"--files-from=list"},
       [](const collection_options& o) { return o.files_from == "list" && o.paths.empty(); }},
      {{"--files-from", "-"}, [](const collection_options& o) { return o.files_from == "-"; }},
      {{"--", "-r"},
       [](const collection_options& o) { return !o.recursive && o.paths == std::vector<std::string>{"-r"}; }},
      {{"--limit=frames=9", "d"},
       [](const collection_options& o) { return o.gate && o.gate->frames == 9 && !o.json.verify; }},
      {{"--limit", "frames=9", "d"},
       [](const collection_options& o) { return o.gate && o.gate->frames == 9; }},
      // A requirement that the data be whole has it checked.
      {{"--limit", "require=complete", "d"},
       [](const collection_options& o) { return o.gate->require_complete && o.json.verify; }},
      {{"--limit", "require=verified", "d"},
       [](const collection_options& o) { return o.gate->require_verified && o.json.verify; }},
      {{"--limit", "require=opens", "d"},
       [](const collection_options& o) { return o.gate->require_opens && !o.json.verify; }},
      // Each in the order given: the last value of a limit stands, requirements add up.
      {{"--limit", "frames=9", "--limit", "frames=4", "--limit", "require=opens", "--limit",
        "require=complete", "d"},
       [](const collection_options& o) {
         return o.gate->frames == 4 && o.gate->require_opens && o.gate->require_complete;
       }},
      {{"d"},
       [](const collection_options& o) {
         // The defaults give the rows above their meaning: were a flag true from the start, its
         // row would pass even if the option did nothing. Zero jobs can only mean that none were
         // asked for, as "-j 0" is refused.
         return !o.recursive && !o.null_separated && !o.json.colors && !o.json.summary &&
                o.jobs == 0 && o.progress == progress_mode::automatic && !o.files_from &&
                !o.gate && !o.json.verify;
       }},
  };
  for (const option_case& c : cases) {
    // Names only the first word, so rows that begin alike, such as those with "--limit", share a
    // trace. It also needs each row here to have at least one word.
    SCOPED_TRACE(std::string(c.arguments[0]));
    std::string error;
    const auto options = parsed(c.arguments, error);
    // Ends the test at the first row refused, because the predicate below dereferences the
    // options.
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(c.holds(*options));
  }
}

TEST(CollectionOptions, WrongCommandLinesSayWhy) {
  struct wrong_case {
    std::vector<std::string_view> arguments;
    std::string_view error;
  };
  // The job counts 0 and 257 lie just outside the range 1 to 256, and "4x" shows that a number
  // with anything after it is refused, not read as 4. The rows for a missing argument end at the
  // option itself: a "d" after it would be taken as its value.
  const wrong_case cases[] = {
      {{"-j", "0", "d"}, "invalid number of jobs: '0' (1 to 256)"},
      {{"-j", "257", "d"}, "invalid number of jobs: '257' (1 to 256)"},
      {{"--jobs=4x", "d"}, "invalid number of jobs: '4x' (1 to 256)"},
      {{"-j"}, "option requires an argument -- 'j'"},
      {{"--jobs"}, "option '--jobs' requires an argument"},
      {{"--recursiv", "d"}, "unrecognized option '--recursiv'"},
      {{"--summary=yes", "d"}, "option '--summary' doesn't allow an argument"},
      {{"-x", "d"}, "invalid option -- 'x'"},
      {{}, "no PATH to scan"},
      {{"-", "-"}, "standard input (-) can be read only once"},
      {{"--files-from", "-", "-"}, "standard input (-) can be read only once"},
      {{"--limit"}, "option '--limit' requires an argument"},
      {{"--policy"}, "option '--policy' requires an argument"},
      {{"--limit", "frames", "d"}, "invalid limit: 'frames' (NAME=VALUE)"},
      {{"--limit=frames=0", "d"},
       "invalid limit: 'frames=0' (a whole number from 1 to 18446744073709551614)"},
      {{"--limit", "colors=2", "d"},
       "unknown limit: 'colors' (bytes, width, height, canvas_pixels, frames, frame_pixels, "
       "total_pixels, area_sum, duration_ms, require)"},
      {{"--policy", "/nonexistent/policy.json", "d"},
       "cannot read policy '/nonexistent/policy.json': No such file or directory"},
  };
  for (const wrong_case& c : cases) {
    // The row without words has no first one to name, and indexing its empty vector would be
    // undefined.
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : std::string(c.arguments[0]));
    std::string error;
    EXPECT_FALSE(parsed(c.arguments, error));
    // Compares the whole message, so a new limit name or a changed job ceiling must be carried
    // into the table too.
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace quarvel
