'use strict';
// Many paths scanned in a pool of worker threads, each with its own instance of the module, their
// objects given in the order of the paths.
const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const core = require('./core.cjs');
const { pathOf } = require('./sources.cjs');

const workerFile = path.join(__dirname, 'worker.cjs');

function defaultJobs() {
  return Math.min(256, typeof os.availableParallelism === 'function'
    ? os.availableParallelism() : os.cpus().length || 1);
}

function errorFrom(record) {
  const Type = { TypeError, RangeError }[record.name] || Error;
  const error = new Type(record.message);
  for (const key of ['errno', 'code', 'syscall', 'path']) {
    if (record[key] !== undefined) error[key] = record[key];
  }
  return error;
}

// The objects of `paths` (any iterable or async iterable of paths and file: URLs), in their
// order, scanned `jobs` at a time in worker threads. A path that cannot be scanned throws its
// error in its place; the workers go when the loop ends, however it ends.
async function* scanMany(paths, options = {}) {
  if (options === null || typeof options !== 'object') {
    throw new TypeError(`options must be an object, not ${core.describe(options)}`);
  }
  const { jobs = defaultJobs(), ...rest } = options;
  if (typeof jobs !== 'number') {
    throw new TypeError(`option 'jobs' must be a number, not ${core.describe(jobs)}`);
  }
  if (!Number.isInteger(jobs) || jobs < 1 || jobs > 256) {
    throw new RangeError(`option 'jobs' must be a whole number from 1 to 256, not ${jobs}`);
  }
  const parsed = core.parseOptions(rest);
  if (paths === null || paths === undefined || typeof paths === 'string' ||
      (typeof paths[Symbol.iterator] !== 'function' &&
       typeof paths[Symbol.asyncIterator] !== 'function')) {
    throw new TypeError(`scanMany takes an iterable of paths; got ${core.describe(paths)}`);
  }
  const names = typeof paths[Symbol.asyncIterator] === 'function'
    ? paths[Symbol.asyncIterator]() : paths[Symbol.iterator]();

  // Each outcome waits here by its index until its turn: { line } or { error }.
  const outcomes = new Map();
  let wake = null;
  const workers = [];
  const load = [];  // batches sent to each worker and not yet answered
  const pathAt = new Map();  // each path sent and not yet given, by its index
  let heard = false;  // whether a worker has answered yet
  const settle = (index, outcome) => {
    // A path this thread scanned itself while the workers started (below) is answered
    // again by its worker, after its object was given.
    if (index < taken) return;
    outcomes.set(index, outcome);
    if (wake) wake();
  };
  let failure = null;  // a worker that failed as a whole, or the iterable of paths
  let answered = () => {};  // brings the next batch once a worker has answered
  const start = () => {
    const worker = new Worker(workerFile, {
      workerData: { mode: 'paths', module: core.compiledModule(), parsed },
    });
    const at = workers.length;
    worker.on('message', ({ first, outcomes: answers, ascii }) => {
      --load[at];
      heard = true;
      // An object's text is a string, or its length in `ascii`, where the texts of the batch
      // that are ASCII follow each other.
      const bytes = Buffer.from(ascii);
      let next = 0;
      answers.forEach((answer, offset) => {
        let outcome;
        if (typeof answer === 'number') {
          outcome = { line: bytes.toString('latin1', next, next + answer) };
          next += answer;
        } else {
          outcome = typeof answer === 'string' ? { line: answer } : { error: errorFrom(answer) };
        }
        settle(first + offset, outcome);
      });
      answered();
    });
    worker.on('error', (error) => {
      failure = failure || error;
      if (wake) wake();
    });
    worker.on('exit', (code) => {
      failure = failure || new Error(`a scan's worker stopped with exit code ${code}`);
      if (wake) wake();
    });
    workers.push(worker);
    load.push(0);
  };

  // Paths go to the workers in batches, two a worker at a time, so that none waits between
  // batches for the next; each answer brings the next batch at once, whatever the loop over
  // the objects is waiting for. The first batches are small, so that the first objects come at
  // once; later ones up to `largestBatch` paths, so that 20,000 small files cost few messages.
  // At most `ahead` objects wait for their turn, so that a slow loop holds few in memory.
  const largestBatch = 32;
  const ahead = jobs * 8 * largestBatch;
  let batchSize = 1;
  let sent = 0;
  let taken = 0;
  let exhausted = false;
  let batch = [];
  let batchFirst = 0;
  const send = () => {
    if (batch.length === 0) return;
    if (workers.length < jobs) start();
    let chosen = 0;
    for (let w = 1; w < workers.length; ++w) if (load[w] < load[chosen]) chosen = w;
    ++load[chosen];
    workers[chosen].postMessage({ first: batchFirst, files: batch });
    batch = [];
    if (batchSize < largestBatch) batchSize *= 2;
  };
  const room = () => sent - taken < ahead &&
    (workers.length < jobs || load.some((batches) => batches < 2));
  let filling = false;
  let closed = false;
  const fill = async () => {
    if (filling || closed) return;
    filling = true;
    try {
      while (!exhausted && !closed && room()) {
        const { value, done } = await names.next();
        if (done) {
          exhausted = true;
          break;
        }
        const index = sent++;
        let file;
        try {
          file = pathOf(value);
          if (file === null) {
            throw new TypeError(`scanMany takes paths and file: URLs; got ${core.describe(value)}`);
          }
        } catch (error) {
          // In its place, after the paths before it: those go now.
          send();
          settle(index, { error });
          continue;
        }
        if (batch.length === 0) batchFirst = index;
        batch.push(file);
        pathAt.set(index, file);
        if (batch.length >= batchSize) send();
      }
      if (exhausted && !closed) send();
    } catch (error) {
      failure = failure || error;
    } finally {
      filling = false;
      if (wake) wake();
    }
  };
  answered = fill;
  let scannedHere = 0;
  const scanHereAtMost = 1024;
  try {
    fill();
    for (;;) {
      while (!outcomes.has(taken)) {
        if (failure) throw failure;
        if (exhausted && taken === sent) return;
        // The next object is of a batch not yet full: it goes as it is.
        if (batch.length > 0 && taken >= batchFirst) send();
        fill();
        // Until the first worker answers (starting one takes as long as scanning a thousand
        // small files) this thread scans the next path itself, which its worker scans again;
        // it looks for answers after every few, so as to stop as soon as the workers are up,
        // and scans no more than a start takes, whatever the workers do.
        if (!heard && scannedHere < scanHereAtMost && pathAt.has(taken)) {
          try {
            outcomes.set(taken, { line: core.scanFile(pathAt.get(taken), parsed) });
          } catch (error) {
            outcomes.set(taken, { error });
          }
          if (++scannedHere % 16 === 0) await new Promise((resolve) => setImmediate(resolve));
          continue;
        }
        await new Promise((resolve) => { wake = resolve; });
        wake = null;
      }
      const outcome = outcomes.get(taken);
      outcomes.delete(taken);
      pathAt.delete(taken);
      ++taken;
      if (outcome.error) throw outcome.error;
      yield JSON.parse(outcome.line);
      fill();
    }
  } finally {
    closed = true;
    for (const worker of workers) worker.removeAllListeners('exit');
    await Promise.all(workers.map((worker) => worker.terminate()));
    if (typeof names.return === 'function' && !exhausted) await names.return();
  }
}

module.exports = { scanMany };
