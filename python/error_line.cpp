#include "python/error_line.h"

#include <memory>

#include "json/json_writer.h"
#include "output/output_buffer.h"

namespace quarvel {

void append_error_line(std::string& lines, std::string_view path, std::string_view words) {
  // Its 64 KiB buffer on the heap, not on a worker thread's stack.
  const auto out = std::make_unique<output_buffer>();
  attach_text(*out, lines);
  write_json_error_line(path, words, *out);
  flush(*out);
}

}  // namespace quarvel
