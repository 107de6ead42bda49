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

#include "quarvel/finding_kinds.h"
#include "quarvel/facts.h"
#include "quarvel/version.h"
#include "quarvel/warning_kinds.h"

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

// Offsets count bytes from the start of the input; each block's offset is that of its first
// byte: 0 for the header, the ',' of an image, the '!' of an extension, the ';' of the
// terminator. Past the end of the input every byte of a fixed-size field reads as 0xFF, so a
// header or descriptor cut short still has all its fields, as the console's report shows them.
// What the blocks say (meaning_listener) and each image's LZW check (lzw_listener) take nothing
// from those bytes: no finding, aspect ratio, pixel count or `lzw` comes of them.

// The global colour table, or an image's local one.
struct color_table_info {
  std::uint64_t offset = 0;        // of its first entry
  std::uint64_t image_number = 0;  // of a local table, from 1; 0 for the global one
  int bits_per_pixel = 1;
  int colors = 2;
  // 3 * `colors` bytes, red, green and blue of each entry in turn.
  const unsigned char* entries = nullptr;
};

// An image's LZW minimum code size byte.
struct code_size_info {
  std::uint64_t offset = 0;
  std::uint64_t image_number = 0;
  std::uint8_t code_size = 0;
  bool in_range = false;  // 2 to 8
};

// An image's data sub-block chain, once it has ended.
struct image_data_info {
  std::uint64_t offset = 0;  // of the image's ','
  std::uint64_t image_number = 0;
  std::uint8_t code_size = 0;
  std::uint64_t data_bytes = 0;      // the sum of the chain's length bytes
  std::uint64_t possible_bytes = 0;  // width * height / (8 / bits per pixel): the pixels packed
  std::uint64_t end = 0;             // just past the chain's zero byte, or the end of the input
  // The input ended before the chain's zero byte: where a length byte was due, or inside a
  // sub-block (`fatal` follows then, with scan_status::eof_in_sub_block, and `data_bytes`
  // counts the cut sub-block's length byte whole).
  bool ended_at_eof = false;
};

// Each kind of warning, as quarvel/warning_kinds.h describes it, in its order.
enum class warning_type {
#define QUARVEL_WARNING_TYPE(name, value, place) name,
  QUARVEL_WARNING_KINDS(QUARVEL_WARNING_TYPE)
#undef QUARVEL_WARNING_TYPE
};

// The places of an unexpected_data warning other than an image number (which is positive).
inline constexpr std::int64_t unexpected_before_terminator = -1;
inline constexpr std::int64_t unexpected_after_terminator = -2;

// Something that breaks the GIF87a layout; the scan goes on.
struct warning_info {
  warning_type type = warning_type::no_terminator;
  std::uint64_t offset = 0;  // of the block it belongs to, or where the walk stood
  std::uint64_t value = 0;
  std::int64_t place = 0;
  // The report's words for it on one line, without its "? -- ", as quarvel-json writes it:
  // "4 bytes of unexpected data found before image 1."
  std::string_view text;
};

enum class fatal_type {
  not_gif,                      // scan_status::not_gif
  eof_in_image_data,            // scan_status::eof_in_sub_block
  eof_in_extension_data,        // scan_status::eof_in_sub_block
  eof_before_image_length,      // scan_status::eof_before_length
  eof_before_extension_length,  // scan_status::eof_before_length
};

// The condition that stopped the scan; `end` follows at once.
struct fatal_info {
  fatal_type type = fatal_type::not_gif;
  std::uint64_t block = 0;       // offset of the block it stopped in (0 for not_gif)
  std::uint64_t offset = 0;      // where the input ended (the first byte, for not_gif)
  std::uint64_t data_bytes = 0;  // of the chain so far
  std::string_view text;         // the report's words, on one line, as for a warning
};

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

// What the blocks of a GIF89a file say, beside where they are (since 1.2). Extension blocks, after
// '!' and their function code:
//   0xF9 Graphic Control: 4 bytes: flags (0x1C disposal, 0x02 user input, 0x01 transparent),
//        the delay in hundredths (a word), the transparent colour index
//   0xFE Comment: sub-blocks of text
//   0x01 Plain Text: 12 bytes of grid (left, top, width, height as words; cell width and height,
//        foreground and background index), then sub-blocks of text
//   0xFF Application: 11 bytes of identifier (8) and authentication code (3), then its own
//        sub-blocks; NETSCAPE2.0 and ANIMEXTS1.0 hold sub-block 1 (1, loop count as a word, 0
//        for ever) and sub-block 2 (2, buffer size in 4 bytes)

// The screen descriptor's last byte, after `header`.
struct pixel_aspect_info {
  std::uint8_t value = 0;
  // A GIF89a file whose byte is not 0 gives the width of a pixel over its height as
  // numerator / 64, numerator = value + 15; 0, or a GIF87a file (where it is reserved), none,
  // nor an input that ends before the byte (`value` is then 0xFF).
  bool ratio_given = false;
  unsigned numerator = 0;
};

