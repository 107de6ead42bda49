#include "python/flat_rows.h"

#include <cerrno>

#include "lib/inputs.h"
#include "lib/listener_adapter.h"
#include "quarvel/quarvel.h"
#include "scan/composed_scan.h"
#include "words/system_words.h"

namespace quarvel {
namespace {

// The screen descriptor: the header's 6 bytes and 7 of the logical screen; the width is held
// by the 8th byte, the height by the 10th, the flags by the 11th.
constexpr std::uint64_t screen_end = 13;
constexpr std::uint64_t width_end = 8;
constexpr std::uint64_t height_end = 10;
constexpr std::uint64_t flags_end = 11;

// What a row counts, as the JSON writer counts its arrays. Its calls override the public
// listener's; `lzw` only where Base is lzw_listener, so none is marked override.
template <typename Base>
struct row_listener : Base {
  bool header_seen = false;
  std::string version;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool global_color_table = false;
  int colors = 0;
  std::uint64_t images = 0;
  std::uint64_t extensions = 0;
  std::uint64_t warnings = 0;
  std::uint64_t findings = 0;
  std::uint64_t checked = 0;  // images whose LZW data was checked
  std::uint64_t faults = 0;   // of those, at fault
  animation_info played;

  // No text is wanted, but 0 would keep every byte of it.
  std::size_t text_limit() const { return 1; }

  void header(const header_info& header) {
    header_seen = true;
    version.assign(header.version);
    width = header.width;
    height = header.height;
    global_color_table = header.global_color_table;
    colors = header.colors;
  }
  void image(const image_info&) { ++images; }
  void extension(const extension_info&) { ++extensions; }
  void warning(const warning_info&) { ++warnings; }
  // The fatal message is the last of the object's warnings.
  void fatal(const fatal_info&) { ++warnings; }
  void finding(const finding_info&) { ++findings; }
  void animation(const animation_info& animation) { played = animation; }
  void lzw(const lzw_info& lzw) {
    ++checked;
    if (!lzw.sound) ++faults;
  }
};

template <typename Listener>
flat_row row_of(const Listener& heard, const scan_result& result, const flat_options& options) {
  flat_row row;
  const std::uint64_t bytes = result.bytes;
  auto status = static_cast<std::int64_t>(result.status);
  // A file cut inside its screen descriptor or global table is cut short in the object,
  // though the scan reads on as if 0xFF bytes followed.
  const std::uint64_t table = bytes >= flags_end && heard.global_color_table
                                  ? 3 * static_cast<std::uint64_t>(heard.colors)
                                  : 0;
  if (result.status == scan_status::ok && heard.header_seen && bytes < screen_end + table) {
    status = static_cast<std::int64_t>(scan_status::eof_before_length);
  }
  row.set(flat_status, status);
  row.set(flat_bytes, static_cast<std::int64_t>(bytes));
  if (heard.header_seen) {
    row.version = heard.version;
    if (bytes >= width_end) row.set(flat_width, heard.width);
    if (bytes >= height_end) row.set(flat_height, heard.height);
    row.set(flat_frames, static_cast<std::int64_t>(heard.played.frames));
    row.set(flat_duration_cs, static_cast<std::int64_t>(heard.played.duration_cs));
    if (heard.played.loop_count_given) row.set(flat_loop_count, heard.played.loop_count);
  }
  row.set(flat_images, static_cast<std::int64_t>(heard.images));
  row.set(flat_extensions, static_cast<std::int64_t>(heard.extensions));
  row.set(flat_warnings, static_cast<std::int64_t>(heard.warnings));
  // Each LZW fault is a finding of the object's too.
  row.set(flat_findings, static_cast<std::int64_t>(heard.findings + heard.faults));
  // A summary counts the faults among its codes, 0 when none was checked; a whole object tells
  // them in its images' "lzw", which none has when no image was checked.
  if (options.summary || heard.checked != 0) {
    row.set(flat_lzw_faults, static_cast<std::int64_t>(heard.faults));
  }
  row.terminator = result.terminator_seen;
  if (result.status == scan_status::read_failed && result.error != 0) {
    row.read_error = system_words(result.error);
  }
  return row;
}

template <typename Listener, typename Adapter>
flat_row scan_row(byte_source& in, const flat_options& options) {
  Listener heard;
  Adapter adapter{heard};
  run_composed_scan(in, adapter,
                    {.meaning = true, .verify = options.verify, .text_limit = 1,
                     .texts_wanted = false});
  return row_of(heard, adapter.result, options);
}

}  // namespace

flat_rows::flat_rows() : buffer_(new unsigned char[buffer_size]) {}
flat_rows::~flat_rows() = default;

flat_row flat_rows::of_file(const char* path, const flat_options& options) {
  library_input input;
  if (const int error = open_file(path, input, buffer_.get()); error != 0) {
    return of_error(system_words(error));
  }
  return options.verify
             ? scan_row<row_listener<lzw_listener>, lzw_adapter>(input.in, options)
             : scan_row<row_listener<meaning_listener>, meaning_adapter>(input.in, options);
}

flat_row flat_rows::of_error(std::string_view words) {
  flat_row row;
  row.set(flat_status, 6);  // quarvel-json's exit status for it
  row.error = std::string(words);
  return row;
}

}  // namespace quarvel
