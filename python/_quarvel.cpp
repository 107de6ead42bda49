// _quarvel: the library's JSON lines for Python, the scan run with the interpreter's lock
// released. The package `quarvel` (python/quarvel/) is the face that users see; this module
// hands it each line as bytes, with the scan's status and errno value, and nothing more, so
// that the JSON written for a file is the library's, byte for byte. It also has quarvel-json's
// walk, for quarvel-dask, so that a collection's names are those quarvel-json finds and the
// client finds them without the lock, while Python connects to the cluster.
//
// Every function returns (line, status, error): `line` one JSON object and "\n"; `status` the
// scan_status value (-1: the file could not be opened, its object then holds "error"); `error`
// the errno value of a failed open or read, else 0.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "collection/walk.h"
#include "lib/json_file_lines.h"
#include "python/error_line.h"
#include "quarvel/json.h"
#include "quarvel/quarvel.h"

namespace py = pybind11;

namespace {

using line_result = std::tuple<py::bytes, int, int>;

line_result result_of(const std::string& line, const quarvel::scan_result& result) {
  return {py::bytes(line), static_cast<int>(result.status), result.error};
}

std::string text_of(const py::bytes& bytes) { return static_cast<std::string>(bytes); }

line_result line_of_path(const py::bytes& open_path, const py::bytes& name, unsigned options) {
  const std::string path = text_of(open_path);
  const std::string shown = text_of(name);
  if (path.find('\0') != std::string::npos) {
    throw py::value_error("embedded null byte in path");
  }
  std::string line;
  quarvel::scan_result result;
  {
    py::gil_scoped_release unlocked;
    result = quarvel::json_line_of_file_as(path.c_str(), shown, line, options);
  }
  return result_of(line, result);
}

line_result line_of_buffer(const py::buffer& data, const py::bytes& name, unsigned options) {
  // A C-contiguous view of bytes, whatever the object's own item type; it stays held (and the
  // memory with it) while the scan runs without the lock.
  Py_buffer view;
  if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  const std::string shown = text_of(name);
  std::string line;
  quarvel::scan_result result;
  try {
    py::gil_scoped_release unlocked;
    result = quarvel::json_line_of_memory(view.buf, static_cast<std::size_t>(view.len), shown,
                                          line, options);
  } catch (...) {
    PyBuffer_Release(&view);
    throw;
  }
  PyBuffer_Release(&view);
  return result_of(line, result);
}

// A binary file object read by the scan: readinto() into the scan's own buffer when it has it,
// else read() and a copy. The lock is taken for each read only. Whatever the object raises
// ends the scan (as a failed read) and is raised again once the scan is over.
struct file_reader {
  py::object file;
  py::object readinto;
  py::object read;
  std::optional<py::error_already_set> raised;

