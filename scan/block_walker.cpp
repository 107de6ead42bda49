#include "scan/block_walker.h"

#include "scan/blocks.h"

namespace quarvel {

void report_unexpected(report& out, std::uint64_t& count, std::int64_t place) {
  put(out, "\n? -- ");
  put_number(out, count);
  put(out, place == after_terminator ? " bytes of unexpected data found after"
                                     : " bytes of unexpected data found before");
  if (place > 0) {
    put(out, "\n     image ");
    put_number(out, static_cast<std::uint64_t>(place));
    put(out, ".\n");
  } else {
    put(out, "\n     GIF file terminator.\n");
  }
  count = 0;
}

void walk_blocks(byte_source& in, report& out, scan_state& state) {
  for (;;) {
    const int separator = read_byte(in);
    if (separator == end_of_file) break;
    switch (separator) {
      case image_separator:
        ++state.image_number;
        if (state.unexpected_count != 0) {
          report_unexpected(out, state.unexpected_count,
                            static_cast<std::int64_t>(state.image_number));
        }
        put(out, "\nImage # ");
        put_number(out, state.image_number, 2);
        scan_image(in, out, state.global_bits_per_pixel, state.mode);
        break;
      case extension_introducer:
        // Stray bytes stay counted across an extension, to be reported at the next image or
        // terminator.
        scan_extension(in, out);
        break;
      case gif_terminator:
        if (state.unexpected_count != 0) {
          report_unexpected(out, state.unexpected_count, before_terminator);
        }
        state.terminator_seen = true;
        break;
      default:
        // Stray bytes come in runs, up to whole files appended after the terminator: the
        // rest of the run is passed over in one go.
        state.unexpected_count +=
            1 + skip_until_any(in, {image_separator, extension_introducer, gif_terminator});
        break;
    }
  }

  if (!state.terminator_seen) {
    // Stray bytes still counted are not reported: without a terminator there is no place
    // to report them against.
    put(out, "\n? -- GIF file terminator ';' was not found.\n");
  } else if (state.unexpected_count != 0) {
    report_unexpected(out, state.unexpected_count, after_terminator);
  }
}

}  // namespace quarvel
