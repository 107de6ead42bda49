// _quarvel: the library's JSON lines for Python, the scan run with the interpreter's lock
// released. The package `quarvel` (python/quarvel/) is the face that users see; this module
// hands it each line as bytes, with the scan's status and errno value, and nothing more, so
// that the JSON written for a file is the library's, byte for byte. It also has quarvel-json's
// walk, for quarvel-dask, so that a collection's names are those quarvel-json finds and the
// client finds them without the lock, while Python connects to the cluster.
//
// The scans of one input return (line, status, error): `line` one JSON object and "\n";
// `status` the scan_status value (-1: the file could not be opened, its object then holds
// "error"); `error` the errno value of a failed open or read, else 0. A name with a NUL byte,
// which no file can have, is a file that cannot be opened, with EINVAL, as quarvel-json's walk
// gives it (collection/walk.h).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "collection/command.h"
#include "collection/walk.h"
#include "gate/limits.h"
#include "lib/json_file_lines.h"
#include "python/flat_rows.h"
#include "python/error_line.h"
#include "quarvel/fix.h"
#include "quarvel/gate.h"
#include "quarvel/json.h"
#include "quarvel/quarvel.h"
#include "scan/byte_source.h"

namespace py = pybind11;

namespace {

using line_result = std::tuple<py::bytes, int, int>;

line_result result_of(const std::string& line, const quarvel::scan_result& result) {
  return {py::bytes(line), static_cast<int>(result.status), result.error};
}

std::string text_of(const py::bytes& bytes) { return static_cast<std::string>(bytes); }

// The words of a name that no file can have, as the walk gives them.
std::string name_words(int error) { return std::generic_category().message(error); }

// The line of a name that no file can have, as the library writes an unopened file's.
quarvel::scan_result unnamable_line(std::string_view shown, int error, std::string& lines) {
  quarvel::append_error_line(lines, shown, name_words(error));
  quarvel::scan_result result;
  result.status = quarvel::scan_status::not_opened;
  result.error = error;
  return result;
}

// The limits of `texts`, each "NAME=VALUE" as quarvel-json's --limit takes it; ValueError with
// the words quarvel-json would say of one that is not.
quarvel::limits limits_of(const std::vector<std::string>& texts) {
  quarvel::limits set;
  std::string error;
  for (const std::string& text : texts) {
    if (!quarvel::parse_limit(text, set, error)) throw py::value_error(error);
  }
  return set;
}

// A check's result as quarvel-json's members say it: status, bytes, verdict (None when the file
// could not be read to its end), cost and playback (its frames counted, not listed).
py::dict dict_of(const quarvel::check_result& checked) {
  py::dict result;
  result["status"] = static_cast<int>(checked.scan.status);
  result["bytes"] = checked.scan.bytes;
  if (checked.judged) {
    py::list reasons;
    for (const quarvel::limit_reason& reason : checked.verdict.reasons) {
      py::dict one;
      one["limit"] = py::str(reason.limit.data(), reason.limit.size());
      if (reason.required.empty()) {
        one["max"] = reason.max;
        one["value"] = reason.value;
      } else {
        one["max"] = py::str(reason.required.data(), reason.required.size());
        one["value"] = false;
      }
      reasons.append(one);
    }
    py::dict verdict;
    verdict["accept"] = checked.verdict.accept;
    verdict["reasons"] = reasons;
    result["verdict"] = verdict;
  } else {
    result["verdict"] = py::none();
  }
  const quarvel::cost_info& cost = checked.cost;
  py::dict costs;
  costs["canvas_pixels"] = cost.canvas_pixels;
  costs["frames"] = cost.frames;
  costs["total_pixels"] = cost.total_pixels;
  costs["area_sum"] = cost.area_sum;
  costs["frame_pixels"] = cost.frame_pixels;
  costs["rgba_bytes"] = cost.rgba_bytes;
  costs["data_bytes"] = cost.data_bytes;
  costs["data_pixels"] = cost.data_pixels_given ? py::object(py::int_(cost.data_pixels)) : py::none();
  result["cost"] = costs;
  const quarvel::playback_info& played = checked.playback;
  py::dict playback;
  playback["opens"] = played.opens;
  py::dict canvas;
  canvas["width"] = played.canvas_width;
  canvas["height"] = played.canvas_height;
  playback["canvas"] = canvas;
  playback["frames"] = played.frames;
  playback["loop_count"] =
      played.loop_count_given ? py::object(py::int_(played.loop_count)) : py::none();
  playback["plays"] = played.plays != 0 ? py::object(py::int_(played.plays)) : py::none();
  playback["duration_ms"] = played.duration_ms;
  playback["all_plays_ms"] =
      played.all_plays_given ? py::object(py::int_(played.all_plays_ms)) : py::none();
  result["playback"] = playback;
  return result;
}

// (result, status, errno): the result None when the file could not be opened.
std::tuple<py::object, int, int> check_of_path(const py::bytes& open_path,
                                               const std::vector<std::string>& texts) {
  const quarvel::limits set = limits_of(texts);
  const std::string path = text_of(open_path);
  if (const int error = quarvel::name_error(path); error != 0) {
    return {py::none(), static_cast<int>(quarvel::scan_status::not_opened), error};
  }
  quarvel::check_result checked;
  {
    py::gil_scoped_release unlocked;
    checked = quarvel::check_file(path.c_str(), set);
  }
  if (checked.scan.status == quarvel::scan_status::not_opened) {
    return {py::none(), static_cast<int>(checked.scan.status), checked.scan.error};
  }
  return {dict_of(checked), static_cast<int>(checked.scan.status), checked.scan.error};
}

py::dict check_of_buffer(const py::buffer& data, const std::vector<std::string>& texts) {
  const quarvel::limits set = limits_of(texts);
  Py_buffer view;
  if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  quarvel::check_result checked;
  try {
    py::gil_scoped_release unlocked;
    checked = quarvel::check_memory(view.buf, static_cast<std::size_t>(view.len), set);
  } catch (...) {
    PyBuffer_Release(&view);
    throw;
  }
  PyBuffer_Release(&view);
  return dict_of(checked);
}

// quarvel-fix's plan of a path (bytes) or a bytes-like object, its output written to the open
// descriptor `descriptor` (-1: only the plan); the request's members by quarvel/fix.h's names.
// A dict of status, refusal, input_bytes, output_bytes, unchanged and changes.
bool to_descriptor(void* to, const void* bytes, std::size_t size) {
  const int descriptor = *static_cast<int*>(to);
  const auto* at = static_cast<const char*>(bytes);
  while (size != 0) {
    const ssize_t wrote = ::write(descriptor, at, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    at += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

py::dict fix_of(const py::object& source, bool is_path, int descriptor, const py::dict& asked) {
  quarvel::fix_request request;
  request.trailer = asked["trailer"].cast<bool>();
  request.drop_trailing = asked["drop_trailing"].cast<bool>();
  request.drop_stray = asked["drop_stray"].cast<bool>();
  request.cut_partial = asked["cut_partial"].cast<bool>();
  request.drop_broken = asked["drop_broken"].cast<bool>();
  request.screen = asked["screen"].cast<bool>();
  request.strip = asked["strip"].cast<unsigned>();
  request.loop = asked["loop"].cast<int>();
  for (const auto& [image, delay_cs] :
       asked["delays"].cast<std::vector<std::pair<std::uint64_t, std::uint16_t>>>()) {
    request.delays.push_back({image, delay_cs});
  }
  for (const auto& [first, last] :
       asked["frames"].cast<std::vector<std::pair<std::uint64_t, std::uint64_t>>>()) {
    request.frames.push_back({first, last});
  }
  const quarvel::fix_sink sink = descriptor >= 0 ? to_descriptor : nullptr;
  quarvel::fix_result fixed;
  if (is_path) {
    const std::string path = text_of(source.cast<py::bytes>());
    py::gil_scoped_release unlocked;
    fixed = quarvel::fix_file(path.c_str(), request, sink, &descriptor);
  } else {
    Py_buffer view;
    if (PyObject_GetBuffer(source.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    try {
      py::gil_scoped_release unlocked;
      fixed = quarvel::fix_memory(view.buf, static_cast<std::size_t>(view.len), request, sink,
                                  &descriptor);
    } catch (...) {
      PyBuffer_Release(&view);
      throw;
    }
    PyBuffer_Release(&view);
  }
  py::dict result;
  result["status"] = fixed.status;
  result["refusal"] = fixed.refusal;
  result["input_bytes"] = fixed.input_bytes;
  result["output_bytes"] = fixed.output_bytes;
  result["unchanged"] = fixed.unchanged;
  py::list changes;
  for (const quarvel::fix_change_info& change : fixed.changes) {
    py::dict one;
    one["change"] = py::str(change.change.data(), change.change.size());
    one["kind"] = py::str(change.kind.data(), change.kind.size());
    one["reason"] = py::str(change.reason.data(), change.reason.size());
    one["offset"] = change.offset;
    one["bytes"] = change.bytes;
    if (change.image != 0) one["image"] = change.image;
    if (change.change != "drop") one["value"] = change.value;
    if (change.kind == "screen") one["other"] = change.other;
    changes.append(one);
  }
  result["changes"] = changes;
  return result;
}

line_result line_of_path(const py::bytes& open_path, const py::bytes& name, unsigned options) {
  const std::string path = text_of(open_path);
  const std::string shown = text_of(name);
  std::string line;
  quarvel::scan_result result;
  if (const int error = quarvel::name_error(path); error != 0) {
    result = unnamable_line(shown, error, line);
  } else {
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
//
// A file object may keep what readinto() was given (a wrapper, a cache). So the scan's buffer
// is a bytearray, each view handed over is a view of it, released once the call is over, however
// it ended: a kept view then raises ValueError when used; a view made of it during the call (a
// slice, an array over it) holds the bytearray, which outlives the scan then, so nothing that
// Python reaches points into memory that has been freed.
struct file_reader {
  py::object readinto;
  py::object read;
  py::object buffer;  // the scan's, a bytearray, when readinto() is used; else none
  std::optional<py::error_already_set> raised;

  unsigned char* base() {
    return reinterpret_cast<unsigned char*>(PyByteArray_AS_STRING(buffer.ptr()));
  }

  std::size_t operator()(unsigned char* into, std::size_t capacity, int& error) {
    py::gil_scoped_acquire locked;
    try {
      return readinto ? read_into(into, capacity) : read_copy(into, capacity);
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

  std::size_t read_into(unsigned char* into, std::size_t capacity) {
    const auto start = static_cast<py::ssize_t>(into - base());
    const auto length = static_cast<py::ssize_t>(capacity);
    const released whole(py::reinterpret_steal<py::object>(PyMemoryView_FromObject(buffer.ptr())));
    const released view(whole.object[py::slice(start, start + length, 1)]);
    released::release(whole.object);  // the file object sees the slice alone
    const py::object got = readinto(view.object);
    if (got.is_none()) throw py::value_error("the file is in non-blocking mode");
    const auto count = got.cast<py::ssize_t>();
    if (count < 0 || count > length) {
      throw py::value_error("readinto() returned a count beyond the buffer");
    }
    return static_cast<std::size_t>(count);
  }

  std::size_t read_copy(unsigned char* into, std::size_t capacity) {
    const py::object got = read(capacity);
    if (got.is_none()) throw py::value_error("the file is in non-blocking mode");
    const py::buffer chunk = got.cast<py::buffer>();
    const py::buffer_info info = chunk.request();
    const auto size = static_cast<std::size_t>(info.size * info.itemsize);
    if (size > capacity) throw py::value_error("read() returned more bytes than asked for");
    std::memcpy(into, info.ptr, size);
    return size;
  }

  // A memoryview released when it goes out of scope, whatever is being raised. A view that
  // something still holds an export of (an array made over it) cannot be released; the
  // export then keeps the bytearray, and nothing is wrong.
  struct released {
    explicit released(py::object view) : object(std::move(view)) {
      if (!object) throw py::error_already_set();
    }
    released(const released&) = delete;
    released& operator=(const released&) = delete;
    ~released() { release(object); }

    static void release(const py::object& view) {
      if (!view) return;
      PyObject *type, *value, *trace;
      PyErr_Fetch(&type, &value, &trace);  // what is being raised, kept
      PyObject* done = PyObject_CallMethod(view.ptr(), "release", nullptr);
      if (done == nullptr) PyErr_Clear();
      Py_XDECREF(done);
      PyErr_Restore(type, value, trace);
    }

    py::object object;
  };
};

std::size_t read_file_object(void* from, unsigned char* into, std::size_t capacity, int& error) {
  return (*static_cast<file_reader*>(from))(into, capacity, error);
}

line_result line_of_file_object(const py::object& file, const py::bytes& name, unsigned options) {
  file_reader reader;
  if (py::hasattr(file, "readinto")) {
    reader.readinto = file.attr("readinto");
    reader.buffer = py::reinterpret_steal<py::object>(
        PyByteArray_FromStringAndSize(nullptr, static_cast<py::ssize_t>(quarvel::buffer_size)));
    if (!reader.buffer) throw py::error_already_set();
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
    result = quarvel::json_line_of_stream_into(read_file_object, &reader,
                                               reader.buffer ? reader.base() : nullptr, shown,
                                               line, options);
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

// What the walk could not read, among the names of a partition (see partition_finder below):
// its index there, the walk's words, and its name when that name holds a NUL and so cannot be
// among the NUL-ended names, where an empty name then stands in its place. From Python, the
// tuple (index, words) or (index, words, name).
struct walk_error {
  std::size_t index = 0;
  std::string words;
  std::optional<std::string> name;
};

walk_error walk_error_of(const py::handle& item) {
  const py::tuple fields = py::reinterpret_borrow<py::object>(item).cast<py::tuple>();
  if (fields.size() != 2 && fields.size() != 3) {
    throw py::value_error("an error of the walk is (index, words) or (index, words, name)");
  }
  walk_error error{fields[0].cast<std::size_t>(), fields[1].cast<std::string>(), {}};
  if (fields.size() == 3) error.name = fields[2].cast<std::string>();
  return error;
}

py::tuple tuple_of(const walk_error& error) {
  if (!error.name) return py::make_tuple(error.index, error.words);
  return py::make_tuple(error.index, error.words, py::bytes(*error.name));
}

// The lines of many files, one after another, each opened by its entry of `open_paths` and
// named by that of `names`, and quarvel-json's exit status over them, with one read buffer
// and one report for all (lib/json_file_lines.h), the lock released: a partition of a
// collection, or a share of scan_many's paths. Those of `unreadable` (in the order of their
// indexes) get a line of their words alone, as quarvel-json writes them; so does a path with
// a NUL byte, with the walk's words for it. Each line ends with `separator`.
int append_lines(const std::vector<std::string>& open_paths, const std::vector<std::string>& names,
                 unsigned options, const std::vector<walk_error>& unreadable, char separator,
                 std::string& lines) {
  int status = 0;
  quarvel::json_file_lines files;
  auto next_error = unreadable.begin();
  for (std::size_t index = 0; index < open_paths.size(); ++index) {
    quarvel::scan_result result;
    if (next_error != unreadable.end() && next_error->index == index) {
      quarvel::append_error_line(lines, next_error->name ? *next_error->name : names[index],
                                 next_error->words);
      result.status = quarvel::scan_status::not_opened;
      ++next_error;
    } else if (const int error = quarvel::name_error(open_paths[index]); error != 0) {
      result = unnamable_line(names[index], error, lines);
    } else {
      result = files.append(open_paths[index].c_str(), names[index], lines, options);
    }
    lines.back() = separator;  // each line ends with its "\n"
    status = std::max(status, collection_status(result.status));
  }
  return status;
}

std::pair<py::bytes, int> lines_of_paths(const std::vector<std::string>& open_paths,
                                         const std::vector<std::string>& names,
                                         unsigned options, const py::iterable& unreadable) {
  if (open_paths.size() != names.size()) {
    throw py::value_error("as many names as paths are needed");
  }
  std::vector<walk_error> errors;
  for (const py::handle item : unreadable) {
    errors.push_back(walk_error_of(item));
    if (errors.back().index >= names.size()) {
      throw py::index_error("an error for no name of the list");
    }
  }
  std::string lines;
  int status = 0;
  {
    py::gil_scoped_release unlocked;
    status = append_lines(open_paths, names, options, errors, '\n', lines);
  }
  return {py::bytes(lines), status};
}

// The objects of many files as one JSON array, for scan_many: one json.loads for a share of
// its paths rather than one a file (and its keys shared).
py::bytes array_of_paths(const std::vector<std::string>& paths, unsigned options) {
  std::string array = "[";
  {
    py::gil_scoped_release unlocked;
    append_lines(paths, paths, options, {}, ',', array);
    if (array.size() > 1) array.pop_back();
    array += ']';
  }
  return py::bytes(array);
}

// The flat rows of many files (python/flat_rows.h), the lock released, as columns that pandas
// takes without a Python object a value: (numbers, given, terminators, versions, read_errors,
// errors). `numbers` holds flat_numbers int64 values a row, in the machine's order, and `given`
// a byte for each, 0 for null; `terminators` a byte a row, 0 false, 1 true, 2 null; the last
// three a list each, of bytes (the version as the file holds it) or str, or None. The names at
// the indexes of `unreadable`, as for lines_of_paths, and those with a NUL byte get a row of
// their words as their error.
py::tuple rows_of_paths(const std::vector<std::string>& open_paths, bool verify, bool summary,
                        const py::iterable& unreadable) {
  std::vector<walk_error> errors;
  for (const py::handle item : unreadable) {
    errors.push_back(walk_error_of(item));
    if (errors.back().index >= open_paths.size()) {
      throw py::index_error("an error for no row of the list");
    }
  }
  std::vector<quarvel::flat_row> rows(open_paths.size());
  {
    py::gil_scoped_release unlocked;
    quarvel::flat_rows scanner;
    const quarvel::flat_options options{verify, summary};
    auto next_error = errors.begin();
    for (std::size_t index = 0; index < open_paths.size(); ++index) {
      if (next_error != errors.end() && next_error->index == index) {
        rows[index] = quarvel::flat_rows::of_error(next_error->words);
        ++next_error;
      } else if (const int error = quarvel::name_error(open_paths[index]); error != 0) {
        rows[index] = quarvel::flat_rows::of_error(name_words(error));
      } else {
        rows[index] = scanner.of_file(open_paths[index].c_str(), options);
      }
    }
  }
  constexpr std::size_t width = quarvel::flat_numbers;
  std::string numbers(rows.size() * width * sizeof(std::int64_t), '\0');
  std::string given(rows.size() * width, '\0');
  std::string terminators(rows.size(), '\0');
  py::list versions;
  py::list read_errors;
  py::list words;
  const auto text_or_none = [](const std::optional<std::string>& text) -> py::object {
    return text ? py::object(py::str(*text)) : py::object(py::none());
  };
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const quarvel::flat_row& row = rows[index];
    std::memcpy(numbers.data() + index * width * sizeof(std::int64_t), row.numbers,
                sizeof row.numbers);
    for (std::size_t column = 0; column < width; ++column) {
      given[index * width + column] = row.given[column] ? '\1' : '\0';
    }
    terminators[index] = !row.terminator ? '\2' : *row.terminator ? '\1' : '\0';
    versions.append(row.version ? py::object(py::bytes(*row.version)) : py::object(py::none()));
    read_errors.append(text_or_none(row.read_error));
    words.append(text_or_none(row.error));
  }
  return py::make_tuple(py::bytes(numbers), py::bytes(given), py::bytes(terminators), versions,
                        read_errors, words);
}

// quarvel-json's whole command in this process, for `python3 -m quarvel`: the program's lines,
// messages and status, on the process's own standard output and error.
int json_command(const std::vector<std::string>& arguments) {
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  py::gil_scoped_release unlocked;
  return quarvel::json_command(views, stdout, stderr);
}

// quarvel-json's own walk, for quarvel-dask's client: the names of its PATHs and of a names
// list in its order (a directory's GIFs in byte order of names, each directory once, a
// directory in the list walked too), handed to `take` in partitions of `size`, each as
// take(names, errors): the names each ended by a NUL, in one bytes object, and the walk_error
// tuples of those that the walk could not read. The walk runs without the interpreter's lock,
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
  // Walks the names of the list read from the file descriptor `descriptor` (left open), as
  // quarvel-json reads --files-from; 0, or the errno value of the read that failed.
  int add_list(int descriptor, bool null_separated) {
    int error = 0;
    run([&] {
      const int own = ::dup(descriptor);
      std::FILE* list = own < 0 ? nullptr : ::fdopen(own, "rb");
      if (list == nullptr) {
        error = errno != 0 ? errno : EBADF;
        if (own >= 0) ::close(own);
        return;
      }
      error = quarvel::add_names_from(find_, list, null_separated);
      std::fclose(list);
    });
    return error;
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
    if (!found.error.empty()) {
      walk_error error{count_, std::move(found.error), {}};
      if (found.path.find('\0') != std::string::npos) {
        error.name = std::move(found.path);
        found.path.clear();
      }
      errors_.push_back(std::move(error));
    }
    names_ += found.path;
    names_ += '\0';
    if (++count_ == size_) hand_over();
  }

  void hand_over() {
    if (stopped_.load()) return;
    py::gil_scoped_acquire locked;
    try {
      py::list errors;
      for (const walk_error& error : errors_) errors.append(tuple_of(error));
      take_(py::bytes(names_), errors);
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
  std::vector<walk_error> errors_;
  std::size_t count_ = 0;
  std::exception_ptr raised_;
  std::atomic<bool> stopped_{false};
  quarvel::finder find_;
};

// quarvel-json's names reader (collection/walk.h), for quarvel-dask's client: a names list's
// names as quarvel-json reads them, out of the pieces of the list as they come. Each read gives
// (names, errors): the names that the piece ended, each as it was given, and the (index, words)
// of those among them that no file can have, which the walk gives those words as their error.
class names_list {
 public:
  explicit names_list(bool null_separated) : reader_(null_separated) {}

  py::tuple read(const py::bytes& piece) {
    found taken;
    const std::string_view bytes = piece;
    reader_.read(bytes, taken);
    return taken.lists();
  }
  py::tuple end() {
    found taken;
    reader_.end(taken);
    return taken.lists();
  }

  // The whole list at once.
  static py::tuple all(const py::bytes& data, bool null_separated) {
    names_list list(null_separated);
    found taken;
    const std::string_view bytes = data;
    list.reader_.read(bytes, taken);
    list.reader_.end(taken);
    return taken.lists();
  }

 private:
  struct found {
    py::list names;
    py::list errors;

    void operator()(std::string&& name) {
      if (const int error = quarvel::name_error(name); error != 0) {
        errors.append(py::make_tuple(names.size(), name_words(error)));
      }
      names.append(py::bytes(name));
    }
    py::tuple lists() const { return py::make_tuple(names, errors); }
  };

  quarvel::names_reader reader_;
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
             py::arg("options"), py::arg("unreadable") = py::list(),
             "(lines, status): the lines of many files, and quarvel-json's exit status over "
             "them (0, 1 or 6); the names at the indexes of `unreadable`, (index, words) or "
             "(index, words, name) in the order of the indexes, get a line of those words as "
             "their error (under `name` when it is given).");
  module.def("rows_of_paths", &rows_of_paths, py::arg("open_paths"), py::arg("verify"),
             py::arg("summary"), py::arg("unreadable") = py::list(),
             "The flat rows of many files as columns: (numbers, given, terminators, versions, "
             "read_errors, errors), each number an int64 in the machine's order.");
  py::list number_names;
  for (const std::string_view name : quarvel::flat_number_names) {
    number_names.append(py::str(name.data(), name.size()));
  }
  module.attr("flat_number_names") = number_names;
  module.def("check_of_path", &check_of_path, py::arg("open_path"), py::arg("limits"),
             "(result, status, errno) of the file held to `limits`, each \"NAME=VALUE\"; the "
             "result is None when the file could not be opened.");
  module.def("check_of_buffer", &check_of_buffer, py::arg("data"), py::arg("limits"),
             "The result of a bytes-like object's bytes held to `limits`.");
  module.def("fix_of", &fix_of, py::arg("source"), py::arg("is_path"), py::arg("descriptor"),
             py::arg("request"),
             "quarvel-fix's plan of a path (bytes) or a bytes-like object as a dict, its output "
             "written to `descriptor` unless it is -1.");
  module.def("json_command", &json_command, py::arg("arguments"),
             "Runs quarvel-json with `arguments` (bytes, without the program's name) on this "
             "process's standard output and error, and returns its exit status; SIGINT and "
             "SIGTERM then end the process as they end quarvel-json.");
  module.def("array_of_paths", &array_of_paths, py::arg("paths"), py::arg("options"),
             "The objects of the files at `paths` as one JSON array, in bytes.");
  py::class_<partition_finder>(module, "partition_finder",
                               "quarvel-json's walk, handing its names over in partitions.")
      .def(py::init<bool, std::size_t, py::object>(), py::arg("recursive"), py::arg("size"),
           py::arg("take"),
           "take(names, errors) gets each partition: its names, each ended by a NUL, and the "
           "(index, words) of those that the walk could not read; (index, words, name) for a "
           "name with a NUL byte, whose place among the names an empty name holds.")
      .def("add_paths", &partition_finder::add_paths, py::arg("paths"),
           "Walks PATHs of the command line.")
      .def("add_names", &partition_finder::add_names, py::arg("names"),
           "Walks names of a names list.")
      .def("add_list", &partition_finder::add_list, py::arg("descriptor"),
           py::arg("null_separated"),
           "Walks the names of a names list read from a file descriptor, which stays open, "
           "as quarvel-json reads --files-from; returns 0, or the errno value of the read "
           "that failed (the names before it walked).")
      .def("finish", &partition_finder::finish, "Hands over the last partition.")
      .def("stop", &partition_finder::stop,
           "Ends the walk, running on another thread, where it stands.");
  py::class_<names_list>(module, "names_reader",
                         "quarvel-json's reader of a names list (--files-from), fed the list's "
                         "pieces as they are read.")
      .def(py::init<bool>(), py::arg("null_separated"),
           "Names one a line, or each ended by a NUL when null_separated.")
      .def("read", &names_list::read, py::arg("piece"),
           "(names, errors) of the names that `piece` ends: each name as it was given (an "
           "empty name passed over, a line's \"\\r\" kept), and the (index, words) of those "
           "among them that no file can have (a NUL byte), which the walk gives those words "
           "as their error; the name the piece leaves unended waits for the next.")
      .def("end", &names_list::end,
           "(names, errors) of the list's end: its last name, when no separator ended it.");
  module.def("read_names", &names_list::all, py::arg("data"), py::arg("null_separated") = false,
             "(names, errors) of a whole names list, as names_reader gives them.");
}
