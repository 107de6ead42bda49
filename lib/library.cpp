#include <cerrno>
#include <cstring>

#include "lib/inputs.h"
#include "lib/listener_adapter.h"
#include "quarvel/quarvel.h"
#include "scan/composed_scan.h"

namespace quarvel {

// Out of line, so that the listener's vtable and type information live in the library.
listener::~listener() = default;
void listener::header(const header_info&) {}
void listener::color_table(const color_table_info&) {}
void listener::image(const image_info&) {}
void listener::code_size(const code_size_info&) {}
void listener::image_data(const image_data_info&) {}
void listener::extension(const extension_info&) {}
void listener::extension_data(const extension_data_info&) {}
void listener::stray_bytes(const stray_info&) {}
void listener::terminator(const terminator_info&) {}
void listener::warning(const warning_info&) {}
void listener::fatal(const fatal_info&) {}
void listener::end(const scan_result&) {}

meaning_listener::~meaning_listener() = default;
// scan_input asks for this once, before the scan starts.
std::size_t meaning_listener::text_limit() const { return default_text_limit; }
void meaning_listener::pixel_aspect(const pixel_aspect_info&) {}
void meaning_listener::image_control(const image_control_info&) {}
void meaning_listener::graphic_control(const graphic_control_info&) {}
void meaning_listener::comment(const comment_info&) {}
void meaning_listener::plain_text(const plain_text_info&) {}
void meaning_listener::application(const application_info&) {}
void meaning_listener::finding(const finding_info&) {}
void meaning_listener::animation(const animation_info&) {}
lzw_listener::~lzw_listener() = default;
void lzw_listener::lzw(const lzw_info&) {}

namespace {

std::unique_ptr<unsigned char[]> new_buffer() {
  // Not zeroed: the reads fill it, and a small file touches only its first pages.
  return std::unique_ptr<unsigned char[]>(new unsigned char[buffer_size]);
}

// The caller's reader, asked again after a short count, as the byte source wants a read to
// come back short only at the end of the input. A count beyond what was asked would be a
// broken reader: a failed read, in the words of EIO, rather than a write past the buffer.
std::size_t read_caller_stream(void* from, unsigned char* into, std::size_t capacity, int& error) {
  // `from` is the library_input set by open_stream, not the caller's own pointer, which is
  // input.from.
  const auto& input = *static_cast<const library_input*>(from);
  std::size_t got = 0;
  while (got < capacity) {
    int failure = 0;
    const std::size_t step = input.read(input.from, into + got, capacity - got, failure);
    // Compared with the room left, not the whole capacity: with 4 of 10 bytes filled, a count of 7
    // is refused and 4 is returned.
    if (step > capacity - got) {
      error = EIO;
      return got;
    }
    // Added before the failure is looked at, so bytes delivered along with an error still count.
    got += step;
    if (failure != 0) {
      error = failure;
      return got;
    }
    // Nothing read and no failure means the end of the input; without this the loop would never
    // finish there.
    if (step == 0) break;
  }
  return got;
}

scan_result not_opened(int error) {
  scan_result result;
  result.status = scan_status::not_opened;
  result.error = error;
  return result;
}

// Each kind of listener takes the layers of the scan that its calls hear.
scan_result scan_input(byte_source& in, listener& to) {
  listener_adapter adapter{to};
  run_composed_scan(in, adapter, {});
  return adapter.result;
}

scan_result scan_input(byte_source& in, meaning_listener& to) {
  meaning_adapter adapter{to};
  run_composed_scan(in, adapter, {.meaning = true, .text_limit = to.text_limit()});
  return adapter.result;
}

scan_result scan_input(byte_source& in, lzw_listener& to) {
  lzw_adapter adapter{to};
  run_composed_scan(in, adapter, {.meaning = true, .verify = true, .text_limit = to.text_limit()});
  return adapter.result;
}

}  // namespace

int open_file(const char* path, library_input& input, unsigned char* buffer) {
  if (path == nullptr) return EINVAL;
  // Cleared so that an fopen that fails without setting errno yields ENOENT below, not a stale
  // value.
  errno = 0;
  // Closed on exec: a service that starts programs must not hand them the files it scans.
#if defined(__linux__)
  input.file.reset(std::fopen(path, "rbe"));
#else
  input.file.reset(std::fopen(path, "rb"));
#endif
  if (!input.file) return errno != 0 ? errno : ENOENT;
  if (buffer == nullptr) {
    input.buffer = new_buffer();
    buffer = input.buffer.get();
  }
  input.in = file_source(input.file.get(), {buffer, buffer_size}, read_size);
  // The first read happens here so that a directory is refused before any listener call. Any other
  // failed first read still returns 0 and is left to the scan.
  if (!refill(input.in) && input.in.read_error == EISDIR) return EISDIR;
  return 0;
}

void open_stream(stream_reader read, void* from, library_input& input, unsigned char* buffer) {
  input.read = read;
  input.from = from;
  if (buffer == nullptr) {
    input.buffer = new_buffer();
    buffer = input.buffer.get();
  }
  input.in = stream_source(read_caller_stream, &input, {buffer, buffer_size}, read_size);
}

// Null data counts as empty whatever `size` says.
void open_memory(const void* data, std::size_t size, library_input& input) {
  input.in = memory_source({static_cast<const unsigned char*>(data), data == nullptr ? 0 : size});
}

namespace {

// Each listener's three ways in differ only in how the input opens; a scan of an input that
// does not open hands the listener nothing.
template <typename Listener>
scan_result scan_path(const char* path, Listener& to) {
  library_input input;
  if (const int error = open_file(path, input); error != 0) return not_opened(error);
  return scan_input(input.in, to);
}

template <typename Listener>
scan_result scan_bytes(const void* data, std::size_t size, Listener& to) {
  library_input input;
  open_memory(data, size, input);
  return scan_input(input.in, to);
}

template <typename Listener>
scan_result scan_reader(stream_reader read, void* from, Listener& to) {
  if (read == nullptr) return not_opened(EINVAL);
  library_input input;
  open_stream(read, from, input);
  return scan_input(input.in, to);
}

}  // namespace

scan_result scan_file(const char* path, listener& to) { return scan_path(path, to); }
scan_result scan_file(const char* path, meaning_listener& to) { return scan_path(path, to); }
scan_result scan_file(const char* path, lzw_listener& to) { return scan_path(path, to); }

scan_result scan_memory(const void* data, std::size_t size, listener& to) {
  return scan_bytes(data, size, to);
}
scan_result scan_memory(const void* data, std::size_t size, meaning_listener& to) {
  return scan_bytes(data, size, to);
}
scan_result scan_memory(const void* data, std::size_t size, lzw_listener& to) {
  return scan_bytes(data, size, to);
}

scan_result scan_stream(stream_reader read, void* from, listener& to) {
  return scan_reader(read, from, to);
}
scan_result scan_stream(stream_reader read, void* from, meaning_listener& to) {
  return scan_reader(read, from, to);
}
scan_result scan_stream(stream_reader read, void* from, lzw_listener& to) {
  return scan_reader(read, from, to);
}

// The macro is expanded when the library is built, so a caller compiled with another header still
// gets the library's own version.
const char* library_version() noexcept { return QUARVEL_VERSION; }

}  // namespace quarvel
