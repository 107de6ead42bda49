// libFuzzer target: the whole scan of the fuzzer's bytes, in memory, through `run_scan`, the
// entry point that `main` uses, once in each notation.
//
// Besides what the sanitizers catch (a read past the fuzzer's buffer, undefined arithmetic),
// and what libFuzzer's limits catch (a hang through -timeout, an allocation that grows without
// bound through -malloc_limit_mb), a run is a finding when the scan breaks the contract of
// fuzz/scan_checks.h, when the same bytes read from a file in tiny refills are reported
// otherwise than in memory, or when a read that fails part-way is reported otherwise than the
// end of the file at the same place; when the JSON line of the same bytes does not parse or
// says otherwise than the report (testing/json_checks.h); when quarvel-json's jobs, the very code
// of a run (testing/collection_checks.h), write other bytes than the plain scan of each
// input, in any of its forms (--colors, --summary, a text limit), with limits so small that
// the lines spill to the output in pieces, wait in rooms that fill and wrap, and keep their
// records in temporary files; and when a vector variant of the stop search finds another stop
// than the portable one; and when the LZW check of an image, or of the bytes taken as a bare
// LZW stream, disagrees with a plain decoder (fuzz/lzw_checks.h).
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "testing/collection_checks.h"
#include "fuzz/lzw_checks.h"
#include "fuzz/scan_checks.h"
#include "testing/json_checks.h"
#include "scan/stop_search.h"

namespace {

using namespace quarvel;

void check(const char* breach) {
  if (breach == nullptr) return;
  std::fprintf(stderr, "quarvel fuzz finding: %s\n", breach);
  std::abort();
}

// The same bytes through a file source with a buffer of 1 to 16 bytes, read into 1 to all of
// them at a time, so that every refill boundary of the byte source and of `skip_bytes` gets
// crossed, and every turn back to the buffer's front; the report must not change.
void check_file_source(std::span<const std::uint8_t> data, const checks::scan_outcome& memory) {
  if (data.empty()) return;  // fmemopen refuses an empty buffer
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data.data()), data.size(), "rb");
  if (file == nullptr) return;
  unsigned char buffer[16];
  const std::size_t size = 1 + data[0] % 16;
  byte_source in =
      file_source(file, std::span<unsigned char>(buffer, size), 1 + data[0] / 16 % size);
  std::string text;
  output_buffer& out = testing::text_report(text);
  const exit_status status = run_scan(in, out, color_opt::hexadecimal);
  flush(out);
  std::fclose(file);
  if (status != memory.status || text != memory.text) {
    check("a file source reports otherwise than memory");
  }
}

// The same bytes failing to read at an offset taken from them, through refills of 1 to 16
// bytes into a buffer that holds 1 to 4 of them: the report and status are those of the bytes
// before the failure, and the failure is kept for the caller once the scan gets there.
void check_failing_source(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return;
  const std::size_t fail_at = (data[0] | std::size_t{data[1]} << 8) % (data.size() + 1);
  const testing::scan_result before = testing::scan(data.first(fail_at));
  testing::failing_stream stream{data, fail_at, EIO};
  byte_source in = testing::failing_source(stream, 1 + data[1] % 16, 1 + data[1] / 16 % 4);
  std::string text;
  output_buffer& out = testing::text_report(text);
  const exit_status status = run_scan(in, out, color_opt::hexadecimal);
  flush(out);
  if (status != before.status || text != before.report) {
    check("a failed read reports otherwise than the end of the file at the same place");
  }
  // Every scan but one of a file that is no GIF reads on to the end of its bytes, and so meets
  // the failure.
  if (before.status != exit_not_gif && in.read_error != EIO) check("a failed read is not kept");
}

// Each variant of the stop search that runs here stops where the portable one does, from each
// of the first bytes to the end, for the separators and for three stops taken from the bytes.
// The fuzzer's bytes lie in an allocation of their own size, so the sanitizers catch a vector
// load past their end.
void check_stop_searches(std::span<const std::uint8_t> data) {
  const std::span<const stop_search_variant> variants = stop_search_variants();
  const stop_bytes separators = {',', '!', ';'};
  const stop_bytes picked = data.size() < 3 ? separators : stop_bytes{data[0], data[1], data[2]};
  const unsigned char* const end = data.data() + data.size();
  for (const stop_bytes stops : {separators, picked}) {
    for (std::size_t from = 0; from <= std::min<std::size_t>(data.size(), 8); ++from) {
      const unsigned char* const start = data.data() + from;
      const unsigned char* const expected = variants[0].search(start, end, stops);
      for (const stop_search_variant& variant : variants) {
        if (variant.runs_here() && variant.search(start, end, stops) != expected) {
          check("a vector stop search stops elsewhere than the portable one");
        }
      }
    }
  }
}

// Cuts of the bytes as the inputs of a run of one job and of three in threads: the
// options and the limits come from the last byte, so that every form of line is met. Only for
// one input in four, by its size: the jobs' buffers and threads, made afresh each time, cost
// more than all the other checks together (a tenth of the runs a second when every input
// made them).
void check_collection(std::span<const std::uint8_t> data) {
  if (data.size() % 4 != 0) return;
  const std::uint8_t pick = data.empty() ? 0 : data.back();
  json_options json;
  json.colors = (pick & 1) != 0;
  json.summary = (pick & 2) != 0;
  json.side_limit = std::size_t{16} << (pick >> 2 & 3);  // 16 to 128 bytes of records
  json.text_limit = (pick & 16) != 0 ? 7 : 4096;
  const collection_limits limits{.spill_limit = std::size_t{256} << (pick >> 5 & 3),
                                 .lane_capacity = std::size_t{1024} << (pick >> 7)};
  // Cuts of every length, so that the lines are of many sizes: short ones fill a job's room and
  // wrap in it, long ones spill past it.
  std::vector<checks::memory_input> inputs;
  for (std::size_t cut = 0; cut <= 8; ++cut) {
    inputs.push_back({"cut " + std::to_string(cut), data.first(data.size() * cut / 8)});
  }
  inputs.push_back({"again", data});
  const std::string expected = checks::lines_one_by_one(inputs, json);
  if (checks::lines_of_jobs(inputs, json, 1, limits) != expected) {
    check("one job writes other lines than the plain scans");
  }
  if (checks::lines_of_jobs(inputs, json, 3, limits) != expected) {
    check("three jobs write other lines, or another order, than the plain scans");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  checks::scan_outcome hexadecimal;
  check(checks::breach_in_any_notation(bytes, hexadecimal));
  const std::string json = checks::json_breach(bytes, hexadecimal);
  check(json.empty() ? nullptr : json.c_str());
  check_file_source(bytes, hexadecimal);
  check_failing_source(bytes);
  check_stop_searches(bytes);
  check_collection(bytes);
  // The LZW check against a decoder that makes every pixel, on the GIF's images and on the
  // bytes taken as a bare stream.
  check(checks::lzw_breach_in_scan(bytes));
  check(checks::lzw_breach_in_stream(bytes));
  return 0;
}
