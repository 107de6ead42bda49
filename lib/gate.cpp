// The library's check: the scan with the gate stage (gate/cost.h) in front of a listener that
// keeps only the result, and the figures held to the caller's limits.
#include "quarvel/gate.h"

#include <cerrno>

#include "gate/cost.h"
#include "gate/verdict.h"
#include "lib/inputs.h"
#include "lib/listener_adapter.h"
#include "scan/composed_scan.h"

namespace quarvel {

namespace {

// The counts a scan_result needs, and nothing else: no words are made.
struct result_listener : listener_base {
  std::uint64_t warnings = 0;
  std::uint64_t extensions = 0;
  scan_result result;

  void extension(const extension_info&) { ++extensions; }
  void warning(const warning_info&) { ++warnings; }
  void end(const scan_end& end) { result = result_of(end, warnings, extensions); }
};

check_result unjudged(const scan_result& scan) {
  check_result checked;
  checked.scan = scan;
  // Not accepted, lest a caller who looks at `accept` alone take in what was never read.
  checked.verdict.accept = false;
  return checked;
}

check_result check_input(byte_source& in, const limits& set) {
  result_listener counted;
  gate_figures figures;
  const bool verify = needs_verify(set);
  gate_stage<result_listener> stage(counted, figures, verify);
  // No text kept: only the figures are wanted.
  run_composed_scan(in, stage, {.meaning = true, .verify = verify, .texts_wanted = false});
  if (counted.result.status == scan_status::read_failed) return unjudged(counted.result);
  check_result checked;
  checked.scan = counted.result;
  checked.judged = true;
  checked.playback = figures.playback;
  checked.cost = figures.cost;
  checked.verdict.accept = judge(set, figures, [&](const limit_reason& reason) {
    checked.verdict.reasons.push_back(reason);
  });
  return checked;
}

}  // namespace

check_result check_file(const char* path, const limits& set) {
  library_input input;
  if (const int error = open_file(path, input); error != 0) {
    scan_result result;
    result.status = scan_status::not_opened;
    result.error = error;
    return unjudged(result);
  }
  return check_input(input.in, set);
}

check_result check_stream(stream_reader read, void* from, const limits& set) {
  if (read == nullptr) {
    scan_result result;
    result.status = scan_status::not_opened;
    result.error = EINVAL;
    return unjudged(result);
  }
  library_input input;
  open_stream(read, from, input);
  return check_input(input.in, set);
}

check_result check_memory(const void* data, std::size_t size, const limits& set) {
  library_input input;
  open_memory(data, size, input);
  return check_input(input.in, set);
}

}  // namespace quarvel
