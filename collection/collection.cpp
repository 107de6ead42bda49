#include "collection/collection.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "json/json_writer.h"
#include "scan/byte_source.h"
#include "scan/meaning.h"
#include "scan/scan.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sched.h>
#endif

namespace quarvel {

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// A line longer than this goes straight to the output once its turn comes, rather than wait in
// memory (see collection.h).
constexpr std::size_t spill_limit = 1 << 20;
// The bytes of finished lines that may wait for their turn in each job's room, and the inputs
// that may wait for a job, of which a job takes at most `run_limit` at once. The room is what
// lets the other jobs go on while one scans a slow file or its thread is not running: with a
// single room of 128 KiB for all, 7 jobs over bench/run's collection stalled behind each other
// and took 2 to 3 times as long as its floor; with 256 KiB a job, 0.93 times (1.01 with 128).
constexpr std::size_t lane_capacity = 256 << 10;
constexpr std::size_t queue_limit = 256;
constexpr std::size_t run_limit = 16;

struct input {
  std::uint64_t index = 0;
  std::string path;
  bool standard_input = false;
  std::string error;  // the walk could not read it: the line is its error alone
};

bool is_gif_name(const std::string& name) {
  if (name.size() < 4) return false;
  std::string suffix = name.substr(name.size() - 4);
  for (char& c : suffix) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');  // ASCII only, no locale
  }
  return suffix == ".gif";
}

unsigned processors() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

// Jobs that the open-file limit leaves room for: each may hold its input and the three
// temporary files of a large object, and the walk holds a directory open for each level.
unsigned jobs_within_file_limit(unsigned jobs) {
#ifndef _WIN32
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const auto files = static_cast<std::uint64_t>(limit.rlim_cur);
    const std::uint64_t room = files > 48 ? (files - 32) / 4 : 1;
    jobs = static_cast<unsigned>(std::min<std::uint64_t>(jobs, std::max<std::uint64_t>(room, 1)));
  }
#endif
  return jobs;
}

// The jobs that can have work: when every input is named on the command line and none is a
// directory, no more than there are names. A single file is then scanned in this thread, with
// no thread started: for one large file a job of its own cost about a tenth more time (the
// threads, and the heap a new thread's first allocation makes).
unsigned jobs_for_inputs(const collection_options& options) {
  if (options.files_from) return std::numeric_limits<unsigned>::max();
  std::uint64_t files = 0;
  for (const std::string& path : options.paths) {
    std::error_code error;
    if (path != "-" && fs::is_directory(fs::status(path, error))) {
      return std::numeric_limits<unsigned>::max();
    }
    ++files;
  }
  return static_cast<unsigned>(std::clamp<std::uint64_t>(files, 1, 1024));
}

// The finished lines of one job that wait for their turn. A job takes its inputs in input
// order, so its lines leave in the order they came: a ring of bytes that the job fills at its
// end and the writer empties from its start, with a ring of places saying where each line is.
// Its room is made and touched once, when the job is made, so the memory of a run is the same
// whether or not a slow file ever held the others up.
class waiting_lane {
 public:
  struct place {
    std::uint64_t index = 0;
    std::size_t start = 0;
    std::size_t size = 0;
  };

  explicit waiting_lane(std::size_t capacity)
      : bytes_(new char[capacity]), capacity_(capacity), lines_(capacity / 256) {
    std::memset(bytes_.get(), 0, capacity_);
  }

  std::size_t capacity() const { return capacity_; }
  bool fits(std::size_t size) const { return count_ < lines_.size() && size <= capacity_ - used_; }

  // Copies in a line that fits.
  void push(std::uint64_t index, const std::string& text) {
    const std::size_t start = (start_ + used_) % capacity_;
    const std::size_t first = std::min(text.size(), capacity_ - start);
    std::memcpy(bytes_.get() + start, text.data(), first);
    std::memcpy(bytes_.get(), text.data() + first, text.size() - first);
    lines_[(first_ + count_) % lines_.size()] = {index, start, text.size()};
    ++count_;
    used_ += text.size();
  }

