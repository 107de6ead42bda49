// The npm package's way into the scan: one exported call that scans what the JavaScript side
// hands over in slices (a file it reads, bytes it holds, a stream it is fed) and leaves the
// object that quarvel-json writes for it, as JSON text, where `quarvel_node_line` points. The
// slices come through `quarvel_node_read` (read.js): the scan pulls them as it needs them, so
// the module's memory stays the size of one read whatever the size of the input.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "gate/limits.h"
#include "json/json_writer.h"
#include "output/output_buffer.h"
#include "scan/byte_source.h"

// Puts up to `capacity` bytes at `into` and returns how many, fewer only at the end of the
// input or when a read failed; then it sets `error` to the reason, an errno value.
extern "C" std::size_t quarvel_node_read(unsigned char* into, std::size_t capacity, int* error);

namespace {

std::size_t read_slices(void*, unsigned char* into, std::size_t capacity, int& error) {
  return quarvel_node_read(into, capacity, &error);
}

// Kept between calls, so that a module scanning thousands of files asks for its buffers once.
std::string line;
// The limits of the scans that ask for them, as quarvel_node_limits last read them.
quarvel::limits chosen_limits;
std::string limits_error;
std::unique_ptr<unsigned char[]> buffer;
std::unique_ptr<quarvel::output_buffer> out;

}  // namespace

extern "C" {

// Options, or'ed together, as quarvel-json's flags; node_limits: the limits of
// quarvel_node_limits, and the object's `verdict`.
enum : unsigned { node_colors = 1u, node_summary = 2u, node_verify = 4u, node_limits = 8u };

// Reads the limits of the scans to come from `text` (`size` bytes), a policy as quarvel-json's
// --policy takes it; returns 0, or -1 with the reason at quarvel_node_limits_error().
EMSCRIPTEN_KEEPALIVE int quarvel_node_limits(const char* text, std::size_t size) {
  chosen_limits = {};
  limits_error.clear();
  return quarvel::parse_policy(std::string_view(text, size), "limits", chosen_limits,
                               limits_error)
             ? 0
             : -1;
}

EMSCRIPTEN_KEEPALIVE const char* quarvel_node_limits_error() { return limits_error.c_str(); }

// Scans the input that `quarvel_node_read` gives out, naming it `path` (UTF-8, `path_size`
// bytes) in the object; `text_limit` as --text-limit (0: all). Returns the object's status, or
// -1 when memory for the line could not be had; the line, "\n" and all, is then at
// quarvel_node_line() for quarvel_node_line_size() bytes, until the next call.
EMSCRIPTEN_KEEPALIVE int quarvel_node_scan(const char* path, std::size_t path_size,
                                           unsigned options, double text_limit) {
  try {
    if (!buffer) buffer.reset(new unsigned char[quarvel::buffer_size]);
    if (!out) out.reset(new quarvel::output_buffer);
    line.clear();
    quarvel::attach_text(*out, line);
    quarvel::json_options chosen;
    chosen.colors = (options & node_colors) != 0;
    chosen.summary = (options & node_summary) != 0;
    chosen.verify = (options & node_verify) != 0;
    if ((options & node_limits) != 0) {
      chosen.gate = &chosen_limits;
      // A requirement of whole or sound LZW data has each image's checked, as in quarvel-json.
      if (quarvel::needs_verify(chosen_limits)) chosen.verify = true;
    }
    // A limit past what the address space could hold keeps every text whole, as 0 does not
    // quite: the line says the limit it was given only through what it cut.
    chosen.text_limit = text_limit >= static_cast<double>(SIZE_MAX)
                            ? SIZE_MAX
                            : static_cast<std::size_t>(text_limit);
    quarvel::byte_source in =
        quarvel::stream_source(read_slices, nullptr, {buffer.get(), quarvel::buffer_size},
                               quarvel::read_size);
    const quarvel::exit_status status =
        quarvel::write_json_line(in, std::string_view(path, path_size), chosen, *out);
    quarvel::flush(*out);
    return static_cast<int>(status);
  } catch (const std::bad_alloc&) {
    if (out) out->used = 0;
    line.clear();
    line.shrink_to_fit();
    return -1;
  }
}

EMSCRIPTEN_KEEPALIVE const char* quarvel_node_line() { return line.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t quarvel_node_line_size() { return line.size(); }

}  // extern "C"
