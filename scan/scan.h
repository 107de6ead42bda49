// One whole scan of a GIF data stream: the header stage, then the block walk. This is the
// one entry point that the program, the tests, the fuzz target and the benchmark share.
#pragma once

#include "scan/byte_source.h"
#include "scan/report.h"
#include "scan/scan_state.h"

namespace quarvel {

// Writes the report of `in` to `out` and returns exit_ok, or the status of the fatal
// condition that stopped the scan (its message is then the last thing in the report).
// Does not flush `out`.
exit_status run_scan(byte_source& in, report& out, color_opt mode);

}  // namespace quarvel
