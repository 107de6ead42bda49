// The JSON object of one scan, as quarvel-json writes it for each file: the same keys, the same
// bytes. Its keys and the JSON Schema that describes them are in the manual, quarvel-json(1).
//
//   std::string line;
//   const quarvel::scan_result result = quarvel::json_line_of_file("upload.gif", line);
//   // line: {"path":"upload.gif","bytes":36,"status":0,...}\n
//
// Each function appends one line, the object and "\n", to `line`, and returns how the scan
// ended, as the scans of quarvel/quarvel.h do. The line grows with the number of blocks in the
// file unless json_summary is given: a file of a million images makes a line of some tens of
// megabytes; with json_summary a line takes about the same few hundred bytes for any file.
// The promises of quarvel/quarvel.h hold here too: no exit, no output of the library's own,
// nothing shared between threads, nothing kept between calls. An object's images, warnings and
// findings wait as compact records until the scan ends; past 256 KiB of them they move to a
// temporary file in $TMPDIR, else /tmp, unlinked at once; when none can be made or written (a
// read-only or full file system) they stay in memory. When they cannot be read back from it,
// the line's arrays stop short, its "status" is 6 with a "read_error" that names the temporary
// file, and the result says scan_status::read_failed with that errno value.
// Memory that the scan needs and cannot have (records kept in memory, the words of a warning
// or finding, a text's 4096 bytes) ends the scan, or the array, there: the line is
// whole, with "status" 6 and "read_error" in the system's words for ENOMEM, and the result
// says scan_status::read_failed with ENOMEM. Memory for the line itself, which the caller's
// string holds, throws std::bad_alloc, as an exception of a stream's read function leaves:
// either way with `line` as it was before the call.
// An input that ends inside its header or global colour table, which the scans of
// quarvel/quarvel.h read on to scan_status::ok (the missing bytes as 0xFF), has status 3 in its
// line, and the result says scan_status::eof_before_length.
#pragma once

#include <string>
#include <string_view>

#include "quarvel/quarvel.h"

namespace quarvel {

// Options of a line, or'ed together: quarvel-json's --colors, --summary and --verify.
enum json_option : unsigned {
  json_colors = 1u,   // each colour table as an array of [r, g, b]
  json_summary = 2u,  // counts and totals in place of the images, extensions, unexpected arrays
  // Each image's LZW data checked without decoding a pixel: its `lzw` member and a finding for
  // each fault. Each image whose fault loses pixels (the image shows cut short or not at all)
  // counts as a warning in the scan_result returned, so that sound() is false for a file whose
  // pixels are not all there; a fault that every decoder shows whole is a finding alone.
  json_verify = 4u,
};

// The line of the file named `path`, with `path` as its "path". A file that cannot be opened
// gets the object of `path` and "error" (the system's words for the reason) alone, and
// scan_status::not_opened.
QUARVEL_API scan_result json_line_of_file(const char* path, std::string& line,
                                          unsigned options = 0);

// The same, the file opened by `path` and named `name` in the line: for a caller that opens a
// file by another name than the one it shows, such as the absolute form of a relative name
// that a process in another directory is to open.
QUARVEL_API scan_result json_line_of_file_as(const char* path, std::string_view name,
                                             std::string& line, unsigned options = 0);

// The line of the `size` bytes at `data`, with `path` as its "path".
QUARVEL_API scan_result json_line_of_memory(const void* data, std::size_t size,
                                            std::string_view path, std::string& line,
                                            unsigned options = 0);

// The line of what `read` gives out of `from` (see stream_reader), with `path` as its "path";
// a null `read` gives the "error" object of EINVAL.
QUARVEL_API scan_result json_line_of_stream(stream_reader read, void* from, std::string_view path,
                                            std::string& line, unsigned options = 0);

}  // namespace quarvel