  std::size_t operator()(unsigned char* into, std::size_t capacity, int& error) {
    py::gil_scoped_acquire locked;
    try {
      if (readinto) {
        const py::memoryview view = py::memoryview::from_memory(
            into, static_cast<py::ssize_t>(capacity), /*readonly=*/false);
        const py::object got = readinto(view);
        if (got.is_none()) throw py::value_error("the file is in non-blocking mode");
        const auto count = got.cast<py::ssize_t>();
        if (count < 0 || static_cast<std::size_t>(count) > capacity) {
          throw py::value_error("readinto() returned a count beyond the buffer");
        }
        return static_cast<std::size_t>(count);
      }
      const py::object got = read(capacity);
      if (got.is_none()) throw py::value_error("the file is in non-blocking mode");
      const py::buffer chunk = got.cast<py::buffer>();
      const py::buffer_info info = chunk.request();
      const auto size = static_cast<std::size_t>(info.size * info.itemsize);
      if (size > capacity) throw py::value_error("read() returned more bytes than asked for");
      std::memcpy(into, info.ptr, size);
      return size;
    } catch (py::error_already_set& failure) {
      raised.emplace(std::move(failure));
    } catch (const py::cast_error&) {
      PyErr_SetString(PyExc_TypeError, "the file's read() gave no bytes-like object");
      raised.emplace();
    } catch (const py::builtin_exception& failure) {
      failure.set_error();
      raised.emplace();
    }
    error = EIO;
    return 0;
  }
};

std::size_t read_file_object(void* from, unsigned char* into, std::size_t capacity, int& error) {
  return (*static_cast<file_reader*>(from))(into, capacity, error);
}

line_result line_of_file_object(const py::object& file, const py::bytes& name, unsigned options) {
  file_reader reader{file, {}, {}, {}};
  if (py::hasattr(file, "readinto")) {
    reader.readinto = file.attr("readinto");
  } else if (py::hasattr(file, "read")) {
    reader.read = file.attr("read");
  } else {
    throw py::type_error("a file object needs readinto() or read()");
  }
  const std::string shown = text_of(name);
  std::string line;
  quarvel::scan_result result;
  {
    py::gil_scoped_release unlocked;
    result = quarvel::json_line_of_stream(read_file_object, &reader, shown, line, options);
  }
  if (reader.raised) {
    // Set again as the current exception, as it was when the read raised it.
    reader.raised->restore();
    throw py::error_already_set();
  }
  return result_of(line, result);
}

// quarvel-json's exit status for a file of this scan status: 0 sound or warned, 1 not a GIF
// or cut short, 6 not opened or not read.
int collection_status(quarvel::scan_status status) {
  switch (status) {
    case quarvel::scan_status::ok:
      return 0;
    case quarvel::scan_status::not_gif:
    case quarvel::scan_status::eof_in_sub_block:
    case quarvel::scan_status::eof_before_length:
      return 1;
    case quarvel::scan_status::read_failed:
    case quarvel::scan_status::not_opened:
      return 6;
  }
  return 6;
}

// The lines of many files, one after another in one bytes object, each opened by its entry of
// `open_paths` and named by that of `names`, and quarvel-json's exit status over them: a
// partition of a collection in one call, the lock released for all of it.
// `unreadable` lists (index, words) of the inputs that the walk could not read (see finder
// below): their lines are their error alone, as quarvel-json writes them.
using walk_errors = std::vector<std::pair<std::size_t, std::string>>;

std::pair<py::bytes, int> lines_of_paths(const std::vector<std::string>& open_paths,
                                         const std::vector<std::string>& names,
                                         unsigned options, const walk_errors& unreadable) {
  if (open_paths.size() != names.size()) {
    throw py::value_error("as many names as paths are needed");
  }
  for (const std::string& path : open_paths) {
    if (path.find('\0') != std::string::npos) {
      throw py::value_error("embedded null byte in path");
    }
  }
  for (const auto& [index, words] : unreadable) {
    if (index >= names.size()) throw py::index_error("an error for no name of the list");
  }
  std::string lines;
  int status = 0;
  {
    py::gil_scoped_release unlocked;
    // One read buffer and one report for the partition (lib/json_file_lines.h).
    quarvel::json_file_lines files;
    auto next_error = unreadable.begin();
    for (std::size_t index = 0; index < open_paths.size(); ++index) {
      if (next_error != unreadable.end() && next_error->first == index) {
        quarvel::append_error_line(lines, names[index], next_error->second);
        status = std::max(status, collection_status(quarvel::scan_status::not_opened));
        ++next_error;
        continue;
      }
      const quarvel::scan_result result =
          files.append(open_paths[index].c_str(), names[index], lines, options);
      status = std::max(status, collection_status(result.status));
    }
  }
  return {py::bytes(lines), status};
}

// quarvel-json's own walk, for quarvel-dask's client: the names of its PATHs and of a names
// list in its order (a directory's GIFs in byte order of names, each directory once, a
// directory in the list walked too), handed to `take` in partitions of `size`, each as
// take(names, errors): the names each ended by a NUL, in one bytes object, and the (index,
// words) of those that the walk could not read. The walk runs without the interpreter's lock,
// which is taken for each partition handed over; what `take` raises ends the walk and is
// raised again.
class partition_finder {
 public:
  partition_finder(bool recursive, std::size_t size, py::object take)
      : size_(size == 0 ? 1 : size),
        take_(std::move(take)),
        find_(recursive, [this] { return raised_ != nullptr || stopped_.load(); },
              [this](quarvel::input&& found) { add(std::move(found)); }) {}

