// The walk of quarvel-json: each input found, in input order (each PATH, a directory's GIFs in
// byte order of their names, the names of --files-from), handed on with its index.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "collection/input_queue.h"

namespace quarvel {

// Whether `name` ends in ".gif", in any case of ASCII.
bool is_gif_name(const std::string& name);

// Why no file can have the name `name`, as the errno value of an open that could be asked for
// it: EINVAL for a name with a NUL byte, which every call of the system would take for the
// name before the NUL (another file, or a directory to walk); 0 for any other name.
int name_error(std::string_view name);

// A name's type as far as the walk needs it: regular, directory, or unknown for anything else,
// whose status then tells.
std::filesystem::file_type entry_type(const std::filesystem::directory_entry& entry,
                                      std::error_code& error);

class finder {
 public:
  // Each input found goes to `take`: the queue, or a job in this thread; the walk ends early
  // once `ended` says so (the output failed). `done`, when given, is called once all the inputs
  // of a path or a name have been taken, for a queue that hands its inputs over in runs.
  finder(bool recursive, std::function<bool()> ended, std::function<void(input&&)> take,
         std::function<void()> done = {})
      : recursive_(recursive),
        ended_(std::move(ended)),
        take_(std::move(take)),
        done_(std::move(done)) {}

  // A path of the command line: "-" is standard input. A name that no file can have (see
  // name_error) gets its error, as one that cannot be opened does.
  void add_path(const std::string& path);

  // A name of a names list: "-" there is a file of that name; the rest as for add_path.
  void add_name(const std::string& path);

  std::uint64_t found() const { return next_index_; }

  // Whether the walk has been told to end (see the constructor).
  bool ended() const { return ended_(); }

 private:
  void add(const std::string& path, bool standard_input);
  void queue(std::string path, bool standard_input, std::string error);
  void walk(const std::string& directory);

  bool recursive_;
  std::function<bool()> ended_;
  std::function<void(input&&)> take_;
  std::function<void()> done_;
  std::uint64_t next_index_ = 0;
  std::set<std::string> visited_;
};

// The names of a names list (--files-from), one a line or each ended by a NUL, out of the pieces
// of the list as they are read. An empty name is passed over; a line's "\r" is kept, for a name
// may end with one; a NUL in a line is kept too, for the finder to give the name its error.
class names_reader {
 public:
  explicit names_reader(bool null_separated) : separator_(null_separated ? '\0' : '\n') {}

  // Hands each name that `piece` ends to take(std::string&&), in order; the name that it leaves
  // unended waits for the next piece.
  template <typename Take>
  void read(std::string_view piece, Take&& take) {
    for (std::size_t end; (end = piece.find(separator_)) != std::string_view::npos;) {
      name_.append(piece.substr(0, end));
      piece.remove_prefix(end + 1);
      if (!name_.empty()) take(std::exchange(name_, std::string()));
    }
    name_.append(piece);
  }

  // The end of the list: hands over its last name, when no separator ended it.
  template <typename Take>
  void end(Take&& take) {
    if (!name_.empty()) take(std::exchange(name_, std::string()));
  }

 private:
  char separator_;
  std::string name_;
};

// Reads the names of --files-from out of `names`, as names_reader splits them, into `find`, each
// name as soon as its read has ended it (a list piped from a program that is still finding
// names is scanned as it comes), until the list ends or the walk is told to end. Returns 0, or
// the errno value of the read that failed (the names before it were found; the name the
// failure cut is no name).
int add_names_from(finder& find, std::FILE* names, bool null_separated);

}  // namespace quarvel