  // The oldest line, if it is the one of `index`.
  const place* oldest(std::uint64_t index) const {
    const place& oldest = lines_[first_];
    return count_ != 0 && oldest.index == index ? &oldest : nullptr;
  }

  // The pieces of `line`'s bytes: two when it runs past the end of the ring.
  template <typename Add>
  void pieces(const place& line, Add&& add) const {
    const std::size_t first = std::min(line.size, capacity_ - line.start);
    add(bytes_.get() + line.start, first);
    if (first != line.size) add(bytes_.get(), line.size - first);
  }

  // Frees the oldest line.
  void pop() {
    used_ -= lines_[first_].size;
    start_ = (start_ + lines_[first_].size) % capacity_;
    first_ = (first_ + 1) % lines_.size();
    --count_;
    if (count_ == 0) start_ = 0;  // an empty ring starts over, so that lines seldom wrap
  }

  bool job_waits = false;  // its job waits for room
  std::condition_variable room;

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_;
  std::size_t start_ = 0;  // of the oldest line
  std::size_t used_ = 0;
  std::vector<place> lines_;
  std::size_t first_ = 0;  // the place of the oldest line
  std::size_t count_ = 0;
};

// The finished lines, put out in input order.
class ordered_output {
 public:
  explicit ordered_output(std::FILE* file) : file_(file) {}

  // A waiting room for each of `jobs` jobs, made before any of them starts. With none, lines
  // must come in order (a single job).
  void make_lanes(unsigned jobs, std::size_t capacity) {
    for (unsigned n = 0; n < jobs; ++n) lanes_.push_back(std::make_unique<waiting_lane>(capacity));
  }

  // Hands over the line of input `index`, made by job `job`; it goes out once all before it
  // have: at once, from `line` itself, when it is next; otherwise a copy of it waits in the
  // job's room. Waits while that room is full, or for its turn when the line is larger than
  // the room, unless this is the next line to go. `line` is the caller's again after.
  void finish(unsigned job, std::uint64_t index, const std::string& line) {
    std::unique_lock lock(mutex_);
    const auto turn = [&] { return (index == next_ && !writing_) || failed_; };
    waiting_lane* lane = lanes_.empty() ? nullptr : lanes_[job].get();
    if (!turn()) {
      if (lane != nullptr && line.size() <= lane->capacity()) {
        if (!lane->fits(line.size())) {
          lane->job_waits = true;
          lane->room.wait(lock, [&] { return lane->fits(line.size()) || turn(); });
          lane->job_waits = false;
        }
      } else {
        wait_for_turn(lock, index);
      }
    }
    if (failed_) return;
    if (turn()) {
      writing_ = true;
      lock.unlock();
      write(line.data(), line.size());
      lock.lock();
      ++next_;
      ++written_;
      writing_ = false;
    } else {
      lane->push(index, line);
    }
    write_waiting(lock);
  }

  // Waits until the line of `index` is next and takes the output, for a line too long to wait
  // in memory: the rest of it goes straight to the file. `release` gives the output back.
  void take(std::uint64_t index) {
    std::unique_lock lock(mutex_);
    wait_for_turn(lock, index);
    writing_ = true;
  }

  // Takes the output at once when the line of `index` is next and no one writes; false
  // otherwise.
  bool try_take(std::uint64_t index) {
    std::lock_guard lock(mutex_);
    if (index != next_ || writing_ || failed_) return false;
    writing_ = true;
    return true;
  }

  void release() {
    std::unique_lock lock(mutex_);
    writing_ = false;
    ++next_;
    ++written_;
    write_waiting(lock);
  }

  // The output failed: with the errno value of the failure (EPIPE: nobody reads it any more).
  void fail(int error) {
    std::lock_guard lock(mutex_);
    if (!failed_) error_ = error;
    failed_ = true;
    turn_.notify_all();
    for (const std::unique_ptr<waiting_lane>& lane : lanes_) lane->room.notify_all();
  }