  // Ends the walk where it stands, from another thread: nothing more is handed over.
  void stop() { stopped_.store(true); }

  void add_paths(const std::vector<std::string>& paths) {
    run([&] {
      for (const std::string& path : paths) find_.add_path(path);
    });
  }
  void add_names(const std::vector<std::string>& names) {
    run([&] {
      for (const std::string& name : names) find_.add_name(name);
    });
  }
  // Hands over the last partition, if it holds any name.
  void finish() {
    run([&] {
      if (count_ != 0) hand_over();
    });
  }

 private:
  template <typename Walk>
  void run(Walk walk) {
    {
      py::gil_scoped_release unlocked;
      walk();
    }
    if (raised_) std::rethrow_exception(std::exchange(raised_, nullptr));
  }

  void add(quarvel::input&& found) {
    if (!found.error.empty()) errors_.emplace_back(count_, std::move(found.error));
    names_ += found.path;
    names_ += '\0';
    if (++count_ == size_) hand_over();
  }

  void hand_over() {
    if (stopped_.load()) return;
    py::gil_scoped_acquire locked;
    try {
      take_(py::bytes(names_), py::cast(errors_));
    } catch (const std::exception&) {  // error_already_set among them; no thread's unwinding
      raised_ = std::current_exception();
    }
    names_.clear();
    errors_.clear();
    count_ = 0;
  }

  std::size_t size_;
  py::object take_;
  std::string names_;
  walk_errors errors_;
  std::size_t count_ = 0;
  std::exception_ptr raised_;
  std::atomic<bool> stopped_{false};
  quarvel::finder find_;
};

}  // namespace

PYBIND11_MODULE(_quarvel, module) {
  module.doc() =
      "The library's JSON lines, the scan run with the interpreter's lock released; "
      "see the package quarvel.";
  module.attr("json_colors") = static_cast<unsigned>(quarvel::json_colors);
  module.attr("json_summary") = static_cast<unsigned>(quarvel::json_summary);
  module.attr("json_verify") = static_cast<unsigned>(quarvel::json_verify);
  module.attr("not_opened") = static_cast<int>(quarvel::scan_status::not_opened);
  module.def("library_version", &quarvel::library_version,
             "The version of the library loaded, such as \"1.1.1\".");
  module.def("line_of_path", &line_of_path, py::arg("open_path"), py::arg("name"),
             py::arg("options"),
             "(line, status, errno) of the file opened by open_path, named name in the line.");
  module.def("line_of_buffer", &line_of_buffer, py::arg("data"), py::arg("name"),
             py::arg("options"), "(line, status, errno) of a bytes-like object's bytes.");
  module.def("line_of_file_object", &line_of_file_object, py::arg("file"), py::arg("name"),
             py::arg("options"),
             "(line, status, errno) of what a binary file object's readinto() or read() gives.");
  module.def("lines_of_paths", &lines_of_paths, py::arg("open_paths"), py::arg("names"),
             py::arg("options"), py::arg("unreadable") = walk_errors(),
             "(lines, status): the lines of many files, and quarvel-json's exit status over "
             "them (0, 1 or 6); the names at the indexes of `unreadable`, (index, words) in "
             "order, get a line of those words as their error.");
  py::class_<partition_finder>(module, "partition_finder",
                               "quarvel-json's walk, handing its names over in partitions.")
      .def(py::init<bool, std::size_t, py::object>(), py::arg("recursive"), py::arg("size"),
           py::arg("take"),
           "take(names, errors) gets each partition: its names, each ended by a NUL, and the "
           "(index, words) of those that the walk could not read.")
      .def("add_paths", &partition_finder::add_paths, py::arg("paths"),
           "Walks PATHs of the command line.")
      .def("add_names", &partition_finder::add_names, py::arg("names"),
           "Walks names of a names list.")
      .def("finish", &partition_finder::finish, "Hands over the last partition.")
      .def("stop", &partition_finder::stop,
           "Ends the walk, running on another thread, where it stands.");
}
