#include "collection/collection.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "collection/job.h"
#include "collection/progress_line.h"
#include "collection/run_state.h"
#include "collection/signal_watch.h"
#include "collection/walk.h"
#include "words/system_words.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif
#ifdef __linux__
#include <sched.h>
#endif

namespace quarvel {

namespace {

// What a run keeps free for its files while its jobs are made (see run_collection).
constexpr std::size_t run_cushion = 32 << 20;

namespace fs = std::filesystem;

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
  return static_cast<unsigned>(std::clamp<std::uint64_t>(files, 1, max_jobs));
}

unsigned jobs_wanted(const collection_options& options) {
  unsigned jobs = options.jobs != 0 ? options.jobs : std::min(processors(), max_jobs);
  jobs = std::min(jobs_within_file_limit(jobs), jobs_for_inputs(options));
#ifdef __EMSCRIPTEN__
  jobs = 1;  // built without threads: one job, in this thread, whatever -j says
#endif
  return jobs;
}

// The names of --files-from, into `find`; what cannot be read is said on `errors`.
void add_names_list(run_state& run, finder& find, const std::string& list) {
  std::FILE* names = list == "-" ? stdin : std::fopen(list.c_str(), "rb");
  int error = names == nullptr ? errno : 0;
  if (names != nullptr) {
    error = add_names_from(find, names, run.options.null_separated);
    if (names != stdin) std::fclose(names);
  }
  if (error != 0) {
    std::fprintf(run.errors, "quarvel-json: %s: %s\n", list.c_str(), system_words(error).c_str());
    raise_status(run, collection_some_unreadable);
  }
}

#ifdef QUARVEL_STOP_ON_SIGNALS
bool signals_held = false;  // set by stop_whole_on_signals, before any thread
#endif

}  // namespace

bool stop_whole_on_signals() {
#ifdef QUARVEL_STOP_ON_SIGNALS
  const sigset_t set = stop_signals();
  signals_held = pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
  return signals_held;
#else
  return false;
#endif
}

int run_collection(const collection_options& options, std::FILE* out, std::FILE* errors,
                   const collection_limits& limits) {
  // Every line, or run of lines, is written whole by one call: a buffer of stdio's would only
  // copy it again.
  std::setvbuf(out, nullptr, _IONBF, 0);
  run_state run(options, out, errors, limits);
  {
#ifdef QUARVEL_STOP_ON_SIGNALS
    std::optional<signal_watch> watch;
    if (signals_held) {
      try {
        watch.emplace([&run] { run.output.stop(); });
      } catch (const std::system_error&) {
        // No thread to watch: the signals end the process, as by default, once let through.
        const sigset_t set = stop_signals();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
      }
    }
#endif
    std::optional<progress_line> progress;
    if (progress_wanted(options.progress, errors)) {
      try {
        progress.emplace(errors, options.progress == progress_mode::always, [&run] {
          return progress_figures{run.output.written(), run.found.load(), run.bytes.load()};
        });
      } catch (const std::system_error&) {
        // No thread to show it: the run goes on without the line.
      }
    }
    // The jobs whose memory can be had, each with its room; then the threads that start. A job
    // without a thread takes no input, so its room stays empty.
    const unsigned wanted = jobs_wanted(options);
    // Memory held back while the jobs and their threads are made, and let go once they are:
    // jobs made up to the last byte an address-space limit allows would leave the run none for
    // its files, and it would end on the first allocation of a scan. A run of one job makes no
    // more than that job (a build without threads, whose heap may not grow, never more).
    std::unique_ptr<char[]> cushion;
    if (wanted > 1) {
      try {
        cushion.reset(new char[run_cushion]);
      } catch (const std::bad_alloc&) {
      }
    }
    std::vector<std::unique_ptr<job>> workers;
    workers.push_back(std::make_unique<job>(run, 0));
    try {
      while (workers.size() < wanted) {
        workers.push_back(std::make_unique<job>(run, static_cast<unsigned>(workers.size())));
      }
    } catch (const std::bad_alloc&) {
    }
    unsigned jobs = static_cast<unsigned>(workers.size());
    const std::size_t room = options.json.verify ? 2 * limits.lane_capacity : limits.lane_capacity;
    if (jobs > 1) jobs = run.output.make_lanes(jobs, room);
    std::vector<std::thread> threads;
    if (jobs > 1) {
      run.queue.set_sharers(jobs);
      try {
        for (unsigned n = 0; n < jobs; ++n) threads.emplace_back(std::ref(*workers[n]));
      } catch (const std::system_error&) {
      }
      run.queue.set_sharers(threads.size());  // fewer threads than jobs share it as fewer
    }
    cushion.reset();
    // One job scans in this thread, as each input is found, when no other can: no thread to
    // start or hand over to, and a build without threads (WebAssembly under Node.js) runs the
    // same.
    std::function<void(input &&)> take = [&](input&& item) {
      ++run.found;
      if (!run.output.failed()) workers.front()->scan(item);
    };
    if (!threads.empty()) {
      take = [&](input&& item) {
        ++run.found;
        run.queue.push(std::move(item));
      };
    }
    finder find(options.recursive, [&run] { return run.output.failed(); }, take,
                [&run] { run.queue.hand_over(); });
    for (const std::string& path : options.paths) find.add_path(path);
    if (options.files_from) add_names_list(run, find, *options.files_from);
    run.queue.close();
    for (std::thread& thread : threads) thread.join();
  }
  if (run.output.failed() || std::fflush(out) != 0) {
    const int error = run.output.failed() ? run.output.error() : errno;
    // Nobody reads the output any more (`| head`): that ends the run, quietly.
    if (error != EPIPE) {
      std::fprintf(errors, "quarvel-json: standard output: %s\n", system_words(error).c_str());
    }
    return collection_not_written;
  }
  return run.worst.load();
}

}  // namespace quarvel