  bool failed() const { return failed_; }
  int error() const { return error_; }
  std::uint64_t written() const { return written_; }
  std::FILE* file() const { return file_; }

 private:
  struct piece {
    const char* data;
    std::size_t size;
  };

  void wait_for_turn(std::unique_lock<std::mutex>& lock, std::uint64_t index) {
    ++turn_waiters_;
    turn_.wait(lock, [&] { return (index == next_ && !writing_) || failed_; });
    --turn_waiters_;
  }

  // Writes a line whose turn it is, outside the lock.
  void write(const char* data, std::size_t size) {
    const bool wrote = failed_ || std::fwrite(data, 1, size, file_) == size;
    if (!wrote) fail(errno);
  }

  // Writes pieces in one call where the system has one, outside the lock.
  void write(piece* pieces, std::size_t count) {
    if (failed_) return;
#ifdef _WIN32
    for (std::size_t n = 0; n < count; ++n) write(pieces[n].data, pieces[n].size);
#else
    std::array<iovec, max_pieces> vector;
    for (std::size_t n = 0; n < count; ++n)
      vector[n] = {const_cast<char*>(pieces[n].data), pieces[n].size};
    iovec* next = vector.data();
    iovec* const end = next + count;
    while (next != end) {
      const ssize_t wrote = ::writev(fileno(file_), next, static_cast<int>(end - next));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      // A pipe may take part of it: on from where it stopped.
      for (auto left = static_cast<std::size_t>(wrote); left != 0;) {
        const std::size_t part = std::min(left, next->iov_len);
        next->iov_base = static_cast<char*>(next->iov_base) + part;
        next->iov_len -= part;
        left -= part;
        if (next->iov_len == 0) ++next;
      }
      while (next != end && next->iov_len == 0) ++next;
    }
#endif
  }

  // Writes the waiting lines that are next, as many at a time as one call takes, unless
  // someone else writes.
  void write_waiting(std::unique_lock<std::mutex>& lock) {
    if (!writing_ && !lanes_.empty()) {
      writing_ = true;
      for (;;) {
        std::array<piece, max_pieces> pieces;
        std::array<waiting_lane*, max_pieces / 2> from;
        std::size_t count = 0;
        std::size_t lines = 0;
        for (; lines < from.size(); ++lines) {
          // From the room that held the line before: a job takes a run of inputs at once, so
          // that room most often holds the next too, and the search under the lock is short
          // however many jobs there are.
          const waiting_lane::place* line = nullptr;
          for (std::size_t tried = 0; tried < lanes_.size() && line == nullptr; ++tried) {
            line = lanes_[last_lane_]->oldest(next_ + lines);
            if (line == nullptr) last_lane_ = (last_lane_ + 1) % lanes_.size();
          }
          if (line == nullptr) break;
          from[lines] = lanes_[last_lane_].get();
          from[lines]->pieces(*line, [&](const char* data, std::size_t size) {
            pieces[count++] = {data, size};
          });
        }
        if (lines == 0) break;
        lock.unlock();
        write(pieces.data(), count);
        lock.lock();
        for (std::size_t n = 0; n < lines; ++n) {
          from[n]->pop();
          if (from[n]->job_waits) from[n]->room.notify_one();
        }
        next_ += lines;
        written_ += lines;
      }
      writing_ = false;
    }
    // Those who wait for their turn are few (a line longer than its room or than the spill
    // limit): wake them only when there are some, or every line would cost a system call.
    if (turn_waiters_ != 0) turn_.notify_all();
  }

  static constexpr std::size_t max_pieces = 64;

  std::FILE* file_;
  std::mutex mutex_;
  std::condition_variable turn_;
  std::vector<std::unique_ptr<waiting_lane>> lanes_;
  std::size_t last_lane_ = 0;  // the room the last line written from waited in
  unsigned turn_waiters_ = 0;
  std::uint64_t next_ = 0;
  bool writing_ = false;
  std::atomic<bool> failed_ = false;
  int error_ = 0;
  std::atomic<std::uint64_t> written_ = 0;
};

