#include "words/system_words.h"

#include <cstdio>
#include <cstring>

namespace quarvel {

namespace {

// strerror_r comes in two kinds: POSIX's returns a status and fills the buffer, GNU's returns
// the text, which may or may not be in the buffer. Overloads on the result tell them apart.
[[maybe_unused]] const char* words_of(int status, const char* buffer) {
  return status == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* words_of(const char* text, const char*) { return text; }

}  // namespace

std::string_view system_words(int error, char (&buffer)[system_words_room]) {
  buffer[0] = '\0';
#ifdef _WIN32
  if (strerror_s(buffer, sizeof buffer, error) != 0) buffer[0] = '\0';
  const char* words = buffer;
#else
  const char* words = words_of(strerror_r(error, buffer, sizeof buffer), buffer);
#endif
  if (words == nullptr || *words == '\0') {
    std::snprintf(buffer, sizeof buffer, "Unknown error %d", error);
    words = buffer;
  }
  return words;
}

std::string system_words(int error) {
  char buffer[system_words_room];
  return std::string(system_words(error, buffer));
}

}  // namespace quarvel
