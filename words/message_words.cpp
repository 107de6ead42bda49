#include "words/message_words.h"

#include "report/report_listener.h"

namespace quarvel {

std::string_view one_line(std::string_view message, std::string& into) {
  into.clear();
  if (message.starts_with("\n? -- ")) message.remove_prefix(6);
  bool space = false;
  for (const char c : message) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      space = !into.empty();
      continue;
    }
    if (space) into += ' ';
    space = false;
    into += c;
  }
  return into;
}

output_buffer& message_words::fresh() {
  if (!out_) out_.reset(new output_buffer);  // its 64 KiB buffer left as it is, not zeroed
  // Attached to nothing: a message is far shorter than the buffer, so it never leaves it.
  out_->used = 0;
  out_->failed = false;
  return *out_;
}

std::string_view message_words::of(const warning_info& warning) {
  put_warning(fresh(), warning);
  return finish();
}

std::string_view message_words::of(fatal_type kind) {
  put_fatal(fresh(), kind);
  return finish();
}

std::string_view message_words::finish() {
  return one_line(std::string_view(out_->buffer.data(), out_->used), line_);
}

}  // namespace quarvel