// A Graphic Control Extension, before its `extension_data`.
struct graphic_control_info {
  std::uint64_t offset = 0;  // of the '!'
  std::uint8_t size = 0;     // its first sub-block's length, 4 in a sound file; 0 without one
  bool complete = false;     // that sub-block held 4 bytes or more: `fields` were read
  control_info fields;
};

// The Graphic Control block that applies to an image, after its `image`, as browsers apply
// it: the last one since the image before, across any plain text, comment or application
// between them (a later one replaces an earlier one); none when that last one is not complete
// (its first sub-block holds fewer than 4 bytes). Nothing carries over to the image after it,
// nor past the terminator; a plain text takes no control.
struct image_control_info {
  bool plain_text = false;         // always false: kept so that the struct's layout stays
  std::uint64_t offset = 0;        // of the image's ','
  std::uint64_t image_number = 0;
  std::uint64_t control = 0;       // of the Graphic Control block's '!'
  control_info fields;
};

// The text of a Comment or Plain Text: its first `text_limit()` bytes, and its whole length.
struct text_info {
  std::string_view text;
  std::uint64_t length = 0;
  std::uint64_t sub_blocks = 0;
};

struct comment_info {
  std::uint64_t offset = 0;  // of the '!'
  text_info text;
};

struct plain_text_info {
  std::uint64_t offset = 0;  // of the '!'
  bool grid_given = false;   // the first sub-block held 12 bytes: the fields below were read
  std::uint16_t left = 0;
  std::uint16_t top = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t cell_width = 0;
  std::uint8_t cell_height = 0;
  std::uint8_t foreground = 0;
  std::uint8_t background = 0;
  text_info text;  // of the sub-blocks after the first
};

enum class application_type {
  other,    // any other identifier
  looping,  // NETSCAPE2.0 or ANIMEXTS1.0
  xmp,      // XMP DataXMP: an XMP packet, measured, not parsed
  icc,      // ICCRGBG1012: an ICC profile, measured, not parsed
};

struct application_info {
  std::uint64_t offset = 0;     // of the '!'
  std::uint8_t size = 0;        // the first sub-block's length: 11 in a sound file
  bool identified = false;      // that sub-block held 11 bytes: the two texts below were read
  std::string_view identifier;  // 8 bytes, as they are
  std::string_view auth_code;   // 3 bytes
  application_type type = application_type::other;
  bool loop_count_given = false;
  std::uint16_t loop_count = 0;   // 0: for ever
  std::uint64_t loop_offset = 0;  // of its sub-block's length byte
  bool buffer_size_given = false;
  std::uint32_t buffer_size = 0;
  std::uint64_t payload_bytes = 0;  // of the sub-blocks after the first
};

// The kinds of finding, each as quarvel/finding_kinds.h describes it, in its order: the
// enumerator's name is the finding's code.
enum class finding_type {
#define QUARVEL_FINDING_TYPE(code, value, other, words, zero_of, zero_words) code,
  QUARVEL_FINDING_KINDS(QUARVEL_FINDING_TYPE)
#undef QUARVEL_FINDING_TYPE
};

// Something a decoder or a browser meets as a fault though the block layout allows it; not a
// warning of the report.
struct finding_info {
  finding_type type = finding_type::graphic_control_size;
  std::uint64_t offset = 0;  // of the block it concerns
  std::uint64_t value = 0;
  std::uint64_t other = 0;
  std::string_view code;  // as quarvel-json writes it: "graphic_control_size", ...
  std::string_view text;  // one sentence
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

// The first fault of an image's LZW data, each as quarvel/finding_kinds.h describes it, in its
// order. Of the findings, since 1.2, json_verify's lines have one for it, lzw_ and its name; an
// lzw_listener gets `lzw_info` instead.
enum class lzw_fault_type {
#define QUARVEL_LZW_FAULT_TYPE(name, value, other) name,
  QUARVEL_LZW_FAULT_KINDS(QUARVEL_LZW_FAULT_TYPE)
#undef QUARVEL_LZW_FAULT_TYPE
};

// What an image's LZW codes make, checked without decoding a pixel, just before the image's
// `image_data` (or the `fatal` of a chain cut short); none for an image whose code size lies
// past the end of the input. Counting stops at the first fault, that
// code counted (its pixels too when its table entry exists).
struct lzw_info {
  std::uint64_t offset = 0;  // of the image's ','
  std::uint64_t image_number = 0;
  int code_size = 0;
  int colors = 0;                  // of the colour table in force; 0 when there is none
  std::uint64_t pixels = 0;        // made by the codes
  std::uint64_t image_pixels = 0;  // width x height
  std::uint64_t codes = 0;         // read, clear and end codes included
  std::uint64_t clear_codes = 0;
  bool end_code = false;
  std::uint64_t bytes_after_end = 0;  // data bytes after the byte that holds the end code's last bit
  int largest_index = -1;             // -1 when no code made a pixel
  bool sound = true;                  // no fault; else the first one's members below
  lzw_fault_type fault = lzw_fault_type::undefined_code;
  std::uint64_t fault_offset = 0;  // of the byte where its code starts (of the code size byte)
  int fault_bit = 0;               // in that byte, 0 the least significant
  int fault_code = -1;             // -1 where there is none (the data ended, the code size)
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
