'use strict';
// A stream scanned in a worker thread of its own, which is handed the stream's bytes one slice
// at a time as its scan asks for them, through a buffer both threads share.
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const core = require('./core.cjs');
const { bytesOf } = require('./sources.cjs');

const workerFile = path.join(__dirname, 'worker.cjs');
// The most bytes a worker is handed at once: one read of the scan's buffer.
const sliceSize = 1 << 20;
// The states of the hand-over, in control[0]; control[1] is a length.
const FILLED = 0;  // this thread has put control[1] bytes into the buffer
const WANT = 1;    // the worker wants at most control[1] bytes
const ENDED = 2;   // the stream has ended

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

// The object of a Node Readable or a web ReadableStream.
function scanStream(stream, parsed) {
  return scanChunks(typeof stream.getReader === 'function' ? webChunks(stream)
    : readableChunks(stream), parsed);
}

module.exports = { scanStream, states: { FILLED, WANT, ENDED } };
