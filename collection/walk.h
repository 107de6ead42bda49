// The walk of quarvel-json: each input found, in input order (each PATH, a directory's GIFs in
// byte order of their names, the names of --files-from), handed on with its index.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>

#include "collection/input_queue.h"

namespace quarvel {

// Whether `name` ends in ".gif", in any case of ASCII.
bool is_gif_name(const std::string& name);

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

  // A path of the command line: "-" is standard input.
  void add_path(const std::string& path);

  // A name of a names list: "-" there is a file of that name.
  void add_name(const std::string& path);

  std::uint64_t found() const { return next_index_; }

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

// Reads the names of --files-from, one a line or each ended by a NUL, into `find`. An empty name
// is passed over; a line's "\r" is kept, for a name may end with one. Returns 0, or the errno
// value of the read that failed (the names before it were found).
int add_names_from(finder& find, std::FILE* names, bool null_separated);

}  // namespace quarvel
