#include "collection/ordered_output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>

#ifndef _WIN32
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace quarvel {

unsigned ordered_output::make_lanes(unsigned jobs, std::size_t capacity) {
  try {
    while (lanes_.size() < jobs) lanes_.push_back(std::make_unique<waiting_lane>(capacity));
  } catch (const std::bad_alloc&) {
  }
  return static_cast<unsigned>(lanes_.size());
}

void ordered_output::finish(unsigned job, std::uint64_t index, std::string_view line) {
  std::unique_lock lock(mutex_);
  waiting_lane* lane = lanes_.empty() ? nullptr : lanes_[job].get();
  if (!turn(index)) {
    if (lane != nullptr && line.size() <= lane->capacity()) {
      if (!lane->fits(line.size())) {
        lane->job_waits = true;
        lane->room.wait(lock, [&] { return lane->fits(line.size()) || turn(index); });
        lane->job_waits = false;
      }
    } else {
      wait_for_turn(lock, index);
    }
  }
  if (failed_) return;
  if (turn(index)) {
    writing_ = true;
    lock.unlock();
    write(line.data(), line.size());
    lock.lock();
    ++next_;
    ++written_;
    writing_ = false;
  } else {
    // Its bytes are copied outside the lock: a line of 200 KB takes 20 us to copy, while the
    // other jobs and the writer wait for the lock.
    const waiting_lane::place room = lane->reserve(index, line.size());
    lock.unlock();
    lane->copy(room, line);
    lock.lock();
    lane->commit(room);
  }
  write_waiting(lock);
}

bool ordered_output::take(std::uint64_t index) {
  std::unique_lock lock(mutex_);
  wait_for_turn(lock, index);
  if (failed_) return false;
  writing_ = true;
  return true;
}

bool ordered_output::try_take(std::uint64_t index) {
  std::lock_guard lock(mutex_);
  if (index != next_ || writing_ || failed_) return false;
  writing_ = true;
  return true;
}

void ordered_output::release() {
  std::unique_lock lock(mutex_);
  writing_ = false;
  ++next_;
  ++written_;
  write_waiting(lock);
}

void ordered_output::fail(int error) {
  std::lock_guard lock(mutex_);
  if (!failed_) error_ = error;
  failed_ = true;
  turn_.notify_all();
  for (const std::unique_ptr<waiting_lane>& lane : lanes_) lane->room.notify_all();
}

void ordered_output::stop() {
  std::unique_lock lock(mutex_);
  failed_ = true;
  turn_.notify_all();
  for (const std::unique_ptr<waiting_lane>& lane : lanes_) lane->room.notify_all();
  ++turn_waiters_;
  turn_.wait(lock, [&] { return !writing_; });
  --turn_waiters_;
}

void ordered_output::wait_for_turn(std::unique_lock<std::mutex>& lock, std::uint64_t index) {
  ++turn_waiters_;
  turn_.wait(lock, [&] { return turn(index); });
  --turn_waiters_;
}

// A line whose turn it is, outside the lock.
void ordered_output::write(const char* data, std::size_t size) {
  piece whole{data, size};
  write(&whole, 1);
}

// Pieces in one call where the system has one, outside the lock. The errno value is kept at
// once, where the write failed: anything later may change it.
void ordered_output::write(piece* pieces, std::size_t count) {
  if (failed_) return;
#ifdef _WIN32
  for (std::size_t n = 0; n < count; ++n) {
    if (std::fwrite(pieces[n].data, 1, pieces[n].size, file_) != pieces[n].size) {
      return fail(errno != 0 ? errno : EIO);
    }
  }
#else
  std::array<iovec, max_pieces> vector;
  for (std::size_t n = 0; n < count; ++n)
    vector[n] = {const_cast<char*>(pieces[n].data), pieces[n].size};
  iovec* next = vector.data();
  iovec* const end = next + count;
  while (next != end && next->iov_len == 0) ++next;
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

// Writes the waiting lines that are next, as many at a time as one call takes, unless someone
// else writes.
void ordered_output::write_waiting(std::unique_lock<std::mutex>& lock) {
  if (!writing_ && !lanes_.empty() && !failed_) {
    writing_ = true;
    for (;;) {
      std::array<piece, max_pieces> pieces;
      std::array<waiting_lane*, max_pieces / 2> from;
      std::size_t count = 0;
      std::size_t lines = 0;
      for (; lines < from.size(); ++lines) {
        // From the room that held the line before: a job takes a run of inputs at once, so that
        // room most often holds the next too, and the search under the lock is short however
        // many jobs there are.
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
      if (lines == 0 || failed_) break;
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
  // Those who wait for their turn are few (a line longer than its room or than the spill limit,
  // a stop): wake them only when there are some, or every line would cost a system call.
  if (turn_waiters_ != 0) turn_.notify_all();
}

}  // namespace quarvel
