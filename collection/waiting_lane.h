// The finished lines of one job that wait for their turn. A job takes its inputs in input
// order, so its lines leave in the order they came: a ring of bytes that the job fills at its
// end and the writer empties from its start, with a ring of places saying where each line is.
// Its room is made when the job is made and touched once by the job before its first line
// (`touch`), so the memory of a run is the same whether or not a slow file ever held the others
// up.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace quarvel {

class waiting_lane {
 public:
  struct place {
    std::uint64_t index = 0;
    std::size_t start = 0;
    std::size_t size = 0;
  };

  // Room for `capacity` bytes, and for a line every 256 of them (16 at least, for the small
  // rooms of tests and of the fuzz target).
  explicit waiting_lane(std::size_t capacity)
      : bytes_(new char[capacity]),
        capacity_(capacity),
        lines_(std::max<std::size_t>(capacity / 256, 16)) {}

  // Writes through the room, once, before the first line comes.
  void touch() {
    if (touched_) return;
    touched_ = true;
    std::memset(bytes_.get(), 0, capacity_);
  }

  std::size_t capacity() const { return capacity_; }
  bool fits(std::size_t size) const { return count_ < lines_.size() && size <= capacity_ - used_; }
  bool empty() const { return count_ == 0; }

  // Copies in a line that fits.
  void push(std::uint64_t index, std::string_view text) {
    const place line = reserve(index, text.size());
    copy(line, text);
    commit(line);
  }

  // A line that fits in three steps, so that its bytes can be copied outside the lock that
  // guards the ring: `reserve` takes its room (the ring's one producer reserves one line at a
  // time), `copy` lays it there, `commit` makes it the newest line, which `oldest` and `pop`
  // then see. Until then the writer takes no byte of it, and an empty ring does not start over.
  place reserve(std::uint64_t index, std::size_t size) {
    const place line{index, (start_ + used_) % capacity_, size};
    used_ += size;
    return line;
  }

  void copy(const place& line, std::string_view text) {
    const std::size_t first = std::min(text.size(), capacity_ - line.start);
    std::memcpy(bytes_.get() + line.start, text.data(), first);
    std::memcpy(bytes_.get(), text.data() + first, text.size() - first);
  }

  void commit(const place& line) {
    lines_[(first_ + count_) % lines_.size()] = line;
    ++count_;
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
    if (used_ == 0) start_ = 0;  // an empty ring starts over, so that lines seldom wrap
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
  bool touched_ = false;
};

}  // namespace quarvel
