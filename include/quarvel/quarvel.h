// quarvel as a library: the structural scan of a GIF file in the caller's own process, over a
// file, a stream or bytes in memory, with every fact it finds handed to the caller's listener.
//
//   #include <quarvel/quarvel.h>
//
//   struct counter : quarvel::listener {
//     std::uint64_t images = 0;
//     void image(const quarvel::image_info&) override { ++images; }
//   };
//
//   counter count;
//   const quarvel::scan_result result = quarvel::scan_file("upload.gif", count);
//   if (!result.sound()) reject("not a sound GIF: " + std::to_string(int(result.status)));
//
// Link with quarvel::quarvel (CMake: find_package(quarvel CONFIG)) or `pkg-config --libs
// quarvel`. The header needs C++17.
//
// What a scan promises:
// - It reads its input once, front to back, and never repositions it; it decodes no pixels.
// - A file that cannot be opened, a read that fails, a file cut short and a file that is not a
//   GIF each come back as a `scan_result` with its own `status`; the library never ends the
//   process and never writes to standard output or standard error.
// - An exception thrown by the caller's listener (or by a stream's read function) ends the scan
//   at once and leaves the scan function unchanged, for the caller to catch; the listener gets
//   no further call, `end` included, and the file the scan opened is closed. The library's
//   own exceptions are std::bad_alloc alone, where memory it needs cannot be had: a file or
//   stream scan's 512 KiB buffer; the words of warnings and fatal messages (a 64 KiB buffer
//   at the first) and of findings (a few dozen bytes each); the line of quarvel/json.h. A scan
//   in memory for a plain `listener` allocates nothing until a warning comes. The text that a
//   meaning_listener keeps (text_limit()) throws nothing: where its memory cannot be had, the
//   scan ends there, as a read that failed with ENOMEM would (scan_status::read_failed).
// - Scans share nothing: any number may run at once on different threads, each with its own
//   listener. The library has no global variables, and no state outlives a call.
//
// ABI: the shared library's SONAME (libquarvel.so.2) changes whenever a change here would break
// a program built against an earlier header. Within one SONAME the `*_info` structs only gain
// members at their end, and since the library makes them and the caller only reads them, an
// older program reads the members it knows; `listener` gains no virtual function and
// `scan_result` keeps its layout. What the blocks say came in 1.2 as `meaning_listener`, a class
// of its own beside `listener`, and scan functions that take one. In 1.2 `scan_result` gained
// `extensions` too: a struct that every scan returns by value and that a caller may make, so
// its size is the caller's, and the SONAME moved from libquarvel.so.1 to libquarvel.so.2.
// A program built against 1.0 or 1.1 keeps running with libquarvel.so.1; built again against
// this header, which its source needs no change for, it runs with libquarvel.so.2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quarvel/facts.h"
#include "quarvel/version.h"

#if defined(_WIN32)
#define QUARVEL_API
#else
#define QUARVEL_API __attribute__((visibility("default")))
#endif

namespace quarvel {

// How a scan ended. The first five have the values of the console program's exit statuses.
enum class scan_status : int {
  ok = 0,                 // the scan reached the end of the input (warnings or not)
  not_gif = 1,            // the first byte is not 'G'; an empty input too
  eof_in_sub_block = 2,   // the input ends inside a data sub-block
  eof_before_length = 3,  // the input ends where the length byte of a sub-block was due
  read_failed = 6,        // a read failed; the facts are those of the bytes before it
  not_opened = -1,        // the file could not be opened, or is a directory; nothing was read
};

// The facts that the listeners below are handed are declared in quarvel/facts.h.
// Offsets count bytes from the start of the input; each block's offset is that of its first
// byte: 0 for the header, the ',' of an image, the '!' of an extension, the ';' of the
// terminator. Past the end of the input every byte of a fixed-size field reads as 0xFF, so a
// header or descriptor cut short still has all its fields, as the console's report shows them.
// What the blocks say (meaning_listener) and each image's LZW check (lzw_listener) take nothing
// from those bytes: no finding, aspect ratio, pixel count or `lzw` comes of them.

// What a whole scan found, returned by every scan function and handed to `listener::end`.
struct scan_result {
  scan_status status = scan_status::ok;
  int error = 0;             // the errno value of a failed open or read; 0 otherwise
  std::uint64_t bytes = 0;   // read, up to where the scan stopped
  std::uint64_t images = 0;  // image descriptors seen
  // Extension introducers ('!') seen, each with its code, whether its chain ended or the input
  // ended inside it: one for each `extension` call (since 1.2, libquarvel.so.2).
  std::uint64_t extensions = 0;
  std::uint64_t warnings = 0;
  bool terminator_seen = false;
  // Stray bytes after the last warning that no warning names: without a terminator there is
  // no place to report them against.
  std::uint64_t unreported_bytes = 0;

  // Read to its end and nothing to warn about: the console program would print no "? --" line
  // and end with status 0.
  bool sound() const noexcept { return status == scan_status::ok && warnings == 0; }
};

// Receives every fact of a scan in file order, each as soon as its bytes have been read:
// header, then the global colour table if any, then blocks in the order of the file (for an
// image: image, its local colour table, code_size, image_data; for an extension: extension,
// extension_data), stray_bytes and terminator among them, warnings where they arise, at most
// one fatal, and end as the last call of every scan that is not ended by an exception.
// Every function does nothing unless overridden. A fact, and any bytes or text it points at,
// is valid only during the call.
class QUARVEL_API listener {
 public:
  listener() = default;
  listener(const listener&) = default;
  listener& operator=(const listener&) = default;
  virtual ~listener();

