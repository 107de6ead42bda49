// The system's words for an errno value, as strerror gives them, but safe in any thread: the
// jobs of quarvel-json and the library's callers scan at once, and strerror may hand each the
// same static buffer.
#pragma once

#include <string>

namespace quarvel {

std::string system_words(int error);

}  // namespace quarvel
