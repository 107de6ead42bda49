// The flat row of a file, for dataframes and CSV (the columns of python/quarvel/_flat.py): what
// quarvel-json's object for the file says in each column, counted from the scan's facts as
// they come rather than read back out of the object, which cost a partition of small files
// several times its scans. The values are the object's, quirks and all, so that a frame is the
// same whichever way it was made; python/tests/test_rows.py holds them to the objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel {

// The whole-number columns of a row, in the order of _flat.COLUMNS.
enum flat_number : std::size_t {
  flat_status,
  flat_bytes,
  flat_width,
  flat_height,
  flat_frames,
  flat_images,
  flat_extensions,
  flat_warnings,
  flat_findings,
  flat_duration_cs,
  flat_loop_count,
  flat_lzw_faults,
  flat_numbers,  // their count
};

// Their columns' names, in that order.
inline constexpr std::string_view flat_number_names[flat_numbers] = {
    "status",   "bytes",    "width",       "height",     "frames",     "images",
    "extensions", "warnings", "findings", "duration_cs", "loop_count", "lzw_faults"};

struct flat_row {
  std::int64_t numbers[flat_numbers] = {};
  bool given[flat_numbers] = {};  // false: null
  std::optional<bool> terminator;
  std::optional<std::string> version;  // its bytes, as the file holds them
  std::optional<std::string> read_error;
  std::optional<std::string> error;  // the file could not be opened: the system's words

  void set(flat_number column, std::int64_t value) {
    numbers[column] = value;
    given[column] = true;
  }
};

// How the objects the rows stand for were written.
struct flat_options {
  bool verify = false;   // quarvel-json --verify
  bool summary = false;  // --summary, whose counts of LZW faults differ (see lzw_faults)
};

// Scans files one after another with one read buffer for all of them.
class flat_rows {
 public:
  flat_rows();
  flat_rows(const flat_rows&) = delete;
  flat_rows& operator=(const flat_rows&) = delete;
  ~flat_rows();

  // The row of the file opened by `path`.
  flat_row of_file(const char* path, const flat_options& options);

  // The row of a file that could not be opened or walked, with these words.
  static flat_row of_error(std::string_view words);

 private:
  std::unique_ptr<unsigned char[]> buffer_;
};

}  // namespace quarvel
