// What one scan shares between its stages, and the one way a scan stops early.
#pragma once

#include <cstdint>

namespace quarvel {

// Exit statuses of the program. 1 to 3 are the fatal conditions of the scan itself. A read
// that failed overrides 0 to 3, which were decided on bytes that never came; a report that
// was not written overrides that in turn, for then the run delivered nothing at all.
enum exit_status : int {
  exit_ok = 0,
  exit_not_gif = 1,             // the first byte is not 'G'
  exit_eof_in_sub_block = 2,    // the file ends inside a data sub-block
  exit_eof_before_length = 3,   // the file ends where a sub-block length byte was due
  exit_no_file_name = 4,        // standard input ended while a file name was asked for
  exit_report_not_written = 5,  // the report could not be written
  exit_read_failed = 6,         // a read of the file failed
};

struct scan_state {
  int global_bits_per_pixel = 1;  // 1 to 8, from the screen descriptor
  // 64-bit so that no image number or stray-byte count shown can wrap.
  std::uint64_t image_number = 0;
  std::uint64_t unexpected_count = 0;
  bool terminator_seen = false;
};

// A fatal condition: the listener has been told. Thrown by `stop_scan` and caught
// only by `run_scan`, which turns it into the exit status, so a test or a fuzzer can watch a
// scan stop without the process ending.
struct scan_stop {
  exit_status status;
};

[[noreturn]] inline void stop_scan(exit_status status) { throw scan_stop{status}; }

}  // namespace quarvel
