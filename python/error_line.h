// The line that quarvel-json writes for an input its walk could not read (a directory that
// cannot be listed, a link that loops): the name and the walk's words, as its jobs write it.
// Apart from _quarvel.cpp, for the JSON writer's own names clash with those of the public
// header that the module is built on.
#pragma once

#include <string>
#include <string_view>

namespace quarvel {

// Appends {"path":PATH,"error":WORDS} and "\n" to `lines`.
void append_error_line(std::string& lines, std::string_view path, std::string_view words);

}  // namespace quarvel
