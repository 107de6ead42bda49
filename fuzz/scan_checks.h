// What every scan must keep to, whatever its input: shared by the fuzz target and the
// deterministic robustness tests, so that both hold the scan to the same contract.
//
// A scan ends with a status of 0 to 3; its report ends with the message of the condition that
// stopped it (or with none when it ran to the end); it stops at the first byte when that is not
// 'G' and otherwise reads its input to the very end, since every fatal condition past the first
// byte is the end of the input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "output/output_buffer.h"
#include "report/report_listener.h"
#include "scan/byte_source.h"
#include "scan/scan.h"
#include "testing/test_support.h"

namespace quarvel::checks {

struct scan_outcome {
  exit_status status = exit_ok;
  std::string text;
  std::size_t consumed = 0;  // bytes of the input read
  std::size_t size = 0;      // bytes of the input
};

inline scan_outcome scan_in_memory(std::span<const unsigned char> bytes, color_opt mode) {
  scan_outcome outcome;
  output_buffer& out = testing::text_report(outcome.text);
  byte_source in = memory_source(bytes);
  outcome.status = run_scan(in, out, mode);
  flush(out);
  outcome.consumed = static_cast<std::size_t>(in.next - bytes.data());
  outcome.size = bytes.size();
  return outcome;
}

inline bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> endings) {
  for (const std::string_view ending : endings) {
    if (text.ends_with(ending)) return true;
  }
  return false;
}

inline constexpr std::string_view not_a_gif = "\n? -- NOT a GIF file\n";
inline constexpr std::string_view no_terminator = "\n? -- GIF file terminator ';' was not found.\n";

// Null when `outcome` keeps the contract, else what it breaks.
inline const char* contract_breach(const scan_outcome& outcome) {
  const std::string_view text = outcome.text;
  const bool read_to_end = outcome.consumed == outcome.size;
  switch (outcome.status) {
    case exit_ok:
      if (!text.starts_with("\nVersion: G")) return "a finished report without a version line";
      if (ends_with_any(text, {"data block.\n", "was read.\n"})) {
        return "a finished report ends with a fatal message";
      }
      return read_to_end ? nullptr : "a finished scan left input unread";
    case exit_not_gif:
      if (text != not_a_gif) return "status 1 without exactly the not-a-GIF message";
      return outcome.consumed == (outcome.size == 0 ? 0 : 1) ? nullptr
                                                             : "status 1 read past the first byte";
    case exit_eof_in_sub_block:
      if (!ends_with_any(text, {"\n? -- EOF reached inside image data block.\n",
                                "\n? -- EOF reached inside extension data block.\n"})) {
        return "status 2 without its message last";
      }
      return read_to_end ? nullptr : "status 2 before the end of the input";
    case exit_eof_before_length:
      if (!ends_with_any(text, {"\n? -- EOF reached before zero byte count\n"
                                "     of image was read.\n",
                                "\n? -- EOF was reached before zero byte count\n"
                                "     of extension was read.\n"})) {
        return "status 3 without its message last";
      }
      return read_to_end ? nullptr : "status 3 before the end of the input";
    default:
      return "a status outside 0 to 3";
  }
}

// The notation changes the figures of the colour tables and nothing else: not the status, not
// how far the input is read, not the number of lines. Null when `a` and `b`, scans of the same
// input, agree so.
inline const char* notations_disagree(const scan_outcome& a, const scan_outcome& b) {
  if (a.status != b.status) return "the notation changed the status";
  if (a.consumed != b.consumed) return "the notation changed how far the input was read";
  const auto lines = [](const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
  };
  return lines(a.text) == lines(b.text) ? nullptr : "the notation changed the number of lines";
}

// Scans `bytes` in every notation and holds each scan to the contract and the notations to
// each other; `hexadecimal` gets the hexadecimal outcome. Null when all is kept, else the first
// breach.
inline const char* breach_in_any_notation(std::span<const unsigned char> bytes,
                                          scan_outcome& hexadecimal) {
  hexadecimal = scan_in_memory(bytes, color_opt::hexadecimal);
  if (const char* breach = contract_breach(hexadecimal)) return breach;
  for (const color_opt mode : {color_opt::decimal, color_opt::percentage}) {
    const scan_outcome other = scan_in_memory(bytes, mode);
    if (const char* breach = contract_breach(other)) return breach;
    if (const char* breach = notations_disagree(hexadecimal, other)) return breach;
  }
  return nullptr;
}

}  // namespace quarvel::checks
