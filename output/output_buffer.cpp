/*
 * Sends buffered text to the attached file or string; attaching drains nothing, so text still
 * buffered goes to the new destination.
 */
#include "output/output_buffer.h"

#include <algorithm>

namespace quarvel {

void attach_file(output_buffer& out, std::FILE* file) {
  // The report is buffered here already; a second buffer in stdio would only copy it again.
  std::setvbuf(file, nullptr, _IONBF, 0);
  out.file = file;
  out.text = nullptr;
}

void attach_text(output_buffer& out, std::string& text) {
  out.file = nullptr;
  out.text = &text;
}

void drain(output_buffer& out) {
  const bool handed = out.used != 0 && !out.failed;
  if (handed) {
    if (out.text != nullptr) {
      out.text->append(out.buffer.data(), out.used);
    } else if (out.file != nullptr) {
      out.failed = std::fwrite(out.buffer.data(), 1, out.used, out.file) != out.used;
    }
  }
  // Reset even when the write failed or was skipped, so put_slow still finds room, and before the
  // callback, which then sees an empty buffer.
  out.used = 0;
  if (handed && out.drained != nullptr) out.drained(out.drained_for);
}

bool flush(output_buffer& out) {
  drain(out);
  if (out.file != nullptr && !out.failed) out.failed = std::fflush(out.file) != 0;
  return !out.failed;
}

void put_slow(output_buffer& out, std::string_view text) {
  while (!text.empty()) {
    // Drains only when full: with 65530 bytes used, ten more go as 6, a drain, then 4.
    if (out.used == out.buffer.size()) drain(out);
    const std::size_t step = std::min(text.size(), out.buffer.size() - out.used);
    std::memcpy(out.buffer.data() + out.used, text.data(), step);
    out.used += step;
    text.remove_prefix(step);
  }
}

}  // namespace quarvel
