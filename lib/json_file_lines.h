// The library's JSON lines of many files, one after another, each as json_line_of_file_as
// writes it, with one read buffer and one report for all of them: for a caller that scans a
// collection, as quarvel-dask's workers do. A buffer a file costs its allocation each time,
// and its pages again under an allocator told to hand freed memory back at once, as Dask's
// nanny tells its workers (MALLOC_TRIM_THRESHOLD_=65536): there a partition took twice the
// time of its scans. Not part of the API: the Python extension compiles the library into
// itself and uses it directly.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "quarvel/quarvel.h"

namespace quarvel {

struct output_buffer;

// The line of what `read` gives, as json_line_of_stream writes it, read into `buffer` (of
// buffer_size bytes, the caller's, outliving the scan): for the Python extension, whose reads
// hand the buffer to a file object, which may keep a view of it; the buffer is then a Python
// object, which lives as long as any view of it.
scan_result json_line_of_stream_into(stream_reader read, void* from, unsigned char* buffer,
                                     std::string_view path, std::string& line, unsigned options);

class json_file_lines {
 public:
  json_file_lines();
  json_file_lines(const json_file_lines&) = delete;
  json_file_lines& operator=(const json_file_lines&) = delete;
  ~json_file_lines();

  // Appends the line of the file opened by `path`, named `name` in it, to `lines`; `options`
  // as for json_line_of_file_as.
  scan_result append(const char* path, std::string_view name, std::string& lines,
                     unsigned options);

 private:
  std::unique_ptr<unsigned char[]> buffer_;
  std::unique_ptr<output_buffer> out_;
};

}  // namespace quarvel
