// A job of quarvel-json: scans the inputs it takes, one at a time, each with buffers of its own
// (a read buffer, a report, the text of its line, all touched before its first file), and hands
// each line to the ordered output.
//
// A line that is next once it has filled a report buffer goes straight to the output from then
// on; one that grows past the run's spill limit while it is made, or whose arrays kept aside
// would take it past that at its end, waits for its turn instead and then goes straight out.
// So neither the number of files nor their size makes the memory grow.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "collection/run_state.h"
#include "json/json_writer.h"
#include "output/output_buffer.h"
#include "scan/listener.h"
#include "scan/byte_source.h"

namespace quarvel {

// The run's status for a file scanned with `status`.
int status_of_file(exit_status status);

// The spill of a long line: once the line has passed `limit`, it waits for its turn and the
// rest of it goes straight to the output. A line that is already next when its report first
// hands text over (64 KiB) goes straight out from then on, so that it is not kept in memory for
// nothing. Tried each time the report hands text over (output_buffer::drained), so that no
// single fact makes the line long in memory: a comment of 40 MB that is not UTF-8, whose JSON
// is seven times as long, took 600 MB when the line was tried only after each fact.
struct line_spill {
  output_buffer& out;
  std::string& text;
  ordered_output& output;
  std::uint64_t index;
  std::size_t limit;
  bool direct = false;
  std::size_t tried_at = 0;  // the length of `text` when the output was last tried

  static void drained(void* spill) { static_cast<line_spill*>(spill)->check(); }

  void check() {
    // Straight out, the buffer writes to the output's file itself: a write that fails is kept
    // with its errno value at once, before the next read of the input changes errno.
    if (direct) {
      if (out.failed && !output.failed()) output.fail(errno);
      return;
    }
    if (text.size() == tried_at) return;
    tried_at = text.size();
    if (text.size() < limit ? output.try_take(index) : output.take(index)) go_direct();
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
};

// Passes every fact on; at the end, a line that the arrays kept aside would take past the
// spill limit waits for its turn first, for they come out all at once, with no fact between
// their records. Without this a file of half a million records kept aside (500,000
// extensions, when they were kept) held its whole 22 MB line in memory.
template <typename Listener>
struct spilling_listener : forwarding_listener<Listener> {
  using forwarding_listener<Listener>::inner;
  line_spill& spill;
  // Set at the end: see json_listener::complete, side_error and failure_prefix.
  bool& complete;
  int& failure;
  std::string_view& failure_prefix;
  bool& lzw_fault;  // an image's LZW data at fault (--verify)
  bool& refused;    // by the run's limits

  void end(const scan_end& f) {
    if (!spill.direct && spill.text.size() + 40 * inner.kept_bytes() >= spill.limit &&
        spill.output.take(spill.index)) {
      spill.go_direct();
    }
    inner.end(f);
    complete = inner.complete();
    failure = inner.side_error();
    failure_prefix = inner.failure_prefix();
    lzw_fault = inner.lzw_faults() != 0;
    refused = inner.refused();
  }
};

// Page-aligned, as the console program's, so that each refill is one read straight into whole
// pages: from malloc, 16 bytes past a page, the 1 GiB of bench/run's `big` took 224 ms
// instead of 129 ms.
struct alignas(4096) read_buffer {
  unsigned char bytes[buffer_size];
};

// What a job writes and reads into: its read buffer, its report's buffer, the text of its line.
// Written through once before the job's first file (`touch`), so that their pages are the job's
// from the start: otherwise each page would join the resident memory when the first file that
// long came, and the peak would grow with the number of files that a run meets. Each job
// touches its own, in its own thread: done for all 15 jobs by the thread that made them, the
// 4,300 page faults took 10 to 30 ms before the first file was scanned.
struct job_buffers {
  // User-provided: with `= default`, make_unique's value-initialisation would zero every byte
  // here, in the thread that makes the job.
  job_buffers();
  void touch();
  read_buffer read;
  output_buffer out;
  std::string text;
  bool touched = false;
};

class job {
 public:
  // With buffers of its own, or with those of an earlier job (the fuzz target's runs, a few
  // thousand a second, would spend most of their time making them).
  job(run_state& run, unsigned number, std::unique_ptr<job_buffers> buffers = nullptr);

  // Its buffers, for a later job; the job scans no more.
  std::unique_ptr<job_buffers> give_back() { return std::move(buffers_); }

  // Touches its buffers and its room in the output, once; the first scan does it otherwise.
  void prepare();

  // Prepares, then takes inputs from the queue and scans them until it closes.
  void operator()();

  // Opens the input and scans it; an input that cannot be opened gets its error line.
  void scan(const input& item);

  // The line of input `index`, the file `path` read from `in`: the one path from a scan to the
  // output, for every input that opens.
  void scan(std::uint64_t index, std::string_view path, byte_source& in);

  // The buffer a byte source of this job reads into.
  std::span<unsigned char> buffer() { return buffers_->read.bytes; }

 private:
  void start_line();
  void hand_over(std::uint64_t index, bool direct);
  void say(std::string_view path, std::string_view prefix, int error);

  run_state& run_;
  unsigned number_;
  std::vector<input> items_;
  std::unique_ptr<job_buffers> buffers_;
  output_buffer* out_;
  std::string* text_;
};

}  // namespace quarvel
