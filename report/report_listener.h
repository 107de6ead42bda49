// The console report: the listener that writes every fact of a scan as the text a person reads,
// byte for byte as quarvel has always printed it. Each message is written as soon as its fact
// arrives, so the report follows the file.
//
// The hot messages (an image's lines, a chain's total) are assembled in the report's buffer
// with one bounds check each: a report of many small images is made of little else, so a check
// and a call for each piece of them would be most of what it costs.
#pragma once

#include <cstdint>
#include <string_view>

#include "output/output_buffer.h"
#include "report/color_listing.h"
#include "scan/byte_source.h"
#include "scan/facts.h"
#include "scan/listener.h"
#include "scan/scan.h"
#include "scan/scan_state.h"

namespace quarvel {

// The text of a warning or a fatal message, as the report has it: a line break and "? -- "
// first, and a second line indented by five spaces where it takes two.
void put_warning(output_buffer& out, const warning_info& warning);
void put_fatal(output_buffer& out, fatal_type kind);

struct report_listener : listener_base {
  explicit report_listener(output_buffer& to, color_opt notation = color_opt::hexadecimal)
      : out(to), mode(notation) {}

  output_buffer& out;
  color_opt mode;

  void header(const header_info& header);

  void color_table(const color_table_info& table) {
    if (table.type == table_type::local) {
      put_figures(out, "\nBits per pixel: ", static_cast<unsigned>(table.bits_per_pixel),
                  "\t\t# colors :     ", static_cast<unsigned>(table.colors));
    }
    list_color_table(out, mode, table.entries, table.colors);
  }

  void image(const image_info& image) {
    constexpr std::string_view heading = "\nImage # ";
    constexpr std::string_view left_label = "\nImage Left: ";
    constexpr std::string_view top_label = "\t\tImage Top: ";
    constexpr std::string_view width_label = "\nImage Width:    ";
    constexpr std::string_view height_label = "\t\tImage Height:  ";
    constexpr std::string_view interlaced = "\nInterlaced: Yes";
    constexpr std::string_view not_interlaced = "\nInterlaced: No";
    constexpr std::string_view local_map = "\nLocal Color Map: Yes";
    constexpr std::string_view no_local_map = "\nLocal Color Map: No";
    // Room for the longest form of every piece.
    constexpr std::size_t room = heading.size() + left_label.size() + top_label.size() +
                                 width_label.size() + height_label.size() + 5 * number_room +
                                 interlaced.size() + local_map.size();
    char* at = reserve(out, room);
    at = write_number(write_text(at, heading), image.number, 2);
    at = write_figures(at, left_label, image.left, top_label, image.top);
    at = write_figures(at, width_label, image.width, height_label, image.height);
    at = write_text(at, image.interlaced ? interlaced : not_interlaced);
    commit(out, write_text(at, image.local_color_table ? local_map : no_local_map));
  }

  void code_size(const code_size_info& code) {
    // Out of range, the warning stands in its place.
    if (!code.in_range) return;
    constexpr std::string_view label = "\nLZW min code size (bits):  ";
    char* const room = reserve(out, label.size() + number_room);
    commit(out, write_number(write_text(room, label), code.code_size, 3));
  }

  void image_data(const image_data_info& data) {
    constexpr std::string_view total_label = "\nTotal bytes:  ";
    constexpr std::string_view estimate_label = " out of possible  ";
    char* at = reserve(out, total_label.size() + estimate_label.size() + 2 * number_room + 1);
    at = write_number(write_text(at, total_label), data.data_bytes, 0);
    at = write_number(write_text(at, estimate_label), data.possible_bytes, 0);
    commit(out, write_text(at, "\n"));
  }

  void extension(const extension_info& extension) {
    constexpr std::string_view label = "\nGIF extension seen, code :  ";
    char* const room = reserve(out, label.size() + number_room);
    commit(out, write_number(write_text(room, label), extension.code, 0));
  }

  void extension_data(const extension_data_info& data) {
    constexpr std::string_view label = "\nTotal number of bytes in extension:  ";
    char* const at = reserve(out, label.size() + number_room + 1);
    commit(out, write_text(write_number(write_text(at, label), data.data_bytes, 0), "\n"));
  }

  void warning(const warning_info& warning) {
    // The screen's reserved bit is told among the screen's own lines (see `header`).
    if (warning.type != warning_type::screen_reserved_bit) put_warning(out, warning);
  }

  void fatal(const fatal_info& fatal) { put_fatal(out, fatal.type); }
};

// Writes the report of `in` to `out` and returns exit_ok, or the status of the fatal
// condition that stopped the scan (its message is then the last thing in the report).
// Does not flush `out`.
inline exit_status run_scan(byte_source& in, output_buffer& out, color_opt mode) {
  report_listener listener{out, mode};
  return run_scan(in, listener);
}

}  // namespace quarvel