// The inputs found and not yet taken by a job. Each side wakes one waiter of the other, and
// only when there is one: with one condition for both and every waiter woken at each push and
// pop, 13 jobs made 430,000 futex calls for 20,000 files. A job takes a share of what is
// queued at once, and the walk, when it found the queue full, waits until it is half empty:
// with a lock and a wake for each file, 7 jobs spent a fifth of their time waking each other.
class input_queue {
 public:
  void push(input&& item) {
    std::unique_lock lock(mutex_);
    if (items_.size() >= queue_limit) {
      finder_waits_ = true;
      not_full_.wait(lock, [&] { return items_.size() <= queue_limit / 2; });
      finder_waits_ = false;
    }
    items_.push_back(std::move(item));
    if (jobs_waiting_ != 0) not_empty_.notify_one();
  }

  // The next inputs, in input order, in place of those in `items`; false when no more come.
  // `jobs` share what is queued.
  bool pop(std::vector<input>& items, unsigned jobs) {
    items.clear();
    std::unique_lock lock(mutex_);
    ++jobs_waiting_;
    not_empty_.wait(lock, [&] { return !items_.empty() || closed_; });
    --jobs_waiting_;
    if (items_.empty()) return false;
    const std::size_t share = std::clamp<std::size_t>(items_.size() / jobs, 1, run_limit);
    for (std::size_t n = 0; n < share; ++n) {
      items.push_back(std::move(items_.front()));
      items_.pop_front();
    }
    if (finder_waits_ && items_.size() <= queue_limit / 2) not_full_.notify_one();
    return true;
  }

  // No more inputs will come.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    not_empty_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<input> items_;
  unsigned jobs_waiting_ = 0;
  bool finder_waits_ = false;
  bool closed_ = false;
};

struct run_state {
  const collection_options& options;
  ordered_output output;
  input_queue queue;
  unsigned jobs = 1;
  std::atomic<std::uint64_t> found = 0;
  std::atomic<std::uint64_t> bytes = 0;
  std::atomic<int> worst = collection_ok;
};

void raise_status(run_state& run, int status) {
  int worst = run.worst.load();
  while (status > worst && !run.worst.compare_exchange_weak(worst, status)) {
  }
}

// A name's type as far as the walk needs it: regular, directory, or unknown for anything else,
// whose status then tells. From the type that the directory itself gives, with no system call a
// name: only a link, or a name whose type the file system does not give, costs a stat. With a
// stat a name, the walk alone took longer than 13 jobs took to scan what it found. The entry's
// is_regular_file and is_directory answer from that type; its symlink_status makes an lstat.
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

// The walk: each input found, in order, goes to the queue.
class finder {
 public:
  // Each input found goes to `take`: the queue, or a job in this thread.
  finder(run_state& run, std::function<void(input&&)> take) : run_(run), take_(std::move(take)) {}

  void add_path(const std::string& path) {
    if (run_.output.failed()) return;
    if (path == "-") return queue({path, true, ""});
    std::error_code error;
    if (fs::is_directory(fs::status(path, error))) return walk(path);
    queue({path, false, ""});  // whatever it is, named it is read; the open tells what fails
  }

 private:
  struct found_input {
    std::string path;
    bool standard_input;
    std::string error;
  };

  void queue(found_input&& found) {
    input item;
    item.index = next_index_++;
    item.path = std::move(found.path);
    item.standard_input = found.standard_input;
    item.error = std::move(found.error);
    ++run_.found;
    take_(std::move(item));
  }

