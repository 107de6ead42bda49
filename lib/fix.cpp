// The library's fix: the request taken to fix/fix_plan.h's options, the plan, and its output
// handed to the caller's sink, from the file read again or from the bytes themselves.
#include "quarvel/fix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fix/fix_plan.h"
#include "fix/fix_report.h"
#include "fix/fix_writer.h"
#include "lib/inputs.h"

namespace quarvel {
namespace {

// The public flags are the plan's own.
static_assert(fix_strip_comments == strip_comments && fix_strip_xmp == strip_xmp &&
              fix_strip_icc == strip_icc && fix_strip_plain_text == strip_plain_text &&
              fix_strip_unknown_applications == strip_unknown_applications &&
              fix_strip_all_metadata == strip_all_metadata);

// Starts from the plan's defaults and overwrites them from the request, so a field not set here
// keeps what `fix_options` gives it. Both `fix_file` and `fix_memory` plan through this, so a
// request means the same for either.
fix_options options_of(const fix_request& request) {
  fix_options options;
  options.trailer = request.trailer;
  options.drop_trailing = request.drop_trailing;
  options.drop_stray = request.drop_stray;
  options.cut_partial = request.cut_partial;
  options.drop_broken = request.drop_broken;
  options.screen = request.screen;
  // Bits outside these two masks are dropped here and never reach the plan.
  options.strip = request.strip & (strip_all_metadata | strip_plain_text);
  // -2 asks for no loop, and 0 to 65535 is a count, which the range check lets the cast keep
  // whole. Any other value, such as -1 or 70000, leaves `options.loop` at its default.
  if (request.loop == -2) {
    options.loop = loop_setting::none;
  } else if (request.loop >= 0 && request.loop <= 0xFFFF) {
    options.loop = loop_setting::count;
    options.loop_count = static_cast<std::uint16_t>(request.loop);
  }
  for (const fix_delay& delay : request.delays) options.delays.push_back({delay.image, delay.delay_cs});
  for (const fix_frames& range : request.frames) options.frames.push_back({range.first, range.last});
  return options;
}

fix_result result_of(const fix_plan& plan) {
  fix_result result;
  result.status = plan.status;
  result.refusal = plan.refusal;
  result.input_bytes = plan.input_bytes;
  result.output_bytes = plan.output_bytes;
  // A plan that did not end in `exit_ok` is not reported as unchanged, whatever `unchanged()` says
  // of it.
  result.unchanged = plan.status == exit_ok && plan.unchanged();
  for (const fix_change& change : plan.changes) {
    result.changes.push_back({action_word(change.action), change.kind, change.reason,
                              change.offset, change.bytes, change.image, change.value,
                              change.other});
  }
  return result;
}

// Carries the caller's function and its argument through the single `void*` that `write_fix`
// passes on.
struct caller_sink {
  fix_sink sink;
  void* to;
};

// The sink answers only yes or no, so a refusal is given an errno value here, EIO.
bool to_caller(void* to, const unsigned char* bytes, std::size_t size, int& error) {
  const auto& caller = *static_cast<caller_sink*>(to);
  if (caller.sink(caller.to, bytes, size)) return true;
  error = EIO;
  return false;
}

// A write that succeeded leaves the plan's status alone. A failure replaces the status and refusal
// but keeps the changes and byte counts, which then tell what was planned, not what the sink
// received.
void written(fix_result& result, const fix_write_result& write) {
  switch (write.result) {
    case fix_write_result::written:
      return;
    case fix_write_result::write_failed:
      result.status = exit_report_not_written;
      result.refusal = "the sink took no more bytes";
      return;
    case fix_write_result::read_failed:
      result.status = exit_read_failed;
      result.refusal = std::string("read error: ") + std::strerror(write.error);
      return;
    case fix_write_result::input_changed:
      result.status = exit_read_failed;
      result.refusal = "changed while it was read";
      return;
  }
}

}  // namespace

fix_result fix_file(const char* path, const fix_request& request, fix_sink sink, void* to) {
  // Declared outside the block because it must outlive `input`, whose life ends before the path is
  // opened a second time.
  fix_plan plan;
  {
    library_input input;
    if (const int error = open_file(path, input); error != 0) {
      fix_result result;
      result.status = exit_read_failed;
      result.refusal = std::string("cannot open: ") + std::strerror(error);
      return result;
    }
    plan = make_fix_plan(input.in, options_of(request));
  }
  fix_result result = result_of(plan);
  // A null sink asks for the plan alone. With a status other than 0 the sink is never called.
  if (result.status != 0 || sink == nullptr) return result;
  std::FILE* again = std::fopen(path, "rb");
  if (again == nullptr) {
    result.status = exit_read_failed;
    result.refusal = std::string("cannot open: ") + std::strerror(errno);
    return result;
  }
  // On the stack: `write_fix` uses it only during the call below.
  caller_sink caller{sink, to};
  written(result, write_fix(again, plan, to_caller, &caller));
  std::fclose(again);
  return result;
}

fix_result fix_memory(const void* data, std::size_t size, const fix_request& request,
                      fix_sink sink, void* to) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  byte_source in = memory_source({bytes, size});
  const fix_plan plan = make_fix_plan(in, options_of(request));
  fix_result result = result_of(plan);
  if (result.status != 0 || sink == nullptr) return result;
  // A piece without literal bytes is the range from `from` up to but not including `to` of the
  // caller's own data: 10 to 25 hands over 15 bytes, uncopied.
  for (const fix_piece& piece : plan.pieces) {
    const bool taken =
        piece.literal.empty()
            ? sink(to, bytes + piece.from, static_cast<std::size_t>(piece.to - piece.from))
            : sink(to, piece.literal.data(), piece.literal.size());
    // Stops at the first refusal; the sink already has the pieces before it. Status and words
    // match those `written` gives for a file.
    if (!taken) {
      result.status = exit_report_not_written;
      result.refusal = "the sink took no more bytes";
      return result;
    }
  }
  return result;
}

}  // namespace quarvel
