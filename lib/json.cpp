#include "quarvel/json.h"

#include <cerrno>

#include "json/json_writer.h"
#include "lib/inputs.h"
#include "lib/json_file_lines.h"
#include "lib/listener_adapter.h"
#include "meaning/meaning.h"
#include "scan/scan.h"

namespace quarvel {

namespace {

// Passes every fact on to the JSON writer, and keeps beside it what the caller gets back of
// the scan.
struct result_listener : forwarding_listener<json_listener> {
  scan_result& result;
  std::uint64_t warnings = 0;
  std::uint64_t extensions = 0;

  void extension(const extension_info& facts) {
    ++extensions;
    inner.extension(facts);
  }
  void lzw(const lzw_info& facts) {
    // Only a fault that loses pixels: the others every decoder shows whole.
    if (!facts.sound && loses_pixels(facts.fault)) ++warnings;
    inner.lzw(facts);
  }
  void warning(const warning_info& facts) {
    ++warnings;
    inner.warning(facts);
  }
  void end(const scan_end& facts) {
    inner.end(facts);
    result = result_of(facts, warnings, extensions);
    // A file cut inside its header, which the scan reads on as 0xFF bytes to status 0, has
    // status 3 in the line, and so in the result.
    if (result.status == scan_status::ok && inner.status() == exit_eof_before_length) {
      result.status = scan_status::eof_before_length;
    }
    // Records of a temporary file that could not be read back: the line says status 6 and
    // names the temporary file, and so does the result.
    if (!inner.complete()) {
      result.status = scan_status::read_failed;
      result.error = inner.side_error();
    }
  }
};

// A report that appends to `line`; its 64 KiB buffer is on the heap, not on a thread's stack.
std::unique_ptr<output_buffer> report_into(std::string& line) {
  std::unique_ptr<output_buffer> out(new output_buffer);
  attach_text(*out, line);
  return out;
}

scan_result json_line(byte_source& in, std::string_view path, std::string& line, unsigned options,
                      output_buffer& out) {
  attach_text(out, line);
  json_options chosen;
  chosen.colors = (options & json_colors) != 0;
  chosen.summary = (options & json_summary) != 0;
  chosen.verify = (options & json_verify) != 0;
  scan_result result;
  // The scan's own memory that cannot be had ends it with status 6; the line's own throws, as
  // the caller's stream may, and either leaves the caller's string as it was.
  const std::size_t before = line.size();
  try {
    write_json_line(in, path, chosen, out, [&](json_listener& json) {
      return result_listener{{json}, result};
    });
    flush(out);
  } catch (...) {
    out.used = 0;
    line.resize(before);
    throw;
  }
  return result;
}

scan_result json_line(byte_source& in, std::string_view path, std::string& line, unsigned options) {
  return json_line(in, path, line, options, *report_into(line));
}

// The line of an input that could not be opened: `path` and the system's words for `error`.
scan_result error_line(std::string_view path, int error, std::string& line, output_buffer& out) {
  attach_text(out, line);
  write_json_error_line(path, error, out);
  flush(out);
  scan_result result;
  result.status = scan_status::not_opened;
  result.error = error;
  return result;
}

scan_result error_line(std::string_view path, int error, std::string& line) {
  return error_line(path, error, line, *report_into(line));
}

}  // namespace

json_file_lines::json_file_lines()
    : buffer_(new unsigned char[buffer_size]), out_(new output_buffer) {}

json_file_lines::~json_file_lines() = default;

scan_result json_file_lines::append(const char* path, std::string_view name, std::string& lines,
                                    unsigned options) {
  library_input input;
  if (const int error = open_file(path, input, buffer_.get()); error != 0) {
    return error_line(name, error, lines, *out_);
  }
  return json_line(input.in, name, lines, options, *out_);
}

scan_result json_line_of_file(const char* path, std::string& line, unsigned options) {
  library_input input;
  if (const int error = open_file(path, input); error != 0) {
    return error_line(path == nullptr ? std::string_view() : std::string_view(path), error, line);
  }
  return json_line(input.in, path, line, options);
}

scan_result json_line_of_file_as(const char* path, std::string_view name, std::string& line,
                                 unsigned options) {
  library_input input;
  if (const int error = open_file(path, input); error != 0) return error_line(name, error, line);
  return json_line(input.in, name, line, options);
}

scan_result json_line_of_memory(const void* data, std::size_t size, std::string_view path,
                                std::string& line, unsigned options) {
  library_input input;
  open_memory(data, size, input);
  return json_line(input.in, path, line, options);
}

scan_result json_line_of_stream(stream_reader read, void* from, std::string_view path,
                                std::string& line, unsigned options) {
  return json_line_of_stream_into(read, from, nullptr, path, line, options);
}

scan_result json_line_of_stream_into(stream_reader read, void* from, unsigned char* buffer,
                                     std::string_view path, std::string& line, unsigned options) {
  if (read == nullptr) return error_line(path, EINVAL, line);
  library_input input;
  open_stream(read, from, input, buffer);
  return json_line(input.in, path, line, options);
}

}  // namespace quarvel
