// libFuzzer target over quarvel-fix's plan and writer: the first two bytes choose the
// operations, the rest is the file. A run is a finding when a refused plan still holds pieces,
// when the output differs in size from what the plan says, when its scan does not end with
// status 0, or when its images are not the input's images the plan kept, byte for byte, in
// order; and, with --trailer, when it has no terminator.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fix/fix_plan.h"
#include "fix/fix_writer.h"
#include "scan/scan.h"

namespace {

using namespace quarvel;

void check(bool holds, const char* breach) {
  if (holds) return;
  std::fprintf(stderr, "quarvel-fix fuzz finding: %s\n", breach);
  std::abort();
}

struct image_blocks : listener_base {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> images;  // offset and end of each
  bool terminator_seen = false;
  void image(const auto& image) { images.emplace_back(image.offset, image.offset); }
  void image_data(const auto& data) { images.back().second = data.end; }
  void terminator(const auto&) { terminator_seen = true; }
};

fix_options options_of(std::uint8_t a, std::uint8_t b) {
  fix_options o;
  o.trailer = (a & 0x01) != 0;
  o.drop_trailing = (a & 0x02) != 0;
  o.drop_stray = (a & 0x04) != 0;
  o.cut_partial = (a & 0x08) != 0;
  o.drop_broken = (a & 0x10) != 0;
  o.screen = (a & 0x20) != 0;
  o.loop = (a & 0xC0) == 0x40 ? loop_setting::none
           : (a & 0xC0) == 0x80 ? loop_setting::count
                                : loop_setting::keep;
  o.loop_count = b;
  o.strip = b & 0x1Fu;
  if ((b & 0x20) != 0) o.frames = {{1u + (b >> 6), 0}};
  if ((b & 0x40) != 0) o.delays = {{0, b}};
  if ((a & 0xC0) == 0xC0) o.delays.push_back({1, 7});
  return o;
}

bool append_to_string(void* to, const unsigned char* bytes, std::size_t size, int&) {
  static_cast<std::string*>(to)->append(reinterpret_cast<const char*>(bytes), size);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const fix_options options = options_of(data[0], data[1]);
  const std::span<const unsigned char> gif(data + 2, size - 2);
  byte_source in = memory_source(gif);
  const fix_plan plan = make_fix_plan(in, options);
  if (plan.status != exit_ok) {
    check(plan.pieces.empty() && !plan.refusal.empty(), "a refused plan holds pieces");
    return 0;
  }
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(gif.data()), gif.size(), "rb");
  check(file != nullptr, "no memory stream");
  std::string out;
  const fix_write_result written = write_fix(file, plan, append_to_string, &out);
  std::fclose(file);
  check(written.result == fix_write_result::written, "the writer failed on a whole input");
  check(out.size() == plan.output_bytes, "the output's size is not the plan's");

  std::vector<std::uint64_t> dropped;
  std::uint64_t trailing = ~std::uint64_t{0};  // where the bytes after the terminator went
  for (const fix_change& change : plan.changes) {
    if (change.action != change_action::drop) continue;
    if (change.kind == "image") dropped.push_back(change.offset);
    if (change.kind == "trailing") trailing = change.offset;
  }
  image_blocks before;
  byte_source again = memory_source(gif);
  run_scan(again, before);
  std::vector<std::string> kept;
  for (const auto& [from, to] : before.images) {
    if (from >= trailing || std::find(dropped.begin(), dropped.end(), from) != dropped.end()) {
      continue;
    }
    kept.emplace_back(reinterpret_cast<const char*>(gif.data() + from), to - from);
  }
  image_blocks after;
  byte_source output = memory_source(
      {reinterpret_cast<const unsigned char*>(out.data()), out.size()});
  check(run_scan(output, after) == exit_ok, "the output's scan stops early");
  std::vector<std::string> images;
  for (const auto& [from, to] : after.images) images.push_back(out.substr(from, to - from));
  check(images == kept, "the output's images are not the input's kept ones");
  check(!options.trailer || after.terminator_seen, "--trailer left no terminator");
  return 0;
}
