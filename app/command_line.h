// The front end: usage text, display mode, and the file to scan, from the arguments or from a
// prompt on standard input.
//
//   quarvel                      the usage text
//   quarvel FILE                 hexadecimal
//   quarvel -d|-p|-h             decimal, percentage, hexadecimal; the file name is asked for
//   quarvel OPTION-OR-NAME FILE  the first argument only sets the mode
//   quarvel FIRST ...            three or more: FIRST is the file name, and its mode applies
//
// Only the first two characters of an option count, in either case: -D, -dec and -Decimal are
// decimal; -P and -percent percentage; any other option hexadecimal.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "output/output_buffer.h"
#include "report/color_listing.h"
#include "scan/byte_source.h"
#include "scan/scan_state.h"

namespace quarvel {

void print_usage(output_buffer& out);

bool is_option(std::string_view argument);

// The mode that the first argument sets.
color_opt choose_color_opt(std::string_view first_argument);

// The file name that the arguments give, or none when it is to be asked for. `arguments`
// excludes the program name and is not empty.
std::optional<std::string_view> choose_file_name(std::span<const std::string_view> arguments);

// Opens `name` for binary reading, makes `in` the source that reads it into `buffer`, and
// reads its first block; null when it cannot be opened or is a directory.
std::FILE* open_gif(const std::string& name, std::span<unsigned char> buffer, byte_source& in);

// No file name is this long on any platform (Linux stops at 4096 bytes, Windows at 32767
// characters).
inline constexpr std::size_t longest_line = 64 * 1024;

// One line of `input` without its line break ("\n" or "\r\n"); none at the end of input with
// nothing read. A last line without a line break still counts. A line longer than
// `longest_line` is read to its end but not kept, and comes back empty: it could name no file,
// and keeping it would let endless input (`quarvel -d </dev/zero`) take all memory.
std::optional<std::string> read_line(std::FILE* input);

// Opens `name` as `open_gif` does, or else asks for a name on `input` for as long as none
// opens, saying nothing about why; `opened` is then the name of the file that opened. Null
// when `input` ends first, after a line break so that what follows starts on a line of its own.
std::FILE* open_or_prompt(std::optional<std::string_view> name, output_buffer& out,
                          std::FILE* input, std::string& opened, std::span<unsigned char> buffer,
                          byte_source& in);

// Scans `in`, the bytes of the file `name`, into `out`, and returns the scan's status. When a
// read of the file failed, the report still ends as at the end of the file, where the bytes
// stopped; then `out` is flushed, one line on `errors` names the file and the system's reason,
// and the status is `exit_read_failed`.
exit_status scan_file(byte_source& in, std::string_view name, output_buffer& out, color_opt mode,
                      std::FILE* errors);

// The end of any scan of `in`, the bytes of the file `name`, that ended with `status`: that
// status when every read succeeded; else `out` is flushed, one line on `errors` names the file
// and the system's reason, and the status is `exit_read_failed`. For faces with a listener of
// their own.
exit_status finish_scan(const byte_source& in, std::string_view name, output_buffer& out,
                        exit_status status, std::FILE* errors);

// The whole program after the process has started: returns its exit status. The report goes
// to `out`, which the caller flushes; names are asked for on `input`; a read error is told on
// standard error.
exit_status run_program(std::span<const std::string_view> arguments, output_buffer& out,
                        std::FILE* input);

}  // namespace quarvel
