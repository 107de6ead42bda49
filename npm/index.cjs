'use strict';
// quarvel for Node.js: the structure of a GIF file as the object that quarvel-json writes for
// it. Paths and bytes are scanned in the calling thread; a stream in a worker thread that the
// stream's slices are handed to as the scan asks for them; many paths in a pool of workers.
const os = require('node:os');
const path = require('node:path');
const { Readable } = require('node:stream');
const { fileURLToPath } = require('node:url');
const { Worker } = require('node:worker_threads');
const core = require('./core.cjs');

const workerFile = path.join(__dirname, 'worker.cjs');
// The most bytes a worker is handed at once: one read of the scan's buffer.
const sliceSize = 1 << 20;
// See worker.cjs.
const FILLED = 0;
const WANT = 1;
const ENDED = 2;

const sources = 'a path, a file: URL, a Buffer, Uint8Array or ArrayBuffer, a Node Readable or ' +
  'a web ReadableStream';

function bytesOf(source) {
  if (source instanceof ArrayBuffer || source instanceof SharedArrayBuffer) {
    return new Uint8Array(source);
  }
  if (ArrayBuffer.isView(source)) {
    return new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
  }
  return null;
}

// The path that a string or a file: URL names, or null for anything else.
function pathOf(source) {
  if (typeof source === 'string') return source;
  if (source instanceof URL) {
    if (source.protocol !== 'file:') {
      throw new TypeError(`only file: URLs can be scanned, not a URL of ${source.protocol}`);
    }
    return fileURLToPath(source);
  }
  return null;
}

function isReadable(source) {
  return source instanceof Readable || (source !== null && typeof source === 'object' &&
    typeof source.pipe === 'function' && typeof source[Symbol.asyncIterator] === 'function');
}

function isWebStream(source) {
  return source !== null && typeof source === 'object' && typeof source.getReader === 'function';
}

// The object of `bytes`, scanned now.
function scanSync(bytes, options) {
  const view = bytesOf(bytes);
  if (view === null) {
    throw new TypeError(`scanSync takes a Buffer, Uint8Array or ArrayBuffer; got ${core.describe(bytes)}`);
  }
  return JSON.parse(core.scanBytes(view, '-', core.parseOptions(options)));
}

async function scan(source, options) {
  const parsed = core.parseOptions(options);
  const file = pathOf(source);
  if (file !== null) return JSON.parse(core.scanFile(file, parsed));
  const view = bytesOf(source);
  if (view !== null) return JSON.parse(core.scanBytes(view, '-', parsed));
  if (isReadable(source)) return scanChunks(readableChunks(source), parsed);
  if (isWebStream(source)) return scanChunks(webChunks(source), parsed);
  throw new TypeError(`scan takes ${sources}; got ${core.describe(source)}`);
}

// A stream's chunks as { next(), stop() }: next() gives the next Uint8Array, or null at the end,
// and rejects with the stream's error; stop() lets go of the stream when the scan needs no more.
function readableChunks(stream) {
  const iterator = stream[Symbol.asyncIterator]();
  return {
    async next() {
      const { value, done } = await iterator.next();
      return done ? null : value;
    },
    stop() {
      iterator.return().catch(() => {});
    },
  };
}

function webChunks(stream) {
  const reader = stream.getReader();
  return {
    async next() {
      const { value, done } = await reader.read();
      return done ? null : value;
    },
    stop() {
      reader.cancel().catch(() => {});
    },
  };
}

function chunkBytes(chunk) {
  const view = bytesOf(chunk);
  if (view === null) {
    throw new TypeError(`a stream to scan must give bytes (Buffer, Uint8Array); it gave ${core.describe(chunk)}`);
  }
  return view;
}

// Scans a stream in a worker: the worker asks for a slice (WANT, with the most it can take),
// this thread copies the next bytes of the stream into the shared buffer (FILLED), and so on to
// ENDED. Only one chunk of the stream and the buffer are held at a time. The worker goes once
// the object, or an error of the stream's or its own, has come.
function scanChunks(chunks, parsed) {
  const control = new Int32Array(new SharedArrayBuffer(8));
  const data = new SharedArrayBuffer(sliceSize);
  const bytes = new Uint8Array(data);
  const worker = new Worker(workerFile, {
    workerData: { mode: 'stream', module: core.compiledModule(), control: control.buffer, data,
      name: '-', parsed },
  });
  return new Promise((resolve, reject) => {
    let settled = false;
    let streamDone = false;
    const finish = (error, object) => {
      if (settled) return;
      settled = true;
      // Wakes this thread's own wait for the worker, which then sees `settled`.
      Atomics.notify(control, 0);
      worker.terminate().catch(() => {});
      if (!streamDone) chunks.stop();
      if (error) reject(error); else resolve(object);
    };
    worker.on('message', (message) => {
      try {
        finish(null, JSON.parse(message.line));
      } catch (error) {
        finish(error);
      }
    });
    worker.on('error', (error) => finish(error));
    worker.on('exit', (code) => finish(new Error(`the scan's worker stopped with exit code ${code}`)));

    // True once the worker wants bytes, false once it has finished.
    const wanted = async () => {
      for (;;) {
        if (settled) return false;
        const state = Atomics.load(control, 0);
        if (state === WANT) return true;
        const waiting = Atomics.waitAsync(control, 0, state);
        if (waiting.async) await waiting.value;
      }
    };
    const feed = async () => {
      for (;;) {
        const chunk = await chunks.next();
        if (chunk === null) break;
        const view = chunkBytes(chunk);
        let next = 0;
        while (next < view.length) {
          if (!(await wanted())) return;
          const step = Math.min(Atomics.load(control, 1), view.length - next);
          bytes.set(view.subarray(next, next + step), 0);
          next += step;
          Atomics.store(control, 1, step);
          Atomics.store(control, 0, FILLED);
          Atomics.notify(control, 0);
        }
      }
      streamDone = true;
      if (!(await wanted())) return;
      Atomics.store(control, 0, ENDED);
      Atomics.notify(control, 0);
    };
    feed().catch((error) => finish(error));
  });
}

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
  const settle = (index, outcome) => {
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
    worker.on('message', ({ first, outcomes: answers }) => {
      --load[at];
      answers.forEach((answer, offset) => settle(first + offset, typeof answer === 'string'
        ? { line: answer } : { error: errorFrom(answer) }));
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
  try {
    fill();
    for (;;) {
      while (!outcomes.has(taken)) {
        if (failure) throw failure;
        if (exhausted && taken === sent) return;
        // The next object is of a batch not yet full: it goes as it is.
        if (batch.length > 0 && taken >= batchFirst) send();
        fill();
        await new Promise((resolve) => { wake = resolve; });
        wake = null;
      }
      const outcome = outcomes.get(taken);
      outcomes.delete(taken);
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

module.exports = { scan, scanSync, scanMany };
