// The system's words for an errno value, as strerror gives them, but safe in any thread: the
// jobs of quarvel-json and the library's callers scan at once, and strerror may hand each the
// same static buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarvel {

std::string system_words(int error);

// The room the words of an errno value take, at most.
inline constexpr std::size_t system_words_room = 256;

// The same in `buffer`, valid while it is: with no allocation, for when memory is what failed.
std::string_view system_words(int error, char (&buffer)[system_words_room]);

}  // namespace quarvel
