/*
 * Words the screen's header, the warnings and the fatal conditions of a scan, appending to the
 * caller's buffer without flushing it. `header` calls `put_warning` itself for the screen's
 * reserved bit, so that the message stands between the colour map and colour resolution lines. The
 * listener's `warning` drops that same fact when it arrives, so the two have to change together or
 * the message is lost or doubled.
 */
#include "report/report_listener.h"

namespace quarvel {

void put_warning(output_buffer& out, const warning_info& warning) {
  // There is no default: a warning type without a case of its own would leave nothing in the
  // report.
  switch (warning.type) {
    case warning_type::screen_reserved_bit:
      return put(out, "\n? -- Reserved zero bit is not zero.\n");
    case warning_type::screen_reserved_byte:
      return put(out, "\n? -- Reserved byte after Background index is not zero.\n");
    case warning_type::image_reserved_bits:
      return put(out, "\n? -- Reserved zero bits in image not zeros.\n");
    case warning_type::code_size_out_of_range:
      put(out, "\n? -- Code size ");
      put_number(out, warning.value);
      return put(out, " at start of image\n     is out of range (2-8).\n");
    case warning_type::unexpected_data:
      put(out, "\n? -- ");
      put_number(out, warning.value);
      put(out, warning.place == unexpected_after_terminator ? " bytes of unexpected data found after"
                                                 : " bytes of unexpected data found before");
      // A positive place is the number of the image that the bytes precede. Both terminator places
      // must stay at zero or below to miss this branch and reach the terminator's wording.
      if (warning.place > 0) {
        put(out, "\n     image ");
        put_number(out, static_cast<std::uint64_t>(warning.place));
        return put(out, ".\n");
      }
      return put(out, "\n     GIF file terminator.\n");
    case warning_type::no_terminator:
      return put(out, "\n? -- GIF file terminator ';' was not found.\n");
  }
}

void put_fatal(output_buffer& out, fatal_type kind) {
  switch (kind) {
    case fatal_type::not_gif:
      return put(out, "\n? -- NOT a GIF file\n");
    case fatal_type::eof_in_image_data:
      return put(out, "\n? -- EOF reached inside image data block.\n");
    case fatal_type::eof_in_extension_data:
      return put(out, "\n? -- EOF reached inside extension data block.\n");
    case fatal_type::eof_before_image_length:
      return put(out, "\n? -- EOF reached before zero byte count\n     of image was read.\n");
    case fatal_type::eof_before_extension_length:
      return put(out,
                 "\n? -- EOF was reached before zero byte count\n     of extension was read.\n");
  }
}

void report_listener::header(const header_info& header) {
  put(out, "\nVersion: ");
  put(out, header.version);
  put_figures(out, "\nScreen Width:     ", header.width, "\tScreen Height:    ", header.height);
  put(out, header.global_color_table ? "\nGlobal Color Map: Yes" : "\nGlobal Color Map: No");
  // The warning ends with a line break and the next line begins with one, so a set bit also leaves
  // an empty line before the colour resolution.
  if (header.reserved_bit) put_warning(out, {warning_type::screen_reserved_bit, 0, 0, 0});
  put_figures(out, "\nColor res:  ", static_cast<unsigned>(header.color_resolution),
              "\tBackground index:  ", header.background);
  put_figures(out, "\nBits per pixel: ", static_cast<unsigned>(header.bits_per_pixel),
              "\t# colors:  ", static_cast<unsigned>(header.colors));
  put(out, "\n");
}

}  // namespace quarvel
