'use strict';
// A worker thread of the package, with a module of its own: for scanMany it scans each batch of
// paths it is sent and answers with each object's JSON text, or the error, in one message; for
// a stream it scans the slices that the main thread puts into the shared buffer (stream.cjs).
const { parentPort, workerData } = require('node:worker_threads');
const core = require('./core.cjs');
const { states: { WANT, ENDED } } = require('./stream.cjs');

function errorOf(thrown) {
  const { name, message, code, errno, syscall, path } = thrown instanceof Error ? thrown
    : { name: 'Error', message: String(thrown) };
  return { name, message, code, errno, syscall, path };
}

const decoder = new TextDecoder();
const isAscii = require('node:buffer').isAscii ||
  ((bytes) => bytes.every((byte) => byte < 0x80));

core.wasm(workerData.module);

if (workerData.mode === 'paths') {
  // A batch of paths at a time, answered in one message: a message costs more than the scan
  // of a small file. The texts that are ASCII, nearly all, go as their bytes in one buffer
  // handed over whole, each outcome its length: the main thread, whose parsing of every
  // object bounds scanMany, makes a string of ASCII bytes in about half the time it takes to
  // receive the same string in a message. The others go as strings, which need decoding.
  parentPort.on('message', ({ first, files }) => {
    const texts = [];
    let total = 0;
    const outcomes = files.map((file) => {
      try {
        const bytes = core.scanFileBytes(file, workerData.parsed);
        if (!isAscii(bytes)) return decoder.decode(bytes);
        texts.push(bytes);
        total += bytes.length;
        return bytes.length;
      } catch (thrown) {
        return errorOf(thrown);
      }
    });
    const ascii = new Uint8Array(total);
    let at = 0;
    for (const bytes of texts) {
      ascii.set(bytes, at);
      at += bytes.length;
    }
    parentPort.postMessage({ first, outcomes, ascii: ascii.buffer }, [ascii.buffer]);
  });
} else {
  const control = new Int32Array(workerData.control);
  const data = new Uint8Array(workerData.data);
  const line = core.scanSlices((heap, into, capacity) => {
    Atomics.store(control, 1, Math.min(capacity, data.length));
    Atomics.store(control, 0, WANT);
    Atomics.notify(control, 0);
    Atomics.wait(control, 0, WANT);
    if (Atomics.load(control, 0) === ENDED) return 0;
    const got = Atomics.load(control, 1);
    heap.set(data.subarray(0, got), into);
    return got;
  }, workerData.name, workerData.parsed);
  parentPort.postMessage({ line });
}
