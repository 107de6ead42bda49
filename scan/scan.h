// One whole scan of a GIF data stream: the header stage, then the block walk. This is the
// one entry point that every face of quarvel shares: the console program, quarvel-json, the
// page, the library, the tests, the fuzz target and the benchmark.
#pragma once

#include "scan/block_walker.h"
#include "scan/byte_source.h"
#include "scan/facts.h"
#include "scan/listener.h"
#include "scan/scan_state.h"
#include "scan/screen_header.h"

namespace quarvel {

// Hands every fact of `in` to `listener`, in file order, and returns exit_ok, or the status of
// the fatal condition that stopped the scan (the listener's `fatal` has been called then).
// `listener.end` is the last call either way. An exception thrown by the listener leaves
// through here.
template <scan_listener Listener>
exit_status run_scan(byte_source& in, Listener& listener) {
  scan_state state;
  exit_status status = exit_ok;
  try {
    scan_header(in, listener, state);
    walk_blocks(in, listener, state);
  } catch (const scan_stop& stop) {
    status = stop.status;
  }
  scan_end end;
  end.status = status;
  end.bytes = offset(in);
  end.images = state.image_number;
  end.terminator_seen = state.terminator_seen;
  end.unreported_bytes = state.unexpected_count;
  end.read_error = in.read_error;
  listener.end(end);
  return status;
}

}  // namespace quarvel
