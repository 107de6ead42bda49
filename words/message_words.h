// The words of warnings and fatal messages on one line, for the outputs that give each message as
// a string (quarvel-json's `warnings`, the library's messages). They are written by the report's
// own `put_warning` and `put_fatal`, so that the words exist once and can never drift from the
// console's.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "output/output_buffer.h"
#include "scan/facts.h"

namespace quarvel {

// A message as the report words it, made one line: the leading "\n? -- " dropped, every run of
// white space made one space, none at either end.
std::string_view one_line(std::string_view message, std::string& into);

// Gives each message's one-line words. Its report (64 KiB) is made on the first message, since
// most scans have none, and kept on the heap: more than a job's thread's stack should hold. Not
// thread_local: with thread_local ones quarvel-json.exe (mingw-w64, linked statically) crashed
// now and then in a job's thread at its end, under wine. The text is valid until the next call.
class message_words {
 public:
  std::string_view of(const warning_info& warning);
  std::string_view of(fatal_type kind);

 private:
  output_buffer& fresh();
  std::string_view finish();
  std::unique_ptr<output_buffer> out_;
  std::string line_;
};

}  // namespace quarvel