  void walk(const std::string& directory) {
    std::error_code error;
    // Each directory once, however many links lead to it: a link to an ancestor would loop.
    const fs::path canonical = fs::canonical(directory, error);
    if (!error && !visited_.insert(canonical.string()).second) return;
    std::vector<std::pair<std::string, fs::file_type>> names;
    for (fs::directory_iterator entries(directory, error), end; !error && entries != end;
         entries.increment(error)) {
      std::error_code type_error;
      const fs::file_type type = entry_type(*entries, type_error);
      names.emplace_back(entries->path().filename().string(),
                         type_error ? fs::file_type::unknown : type);
    }
    if (error) {
      queue({directory, false, error.message()});
      return;
    }
    // Byte order: char_traits<char> compares unsigned.
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::string prefix = directory.ends_with('/') ? directory : directory + '/';
    for (const auto& [name, type] : names) {
      if (run_.output.failed()) return;
      std::string path = prefix + name;
      std::error_code status_error;
      const fs::file_status status =
          type == fs::file_type::regular || type == fs::file_type::directory
              ? fs::file_status(type)
              : fs::status(path, status_error);
      if (fs::is_directory(status)) {
        if (run_.options.recursive) walk(path);
      } else if (is_gif_name(name) &&
                 (fs::is_regular_file(status) || status.type() == fs::file_type::not_found)) {
        // A FIFO, a device or a socket is passed over, for it may never end; a link that leads
        // nowhere is kept, and gets its error.
        queue({std::move(path), false, ""});
      }
    }
  }

  run_state& run_;
  std::function<void(input&&)> take_;
  std::uint64_t next_index_ = 0;
  std::set<std::string> visited_;
};

// Reads the names of --files-from: one a line, or each ended by a NUL. An empty name is passed
// over; a line's "\r" is kept, for a name may end with one.
void add_names_from(finder& find, std::FILE* names, bool null_separated) {
  const int separator = null_separated ? 0 : '\n';
  std::string name;
  for (int c = std::getc(names);; c = std::getc(names)) {
    if (c == EOF || c == separator) {
      if (!name.empty()) find.add_path(name);
      name.clear();
      if (c == EOF) return;
      continue;
    }
    name.push_back(static_cast<char>(c));
  }
}

// The spill of a long line (see collection.h): forwards every fact, and once the line has
// passed `spill_limit`, waits for its turn and sends the rest of it straight to the output.
// A line that is already next when its report first hands text over (64 KiB) goes straight
// out from then on, so that it is not kept in memory for nothing.
template <typename Listener>
struct spilling_listener : forwarding_listener<Listener> {
  spilling_listener(Listener& to, output_buffer& report_out, std::string& line,
                    ordered_output& lanes, std::uint64_t place)
      : forwarding_listener<Listener>{to},
        out(report_out),
        text(line),
        output(lanes),
        index(place) {}

  using forwarding_listener<Listener>::inner;
  output_buffer& out;
  std::string& text;
  ordered_output& output;
  std::uint64_t index;
  bool direct = false;
  std::size_t tried_at = 0;  // the length of `text` when the output was last tried

  void check() {
    // The text grows a report's buffer at a time: the output is tried once for each.
    if (direct || text.size() == tried_at) return;
    tried_at = text.size();
    if (text.size() < spill_limit) {
      if (!output.try_take(index)) return;
    } else {
      output.take(index);
    }
    go_direct();
  }

  // The arrays kept aside come out at the end, all at once, with no fact between their records:
  // a line that they would take past the spill limit waits for its turn first. Without this a
  // file of 500,000 extensions kept its 22 MB line in memory.
  void end(const scan_end& f) {
    if (!direct &&
        text.size() + 40 * inner.kept_bytes() + inner.kept_json_bytes() >= spill_limit) {
      output.take(index);
      go_direct();
    }
    inner.end(f);
  }

  void go_direct() {
    direct = true;
    // Not attach_file: standard output's buffering was set once, before any output.
    out.text = nullptr;
    out.file = output.file();
    if (output.failed() || std::fwrite(text.data(), 1, text.size(), output.file()) != text.size()) {
      if (!output.failed()) output.fail(errno);
      out.failed = true;
    }
    text.clear();
  }

