// The main loop of a scan: from the end of the header to the end of the file, one separator
// byte at a time. It does not stop at the terminator, so whatever follows it is examined too.
//
//   ','  an image block follows     '!'  an extension block follows     ';'  the terminator
//
// Any other byte belongs to no block. Such bytes are counted and reported at the next image,
// at the next terminator, or at the end of the file once a terminator has been seen.
#pragma once

#include <cstdint>

#include "scan/blocks.h"
#include "scan/byte_source.h"
#include "scan/facts.h"
#include "scan/scan_state.h"

namespace quarvel {

inline constexpr int image_separator = ',';
inline constexpr int extension_introducer = '!';
inline constexpr int gif_terminator = ';';

// Hands `listener` the stray bytes counted in `state`, found before an image (place > 0) or a
// terminator, or after the terminator, and sets the count back to 0.
template <typename Listener>
void report_unexpected(Listener& listener, scan_state& state, std::uint64_t at,
                       std::int64_t place) {
  listener.warning({warning_type::unexpected_data, at, state.unexpected_count, place});
  state.unexpected_count = 0;
}

// Returns at the end of the file once the end warnings are handed over; the block scans it
// calls may stop the scan instead.
template <typename Listener>
void walk_blocks(byte_source& in, Listener& listener, scan_state& state) {
  for (;;) {
    const std::uint64_t at = offset(in);
    const int separator = read_byte(in);
    if (separator == end_of_file) break;
    switch (separator) {
      case image_separator:
        ++state.image_number;
        if (state.unexpected_count != 0) {
          report_unexpected(listener, state, at, static_cast<std::int64_t>(state.image_number));
        }
        scan_image(in, listener, at, state.image_number, state.global_bits_per_pixel);
        break;
      case extension_introducer:
        // Stray bytes stay counted across an extension, to be reported at the next image or
        // terminator.
        scan_extension(in, listener, at);
        break;
      case gif_terminator:
        if (state.unexpected_count != 0) {
          report_unexpected(listener, state, at, unexpected_before_terminator);
        }
        state.terminator_seen = true;
        listener.terminator(terminator_info{at});
        break;
      default: {
        // Stray bytes come in runs, up to whole files appended after the terminator: the
        // rest of the run is passed over in one go.
        const std::uint64_t run =
            1 + skip_until_any(in, {image_separator, extension_introducer, gif_terminator});
        state.unexpected_count += run;
        listener.stray_bytes(stray_info{at, run});
        break;
      }
    }
  }

  const std::uint64_t end = offset(in);
  if (!state.terminator_seen) {
    // Stray bytes still counted are not reported: without a terminator there is no place
    // to report them against.
    listener.warning({warning_type::no_terminator, end, 0, 0});
  } else if (state.unexpected_count != 0) {
    report_unexpected(listener, state, end, unexpected_after_terminator);
  }
}

}  // namespace quarvel
