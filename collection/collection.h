// quarvel-json's run over a collection: the inputs found in the order given (each PATH, a
// directory's GIFs in byte order of their names, the names of --files-from), scanned by N jobs
// at once, and their JSON lines written in that same order.
//
// One thread finds the inputs and queues them, a bounded queue; each job takes a share of the
// next ones, scans each with buffers of its own (a read buffer, a report, the text of its line,
// a room for lines that wait, all touched when the job is made) and hands each line to the
// output. A line goes out as soon as every line before it has, with the lines that waited
// behind it in one call; one that finishes early waits, a copy in its job's room, and the job
// waits only when that room is full. A line that is next once it has filled a report buffer
// goes straight to the output from then on; one larger than the room, or that grows past
// `spill_limit` while it is made, or whose arrays kept aside would take it past that at its
// end, waits for its turn instead and then goes straight out. So neither the number of files
// nor their size makes the memory grow.
#pragma once

#include <cstdio>

#include "collection/options.h"

namespace quarvel {

// Exit statuses of quarvel-json beyond each file's own: the highest that applies is given.
enum collection_status : int {
  collection_ok = 0,
  collection_some_not_ok = 1,       // some file scanned with status 1, 2 or 3
  collection_usage = 4,             // the command line is wrong
  collection_not_written = 5,       // standard output could not be written
  collection_some_unreadable = 6,   // some input could not be opened, walked or read
};

// Scans every input of `options` and writes its line to `out`; says on `errors` what a
// failed output was. Returns the exit status.
int run_collection(const collection_options& options, std::FILE* out, std::FILE* errors);

}  // namespace quarvel