  // The facts after which the text may have grown by a report's buffer; the rest pass on alone.
  void header(const header_facts& f) { inner.header(f), check(); }
  void color_table(const color_table_facts& f) { inner.color_table(f), check(); }
  void image(const image_facts& f) { inner.image(f), check(); }
  void image_data(const image_data_facts& f) { inner.image_data(f), check(); }
  void extension_data(const extension_data_facts& f) { inner.extension_data(f), check(); }
  void warning(const warning_facts& f) { inner.warning(f), check(); }
};

int status_of_file(exit_status status) {
  switch (status) {
    case exit_ok:
      return collection_ok;
    case exit_not_gif:
    case exit_eof_in_sub_block:
    case exit_eof_before_length:
      return collection_some_not_ok;
    case exit_report_not_written:
      return collection_not_written;
    default:
      return collection_some_unreadable;
  }
}

// Page-aligned, as the console program's, so that each refill is one read straight into whole
// pages: from malloc, 16 bytes past a page, the 1 GiB of bench/run's `big` took 224 ms
// instead of 129 ms.
struct alignas(4096) read_buffer {
  unsigned char bytes[buffer_size];
};

class job {
 public:
  // The buffers are written through once here, so that their pages are the job's from the
  // start: otherwise each page would join the resident memory when the first file that long
  // came, and the peak would grow with the number of files that a run meets.
  job(run_state& run, unsigned number)
      : run_(run),
        number_(number),
        buffer_(new read_buffer),
        out_(std::make_unique<output_buffer>()) {
    std::memset(buffer_->bytes, 0, sizeof buffer_->bytes);
    out_->buffer.fill(0);
    // Room for a line of two report buffers, the most that most lines need: a longer one
    // that is next goes straight out.
    text_.resize(2 * out_->buffer.size());
    text_.clear();
    items_.reserve(run_limit);
  }

  void operator()() {
    while (run_.queue.pop(items_, run_.jobs)) {
      for (const input& item : items_) {
        if (!run_.output.failed()) scan(item);  // else emptied, so that the walk can end
      }
    }
  }

  void scan(const input& item) {
    text_.clear();
    out_->used = 0;
    out_->failed = false;
    attach_text(*out_, text_);
    if (!item.error.empty()) {
      write_json_error_line(item.path, item.error, *out_);
      raise_status(run_, collection_some_unreadable);
      return hand_over(item, false);
    }
    std::FILE* file = item.standard_input ? stdin : std::fopen(item.path.c_str(), "rb");
    if (file == nullptr) {
      write_json_error_line(item.path, errno, *out_);
      raise_status(run_, collection_some_unreadable);
      return hand_over(item, false);
    }
#ifdef _WIN32
    if (item.standard_input) _setmode(_fileno(stdin), _O_BINARY);
#endif
    byte_source in = file_source(file, buffer_->bytes, read_size);
    json_listener listener(*out_, item.path, run_.options.json);
    spilling_listener<json_listener> spilling{listener, *out_, text_, run_.output, item.index};
    meaning_decoder<spilling_listener<json_listener>> decoder(spilling,
                                                              run_.options.json.text_limit);
    run_scan(in, decoder);
    put(*out_, "\n");
    if (!item.standard_input) std::fclose(file);
    run_.bytes += offset(in);
    raise_status(run_,
                 listener.complete() ? status_of_file(listener.status()) : collection_not_written);
    hand_over(item, spilling.direct);
  }

 private:
  void hand_over(const input& item, bool direct) {
    if (direct) {
      if (!flush(*out_)) run_.output.fail(errno);
      run_.output.release();
      return;
    }
    drain(*out_);
    run_.output.finish(number_, item.index, text_);  // its room is kept for the next line
  }

  run_state& run_;
  unsigned number_;
  std::vector<input> items_;
  std::unique_ptr<read_buffer> buffer_;
  std::unique_ptr<output_buffer> out_;
  std::string text_;
};

// The progress line on standard error: files done of those found so far, bytes read, rate.
class progress_line {
 public:
  progress_line(run_state& run, std::FILE* errors, bool shown_at_once)
      : run_(run), errors_(errors), shown_at_once_(shown_at_once), thread_([this] { loop(); }) {}

