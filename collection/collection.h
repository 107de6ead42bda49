// quarvel-json's run over a collection: the inputs found in the order given (each PATH, a
// directory's GIFs in byte order of their names, the names of --files-from; collection/walk.h),
// scanned by N jobs at once (collection/job.h), and their JSON lines written in that same order
// (collection/ordered_output.h).
//
// One thread finds the inputs and queues them, a bounded queue (collection/input_queue.h); each
// job takes a share of the next ones, scans each with buffers of its own and hands each line to
// the output, where a line that finishes early waits in its job's room. So neither the number
// of files nor their size makes the memory grow.
#pragma once

#include <cstddef>
#include <cstdio>

#include "collection/options.h"

namespace quarvel {

// Exit statuses of quarvel-json beyond each file's own: the highest that applies is given.
enum collection_status : int {
  collection_ok = 0,
  collection_some_not_ok = 1,       // some file scanned with status 1, 2 or 3
  collection_refused = 2,           // some file refused by the run's limits
  collection_usage = 4,             // the command line is wrong
  collection_not_written = 5,       // standard output could not be written
  collection_some_unreadable = 6,   // some input could not be opened, walked or read
};

// The sizes of a run's memory, smaller in tests and under fuzzing so that their limits are met.
struct collection_limits {
  // A line longer than this goes straight to the output once its turn comes, rather than wait
  // in memory.
  std::size_t spill_limit = 1 << 20;
  // The bytes of finished lines that may wait for their turn in each job's room. The room is
  // what lets the other jobs go on while one scans a slow file or its thread is not running: a
  // job whose room is full waits, and holds up every line after its own. A small room (a
  // single one for all jobs, or 256 KiB a job) made the jobs wait behind each other for most of
  // their time on a loaded machine, since the corpus's largest files make lines of a few hundred
  // KB, longer with --verify; 768 KiB a job let the collection run near its read floor, and
  // more did no better. bench/run's collection cases measure it.
  std::size_t lane_capacity = 768 << 10;
};

// Scans every input of `options` and writes its line to `out`; says on `errors` what failed
// beside the lines (the output, a names list, a temporary file). Returns the exit status.
// Jobs whose memory or thread cannot be had are not started: the run goes on with fewer.
int run_collection(const collection_options& options, std::FILE* out, std::FILE* errors,
                   const collection_limits& limits = {});

// From this call on, SIGINT and SIGTERM end a run whole: no line is started after one comes,
// the line being written is ended, and the process then ends by that signal, with its status
// (130, 143). A second one ends it at once. Call it before any thread starts (the program's
// main); POSIX only, elsewhere the signals keep their default. Returns false when the signals
// could not be set so.
bool stop_whole_on_signals();

}  // namespace quarvel
