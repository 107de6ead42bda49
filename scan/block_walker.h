// The main loop of a scan: from the end of the header to the end of the file, one separator
// byte at a time. It does not stop at the terminator, so whatever follows it is examined too.
//
//   ','  an image block follows     '!'  an extension block follows     ';'  the terminator
//
// Any other byte belongs to no block. Such bytes are counted and reported at the next image,
// at the next terminator, or at the end of the file once a terminator has been seen.
#pragma once

#include <cstdint>

#include "scan/byte_source.h"
#include "scan/report.h"
#include "scan/scan_state.h"

namespace quarvel {

inline constexpr int image_separator = ',';
inline constexpr int extension_introducer = '!';
inline constexpr int gif_terminator = ';';

// Places of an unexpected-data report other than an image number (which is positive).
inline constexpr std::int64_t before_terminator = -1;
inline constexpr std::int64_t after_terminator = -2;

// Returns at the end of the file with the end reports written; the block scans it calls may
// stop the scan instead.
void walk_blocks(byte_source& in, report& out, scan_state& state);

// Reports `count` stray bytes found before an image (place > 0) or a terminator, or after the
// terminator, and sets `count` back to 0.
void report_unexpected(report& out, std::uint64_t& count, std::int64_t place);

}  // namespace quarvel
