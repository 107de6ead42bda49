#include "collection/walk.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <dirent.h>
#define QUARVEL_READDIR 1
#endif
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quarvel {

namespace fs = std::filesystem;

namespace {

using names_and_types = std::vector<std::pair<std::string, fs::file_type>>;

// The names of `directory` (but "." and ".."), each with its type as the directory gives it
// (see entry_type), into `names`; the error that ended the reading, if one did. With readdir
// where there is one: a directory_iterator made a path of each name, split into its parts, and
// then another of its last part, four allocations a name in the one thread that finds the
// jobs' work; 20,000 names took it 21 ms.
std::error_code read_directory(const std::string& directory, names_and_types& names) {
#ifdef QUARVEL_READDIR
  DIR* const entries = ::opendir(directory.c_str());
  if (entries == nullptr) return {errno, std::system_category()};
  std::error_code error;
  for (;;) {
    errno = 0;
    const dirent* const entry = ::readdir(entries);
    if (entry == nullptr) {
      if (errno != 0) error = {errno, std::system_category()};
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    fs::file_type type = fs::file_type::unknown;  // a link, or a name the file system gives no type
#ifdef _DIRENT_HAVE_D_TYPE
    if (entry->d_type == DT_REG) type = fs::file_type::regular;
    if (entry->d_type == DT_DIR) type = fs::file_type::directory;
#endif
    names.emplace_back(name, type);
  }
  ::closedir(entries);
  return error;
#else
  std::error_code error;
  for (fs::directory_iterator entries(directory, error), end; !error && entries != end;
       entries.increment(error)) {
    std::error_code type_error;
    const fs::file_type type = entry_type(*entries, type_error);
    names.emplace_back(entries->path().filename().string(),
                       type_error ? fs::file_type::unknown : type);
  }
  return error;
#endif
}

// One read of the names list, which returns as soon as the list has given anything: fread would
// wait for its whole count, and hold back the names a program piping them has found so far.
// Returns the bytes read, 0 at the end, or -1 with the errno value in `error`.
long read_some(std::FILE* names, char* into, unsigned size, int& error) {
  for (;;) {
#ifdef _WIN32
    const long got = ::_read(::_fileno(names), into, size);
#else
    const long got = static_cast<long>(::read(::fileno(names), into, size));
#endif
    if (got >= 0) return got;
    if (errno != EINTR) {
      error = errno != 0 ? errno : EIO;
      return -1;
    }
  }
}

}  // namespace

int name_error(std::string_view name) {
  return name.find('\0') != std::string_view::npos ? EINVAL : 0;
}

bool is_gif_name(const std::string& name) {
  if (name.size() < 4) return false;
  std::string suffix = name.substr(name.size() - 4);
  for (char& c : suffix) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');  // ASCII only, no locale
  }
  return suffix == ".gif";
}

// From the type that the directory itself gives, with no system call a name: only a link, or a
// name whose type the file system does not give, costs a stat. With a stat a name, the walk
// alone took longer than 13 jobs took to scan what it found. The entry's is_regular_file and
// is_directory answer from that type; its symlink_status makes an lstat.
fs::file_type entry_type(const fs::directory_entry& entry, std::error_code& error) {
#ifdef __EMSCRIPTEN__
  // Node.js's file system gives a FIFO the type of a regular file: there, each name's own.
  const fs::file_type type = entry.symlink_status(error).type();
  return type == fs::file_type::regular || type == fs::file_type::directory
             ? type
             : fs::file_type::unknown;
#else
  if (entry.is_regular_file(error)) return fs::file_type::regular;
  if (!error && entry.is_directory(error)) return fs::file_type::directory;
  return fs::file_type::unknown;
#endif
}

void finder::add_path(const std::string& path) { add(path, path == "-"); }

void finder::add_name(const std::string& path) { add(path, false); }

void finder::add(const std::string& path, bool standard_input) {
  if (ended_()) return;
  std::error_code error;
  if (const int unnamable = name_error(path); unnamable != 0) {
    // The system's words for it, as an open that could be given the whole name would say.
    queue(path, false, std::generic_category().message(unnamable));
  } else if (standard_input) {
    queue(path, true, "");
  } else if (fs::is_directory(fs::status(path, error))) {
    walk(path);
  } else {
    queue(path, false, "");  // whatever it is, named it is read; the open tells what fails
  }
  if (done_) done_();
}

void finder::queue(std::string path, bool standard_input, std::string error) {
  input item;
  item.index = next_index_++;
  item.path = std::move(path);
  item.standard_input = standard_input;
  item.error = std::move(error);
  take_(std::move(item));
}

void finder::walk(const std::string& directory) {
  std::error_code error;
  // Each directory once, however many links lead to it: a link to an ancestor would loop.
  const fs::path canonical = fs::canonical(directory, error);
  if (!error && !visited_.insert(canonical.string()).second) return;
  names_and_types names;
  error = read_directory(directory, names);
  if (error) return queue(directory, false, error.message());
  // Byte order: char_traits<char> compares unsigned.
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::string prefix = directory.ends_with('/') ? directory : directory + '/';
  for (const auto& [name, type] : names) {
    if (ended_()) return;
    std::string path = prefix + name;
    std::error_code status_error;
    const fs::file_status status =
        type == fs::file_type::regular || type == fs::file_type::directory
            ? fs::file_status(type)
            : fs::status(path, status_error);
    if (fs::is_directory(status)) {
      if (recursive_) walk(path);
    } else if (status_error && status.type() != fs::file_type::not_found &&
               (is_gif_name(name) || recursive_)) {
      // A link that loops, or that leads into a directory that cannot be searched: it may be a
      // GIF or a directory, and neither can be read, so it gets its error as a directory would.
      queue(std::move(path), false, status_error.message());
    } else if (is_gif_name(name) &&
               (fs::is_regular_file(status) || status.type() == fs::file_type::not_found)) {
      // A FIFO, a device or a socket is passed over, for it may never end; a link that leads
      // nowhere is kept, and gets its error.
      queue(std::move(path), false, "");
    }
  }
}

int add_names_from(finder& find, std::FILE* names, bool null_separated) {
  names_reader reader(null_separated);
  const auto take = [&](std::string&& name) { find.add_name(name); };
  // On the heap: the walk may run on a thread of its own.
  constexpr unsigned piece_size = 64 * 1024;
  const std::unique_ptr<char[]> piece(new char[piece_size]);
  int error = 0;
  for (long got; (got = read_some(names, piece.get(), piece_size, error)) != 0;) {
    if (got < 0) return error;
    reader.read(std::string_view(piece.get(), static_cast<std::size_t>(got)), take);
    if (find.ended()) return 0;
  }
  reader.end(take);
  return 0;
}

}  // namespace quarvel
