// The finished lines of a run, put out in input order whatever order the jobs finish them in.
//
// A line goes out as soon as every line before it has, with the lines that waited behind it in
// one call; one that finishes early waits, a copy in its job's room (collection/waiting_lane.h),
// and the job waits only when that room is full. A line too long to wait in memory takes the
// output instead (`take`, `try_take`): the rest of it goes straight to the file from its job,
// and `release` gives the output back. A write that fails ends the output for good; so does
// `stop`, which waits for the line being written to end, so that the output ends on a whole
// line.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "collection/waiting_lane.h"

namespace quarvel {

class ordered_output {
 public:
  explicit ordered_output(std::FILE* file) : file_(file) {}

  // A waiting room of `capacity` bytes for each of `jobs` jobs, made before any of them starts;
  // returns how many could be had (fewer when memory runs out). With none, lines must come in
  // order (a single job).
  unsigned make_lanes(unsigned jobs, std::size_t capacity);

  // Touches the room of job `job`, if there is one: by the job itself, before its first line,
  // so that the jobs do it at once and not the thread that made them, one after another.
  void touch_lane(unsigned job) {
    if (job < lanes_.size()) lanes_[job]->touch();
  }

  // Hands over the line of input `index`, made by job `job`; it goes out once all before it
  // have: at once, from `line` itself, when it is next; otherwise a copy of it waits in the
  // job's room. Waits while that room is full, or for its turn when the line is larger than
  // the room, unless this is the next line to go. `line` is the caller's again after.
  void finish(unsigned job, std::uint64_t index, std::string_view line);

  // Waits until the line of `index` is next and takes the output, for a line too long to wait
  // in memory: the rest of it goes straight to the file. False, with the output not taken, once
  // the output has ended. `release` gives a taken output back.
  bool take(std::uint64_t index);

  // Takes the output at once when the line of `index` is next and no one writes; false
  // otherwise.
  bool try_take(std::uint64_t index);

  void release();

  // The output failed: with the errno value of the failure (EPIPE: nobody reads it any more).
  void fail(int error);

  // Ends the output without a failure: no line is written after the one being written now,
  // which this waits for.
  void stop();

  bool failed() const { return failed_; }
  // The errno value of the write that failed; 0 when the output was stopped.
  int error() const { return error_; }
  std::uint64_t written() const { return written_; }
  std::FILE* file() const { return file_; }

 private:
  struct piece {
    const char* data;
    std::size_t size;
  };

  bool turn(std::uint64_t index) const { return (index == next_ && !writing_) || failed_; }
  void wait_for_turn(std::unique_lock<std::mutex>& lock, std::uint64_t index);
  void write(const char* data, std::size_t size);
  void write(piece* pieces, std::size_t count);
  void write_waiting(std::unique_lock<std::mutex>& lock);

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

}  // namespace quarvel