  virtual void header(const header_info& header);
  virtual void color_table(const color_table_info& table);
  virtual void image(const image_info& image);
  virtual void code_size(const code_size_info& code);
  virtual void image_data(const image_data_info& data);
  virtual void extension(const extension_info& extension);
  virtual void extension_data(const extension_data_info& data);
  virtual void stray_bytes(const stray_info& run);
  virtual void terminator(const terminator_info& terminator);
  virtual void warning(const warning_info& warning);
  virtual void fatal(const fatal_info& fatal);
  virtual void end(const scan_result& result);
};

// A listener that also hears what the blocks say; a scan given one asks for the extensions'
// bytes, which costs a little more than a scan given a plain `listener`. Every function does
// nothing unless overridden.
class QUARVEL_API meaning_listener : public listener {
 public:
  meaning_listener() = default;
  meaning_listener(const meaning_listener&) = default;
  meaning_listener& operator=(const meaning_listener&) = default;
  ~meaning_listener() override;

  // The bytes of a comment's or plain text's text kept for `text_info::text`; 0 keeps every
  // byte (then a scan holds each text in memory while its block is read, about its own size,
  // and one whose memory cannot be had ends the scan as a read that failed with ENOMEM). 4096
  // unless overridden.
  virtual std::size_t text_limit() const;

  virtual void pixel_aspect(const pixel_aspect_info& aspect);
  virtual void image_control(const image_control_info& control);
  virtual void graphic_control(const graphic_control_info& control);
  virtual void comment(const comment_info& comment);
  virtual void plain_text(const plain_text_info& text);
  virtual void application(const application_info& application);
  virtual void finding(const finding_info& finding);
  virtual void animation(const animation_info& animation);
};

// A listener that also hears what each image's LZW codes make (since 1.2); a scan given one
// reads every image's data, which costs about a third to a tenth of what decoding it would. An
// image at fault counts as a warning of the scan_result, so that sound() is false.
class QUARVEL_API lzw_listener : public meaning_listener {
 public:
  lzw_listener() = default;
  lzw_listener(const lzw_listener&) = default;
  lzw_listener& operator=(const lzw_listener&) = default;
  ~lzw_listener() override;

  virtual void lzw(const lzw_info& lzw);
};

// Scans the file named `path` (opened for reading in binary mode) and returns how it ended.
// A file that cannot be opened, or a directory, gives scan_status::not_opened with the reason
// in `error`, and the listener gets no call.
QUARVEL_API scan_result scan_file(const char* path, listener& to);

// Scans the `size` bytes at `data`, which outlive the call.
QUARVEL_API scan_result scan_memory(const void* data, std::size_t size, listener& to);

// Where a stream scan gets its bytes: puts up to `capacity` bytes into `into` and returns how
// many, 0 at the end of the input; fewer than asked is fine, it is asked again. A failed read
// sets `error` to an errno value other than 0 and returns what it put, and the scan ends there
// with scan_status::read_failed.
using stream_reader = std::size_t (*)(void* from, unsigned char* into, std::size_t capacity,
                                      int& error);

// Scans what `read` gives out of `from`.
QUARVEL_API scan_result scan_stream(stream_reader read, void* from, listener& to);

// The same for any callable `read(unsigned char* into, std::size_t capacity, int& error)` with
// the contract of `stream_reader`.
template <typename Read>
scan_result scan_stream(Read& read, listener& to) {
  return scan_stream(
      [](void* from, unsigned char* into, std::size_t capacity, int& error) -> std::size_t {
        return (*static_cast<Read*>(from))(into, capacity, error);
      },
      &read, to);
}

// The same scans, with what the blocks say too (since 1.2).
QUARVEL_API scan_result scan_file(const char* path, meaning_listener& to);
QUARVEL_API scan_result scan_memory(const void* data, std::size_t size, meaning_listener& to);
QUARVEL_API scan_result scan_stream(stream_reader read, void* from, meaning_listener& to);

template <typename Read>
scan_result scan_stream(Read& read, meaning_listener& to) {
  return scan_stream(
      [](void* from, unsigned char* into, std::size_t capacity, int& error) -> std::size_t {
        return (*static_cast<Read*>(from))(into, capacity, error);
      },
      &read, to);
}

// The same scans, with each image's LZW data checked too (since 1.2).
QUARVEL_API scan_result scan_file(const char* path, lzw_listener& to);
QUARVEL_API scan_result scan_memory(const void* data, std::size_t size, lzw_listener& to);
QUARVEL_API scan_result scan_stream(stream_reader read, void* from, lzw_listener& to);

template <typename Read>
scan_result scan_stream(Read& read, lzw_listener& to) {
  return scan_stream(
      [](void* from, unsigned char* into, std::size_t capacity, int& error) -> std::size_t {
        return (*static_cast<Read*>(from))(into, capacity, error);
      },
      &read, to);
}

// The scans without a listener, for the result alone.
inline scan_result scan_file(const char* path) {
  listener none;
  return scan_file(path, none);
}
inline scan_result scan_memory(const void* data, std::size_t size) {
  listener none;
  return scan_memory(data, size, none);
}

// The version of the library loaded, such as "1.1.0", which may be newer than QUARVEL_VERSION
// of the header a program was built with.
QUARVEL_API const char* library_version() noexcept;

}  // namespace quarvel