  ~progress_line() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (shown_) std::fputs("\r\033[K", errors_);
  }

 private:
  void loop() {
    const auto start = clock_type::now();
    std::unique_lock lock(mutex_);
    while (!changed_.wait_for(lock, std::chrono::milliseconds(200), [&] { return done_; })) {
      const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
      // Only a run that lasts more than a moment is worth a line.
      if (!shown_at_once_ && seconds < 1.0) continue;
      shown_ = true;
      const double megabytes = static_cast<double>(run_.bytes.load()) / 1e6;
      std::fprintf(errors_, "\rquarvel-json: %llu of %llu files, %.1f MB, %.1f MB/s\033[K",
                   static_cast<unsigned long long>(run_.output.written()),
                   static_cast<unsigned long long>(run_.found.load()), megabytes,
                   megabytes / std::max(seconds, 0.001));
      std::fflush(errors_);
    }
  }

  run_state& run_;
  std::FILE* errors_;
  bool shown_at_once_;
  bool shown_ = false;
  bool done_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

bool progress_wanted(progress_mode mode, std::FILE* errors) {
  if (mode != progress_mode::automatic) return mode == progress_mode::always;
#ifdef _WIN32
  return _isatty(_fileno(errors)) != 0;
#else
  return isatty(fileno(errors)) != 0;
#endif
}

}  // namespace

int run_collection(const collection_options& options, std::FILE* out, std::FILE* errors) {
  // Every line, or run of lines, is written whole by one call: a buffer of stdio's would only
  // copy it again.
  std::setvbuf(out, nullptr, _IONBF, 0);
  run_state run{options, ordered_output(out), {}, {}, {}, {}, {}};
  unsigned jobs = jobs_within_file_limit(options.jobs != 0 ? options.jobs : processors());
  jobs = std::min(jobs, jobs_for_inputs(options));
#ifdef __EMSCRIPTEN__
  jobs = 1;  // built without threads: one job, in this thread, whatever -j says
#endif
  {
    std::optional<progress_line> progress;
    if (progress_wanted(options.progress, errors)) {
      try {
        progress.emplace(run, errors, options.progress == progress_mode::always);
      } catch (const std::system_error&) {
        // No thread to show it: the run goes on without the line.
      }
    }
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<job>> workers;
    run.jobs = jobs;
    for (unsigned n = 0; n < jobs; ++n) workers.push_back(std::make_unique<job>(run, n));
    if (jobs > 1) run.output.make_lanes(jobs, lane_capacity);
    // One job scans in this thread, as each input is found: no thread to start or hand over
    // to, and a build without threads (WebAssembly under Node.js) runs the same.
    std::function<void(input &&)> take = [&](input&& item) {
      if (!run.output.failed()) workers.front()->scan(item);
    };
    if (jobs > 1) {
      for (const std::unique_ptr<job>& worker : workers) threads.emplace_back(std::ref(*worker));
      take = [&](input&& item) { run.queue.push(std::move(item)); };
    }
    finder find(run, take);
    for (const std::string& path : options.paths) find.add_path(path);
    if (options.files_from) {
      std::FILE* names =
          *options.files_from == "-" ? stdin : std::fopen(options.files_from->c_str(), "rb");
      if (names == nullptr) {
        std::fprintf(errors, "quarvel-json: %s: %s\n", options.files_from->c_str(),
                     std::strerror(errno));
        raise_status(run, collection_some_unreadable);
      } else {
        add_names_from(find, names, options.null_separated);
        if (names != stdin) std::fclose(names);
      }
    }
    run.queue.close();
    for (std::thread& thread : threads) thread.join();
  }
  if (run.output.failed() || std::fflush(out) != 0) {
    const int error = run.output.failed() ? run.output.error() : errno;
    // Nobody reads the output any more (`| head`): that ends the run, quietly.
    if (error != EPIPE) {
      std::fprintf(errors, "quarvel-json: standard output: %s\n", std::strerror(error));
    }
    return collection_not_written;
  }
  return run.worst.load();
}

}  // namespace quarvel
