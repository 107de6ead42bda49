/*
 * Runs the header stage, then the block walk, on one fresh state, and turns a thrown scan_stop
 * into its status.
 */
#include "scan/scan.h"

#include "scan/block_walker.h"
#include "scan/screen_header.h"

namespace quarvel {

exit_status run_scan(byte_source& in, report& out, color_opt mode) {
  scan_state state;
  state.mode = mode;
  try {
    scan_header(in, out, state);
    walk_blocks(in, out, state);
  } catch (const scan_stop& stop) {
    return stop.status;
  }
  return exit_ok;
}

}  // namespace quarvel
