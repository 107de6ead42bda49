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

core.wasm(workerData.module);

if (workerData.mode === 'paths') {
  // A batch of paths at a time, answered in one message: a message costs more than the scan
  // of a small file.
  parentPort.on('message', ({ first, files }) => {
    const outcomes = files.map((file) => {
      try {
        return core.scanFile(file, workerData.parsed);
      } catch (thrown) {
        return errorOf(thrown);
      }
    });
    parentPort.postMessage({ first, outcomes });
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
