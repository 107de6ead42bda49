// libFuzzer target: the whole scan of the fuzzer's bytes, in memory, through `run_scan`, the
// entry point that `main` uses, once in each notation.
//
// Besides what the sanitizers catch (a read past the fuzzer's buffer, undefined arithmetic,
// unbounded allocation through -malloc_limit_mb, a hang through -timeout), a run is a finding
// when the scan breaks its own contract: a status outside 0 to 3, a report that does not end as
// its status says, notations that disagree on the status, or a file read in small refills that
// is reported otherwise than the same bytes in memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "scan/byte_source.h"
#include "scan/report.h"
#include "scan/scan.h"

namespace {

using namespace quarvel;

struct scan_outcome {
  exit_status status;
  std::string text;
};

scan_outcome scan_with(byte_source& in, color_opt mode) {
  static report out;  // 64 KiB: kept off the stack
  out = report{};
  scan_outcome outcome{exit_ok, {}};
  attach_text(out, outcome.text);
  outcome.status = run_scan(in, out, mode);
  flush(out);
  return outcome;
}

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> endings) {
  for (const std::string_view ending : endings) {
    if (text.ends_with(ending)) return true;
  }
  return false;
}

// The report ends with the message of the condition that stopped the scan, and a scan that
// ran to the end has no fatal message last.
bool ends_as_status_says(const scan_outcome& outcome) {
  switch (outcome.status) {
    case exit_ok:
      return outcome.text.starts_with("\nVersion: G") &&
             !ends_with_any(outcome.text, {"data block.\n", "was read.\n", "NOT a GIF file\n"});
    case exit_not_gif:
      return outcome.text == "\n? -- NOT a GIF file\n";
    case exit_eof_in_sub_block:
      return ends_with_any(outcome.text, {"\n? -- EOF reached inside image data block.\n",
                                          "\n? -- EOF reached inside extension data block.\n"});
    case exit_eof_before_length:
      return ends_with_any(outcome.text,
                           {"\n? -- EOF reached before zero byte count\n     of image was read.\n",
                            "\n? -- EOF was reached before zero byte count\n"
                            "     of extension was read.\n"});
    default:
      return false;
  }
}

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "quarvel fuzz finding: %s\n", what);
  std::abort();
}

// The same bytes through a file source with a tiny buffer, so that every refill boundary of
// the byte source and of `skip_bytes` is crossed; the report must not change.
void check_file_source(std::span<const std::uint8_t> data, const scan_outcome& in_memory) {
  if (data.empty()) return;  // fmemopen refuses an empty buffer
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data.data()), data.size(), "rb");
  if (file == nullptr) return;
  unsigned char buffer[16];
  const std::size_t capacity = 1 + data[0] % sizeof buffer;
  byte_source in = file_source(file, std::span<unsigned char>(buffer, capacity));
  const scan_outcome from_file = scan_with(in, color_opt::hexadecimal);
  std::fclose(file);
  if (from_file.status != in_memory.status || from_file.text != in_memory.text) {
    finding("a file source reports otherwise than memory");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  scan_outcome hexadecimal{exit_ok, {}};
  for (const color_opt mode : {color_opt::hexadecimal, color_opt::decimal, color_opt::percentage}) {
    byte_source in = memory_source(bytes);
    scan_outcome outcome = scan_with(in, mode);
    if (!ends_as_status_says(outcome)) finding("the report does not end as its status says");
    if (mode == color_opt::hexadecimal) {
      hexadecimal = std::move(outcome);
    } else if (outcome.status != hexadecimal.status) {
      finding("the notation changed the status");
    }
  }
  check_file_source(bytes, hexadecimal);
  return 0;
}
