// quarvel as the gate before a decoder (since 1.3): what a GIF would cost a decoder and how
// browsers play it, held to a service's limits in the same one pass as the scan, before any
// pixel is decoded and in constant memory whatever the file declares.
//
//   quarvel::limits upload;
//   upload.bytes = 10'000'000;
//   upload.total_pixels = 100'000'000;
//   upload.frames = 1000;
//   upload.require_opens = true;
//   const quarvel::check_result checked = quarvel::check_file("upload.gif", upload);
//   if (!checked.judged) fail(checked.scan.status);        // it could not be read
//   else if (!checked.verdict.accept) refuse(checked.verdict.reasons[0].limit);
//
// The limits and the verdict are declared in quarvel/limits.h. C++17; the structs follow the
// ABI rule of quarvel/quarvel.h (members are only added at their end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "quarvel/facts.h"
#include "quarvel/limits.h"
#include "quarvel/quarvel.h"

namespace quarvel {

struct check_result {
  scan_result scan;
  // False when the file could not be opened or read to its end: such a file is neither
  // accepted nor refused, and `verdict` holds no reason, with `accept` false lest a caller
  // who looks at it alone take in what was never read.
  bool judged = false;
  verdict_info verdict;
  playback_info playback;
  cost_info cost;
};

// Scans the file, the bytes or what a stream reader gives (as for scan_stream) once, with each image's LZW data checked when a
// requirement needs it, and holds the figures to `limits`. Throws only std::bad_alloc.
QUARVEL_API check_result check_file(const char* path, const limits& policy);
QUARVEL_API check_result check_memory(const void* data, std::size_t size, const limits& policy);
QUARVEL_API check_result check_stream(stream_reader read, void* from, const limits& policy);

}  // namespace quarvel
