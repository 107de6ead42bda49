#include "collection/job.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "words/system_words.h"
#include "scan/scan.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace quarvel {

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

job_buffers::job_buffers() {
  // Room for a line of four output buffers, the most that most lines need: a longer one that is
  // next goes straight out. With the blocks' meanings the lines of the corpus's largest files
  // take 108 to 216 KB: with two buffers' room each job's text grew to 256 KiB on the first of
  // them it met, and a run's memory with the number of files it met (200 files against 20,000
  // with 15 jobs: +2.3 MiB; +0.3 MiB with four). Had here, where a job that cannot have its
  // memory is not made; `touch` only writes through it.
  text.reserve(4 * out.buffer.size());
}

void job_buffers::touch() {
  touched = true;
  std::memset(read.bytes, 0, sizeof read.bytes);
  out.buffer.fill(0);
  text.resize(text.capacity());  // within the room had: no allocation
  text.clear();
}

job::job(run_state& run, unsigned number, std::unique_ptr<job_buffers> buffers)
    : run_(run),
      number_(number),
      buffers_(buffers ? std::move(buffers) : std::make_unique<job_buffers>()),
      out_(&buffers_->out),
      text_(&buffers_->text) {
  items_.reserve(run_limit);
}

void job::prepare() {
  if (!buffers_->touched) buffers_->touch();
  run_.output.touch_lane(number_);
}

void job::operator()() {
  prepare();
  while (run_.queue.pop(items_)) {
    for (const input& item : items_) {
      if (!run_.output.failed()) scan(item);  // else emptied, so that the walk can end
    }
  }
}

void job::start_line() {
  text_->clear();
  out_->used = 0;
  out_->failed = false;
  attach_text(*out_, *text_);
}

void job::scan(const input& item) {
  if (!buffers_->touched) prepare();
  if (!item.error.empty()) {
    start_line();
    write_json_error_line(item.path, item.error, *out_);
    raise_status(run_, collection_some_unreadable);
    return hand_over(item.index, false);
  }
  std::FILE* file = item.standard_input ? stdin : std::fopen(item.path.c_str(), "rb");
  if (file == nullptr) {
    const int error = errno;
    start_line();
    write_json_error_line(item.path, error, *out_);
    raise_status(run_, collection_some_unreadable);
    return hand_over(item.index, false);
  }
#ifdef _WIN32
  if (item.standard_input) _setmode(_fileno(stdin), _O_BINARY);
#endif
  byte_source in = file_source(file, buffer(), read_size);
  scan(item.index, item.path, in);
  if (!item.standard_input) std::fclose(file);
}

void job::scan(std::uint64_t index, std::string_view path, byte_source& in) {
  if (!buffers_->touched) prepare();
  start_line();
  line_spill spill{*out_, *text_, run_.output, index, run_.limits.spill_limit};
  out_->drained = &line_spill::drained;
  out_->drained_for = &spill;
  bool complete = true;
  int failure = 0;
  std::string_view failure_prefix;
  bool lzw_fault = false;
  bool refused = false;
  exit_status status = exit_read_failed;
  try {
    json_options json = run_.options.json;
    if (run_.options.gate) json.gate = &*run_.options.gate;
    status = write_json_line(in, path, json, *out_, [&](json_listener& listener) {
      return spilling_listener<json_listener>{
          {listener}, spill, complete, failure, failure_prefix, lzw_fault, refused};
    });
  } catch (const std::bad_alloc&) {
    // The scan's own memory (its texts, its records) ends its input instead, and its line
    // says so: this is the memory of a line that waits, which grows only while none of it has
    // gone out. Its error object replaces it, in memory the job already has.
    out_->drained = nullptr;
    if (spill.direct) {
      // Nothing that a line straight out does allocates: should something, the line ends
      // where it stands rather than the run.
      put(*out_, "\n");
    } else {
      start_line();
      char words[system_words_room];
      write_json_error_line(path, system_words(ENOMEM, words), *out_);
    }
    complete = false;
    failure = ENOMEM;
    failure_prefix = "";
  }
  out_->drained = nullptr;
  run_.bytes += offset(in);
  raise_status(run_, status_of_file(status));
  // A fault in an image's LZW data makes the file unsound, whatever its scan's status.
  if (lzw_fault) raise_status(run_, collection_some_not_ok);
  if (refused) raise_status(run_, collection_refused);
  hand_over(index, spill.direct);
  // The line says it too; standard error names the cause. Memory that ran out ended the input
  // as a failed read would, and is the run's to tell, not the file's.
  if (!complete) {
    say(path, failure_prefix, failure);
  } else if (in.read_error == ENOMEM) {
    say(path, "", ENOMEM);
  }
}

void job::say(std::string_view path, std::string_view prefix, int error) {
  if (run_.errors == nullptr) return;
  // In one write of its own, and from no heap: memory may be what failed.
  char words[system_words_room];
  const std::string_view said = system_words(error, words);
  std::fprintf(run_.errors, "quarvel-json: %.*s: %.*s%.*s\n", static_cast<int>(path.size()),
               path.data(), static_cast<int>(prefix.size()), prefix.data(),
               static_cast<int>(said.size()), said.data());
}

void job::hand_over(std::uint64_t index, bool direct) {
  if (direct) {
    if (!flush(*out_) && !run_.output.failed()) run_.output.fail(errno);
    run_.output.release();
    return;
  }
  drain(*out_);
  run_.output.finish(number_, index, *text_);  // its room is kept for the next line
}

}  // namespace quarvel
