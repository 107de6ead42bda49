// The scan, off the page's thread. The page posts {file, option}; the worker mounts the File
// with emscripten's WORKERFS, which reads it in slices as the program's read buffer asks for
// them, runs the program's scan on it, and posts back progress and then the report's bytes.
'use strict';

importScripts('quarvel_web.js');

const mount_point = '/picked';
const eio = 29;  // emscripten's errno for an I/O error
const progress_every_ms = 100;

let ready = null;
// What the program writes on standard error during a scan (a read error), line by line.
let error_lines = [];

function start_module() {
  return quarvel_module({ printErr: (line) => error_lines.push(line) }).then((module) => {
    const { FS } = module;
    const workerfs = FS.filesystems.WORKERFS;
    FS.mkdir(mount_point);
    // Each read of the program's buffer is one slice of the File, read as the program asks.
    const reader = new FileReaderSync();
    workerfs.stream_ops.read = (stream, buffer, offset, length, position) => {
      const { size, contents } = stream.node;
      if (position >= size) return 0;
      let slice;
      try {
        slice = reader.readAsArrayBuffer(contents.slice(position, position + length));
      } catch {
        // A File that cannot be read any more (changed or removed since it was picked) is a
        // read error to the program, as a failing disk would be, not an abort of the module.
        throw new FS.ErrnoError(eio);
      }
      const got = slice.byteLength;
      buffer.set(new Uint8Array(slice), offset);
      make_garbage();
      progress(position + got, size);
      return got;
    };
    return module;
  });
}

// Every slice is a new buffer, garbage once copied, but collected only when the collector has
// marked what is still in use, and it marks a little at each allocation of the worker's own:
// the scan itself allocates next to nothing, so the slices of a large file would pile up for
// hundreds of MiB first. A few hundred small allocations per slice keep the marking going and
// resident memory within some 100 MiB of where it started, at no cost in time that shows.
const garbage_per_slice = 256;

function make_garbage() {
  let chain = null;
  for (let i = 0; i < garbage_per_slice; i += 1) chain = [chain];
  return chain;
}

let last_progress = 0;

function progress(done, total) {
  const now = Date.now();
  if (now - last_progress < progress_every_ms) return;
  last_progress = now;
  postMessage({ type: 'progress', done, total });
}

// The file is mounted under its own name, so that a message about it names it, unless that
// name could not be a file's.
function mounted_name(file) {
  const name = file.name;
  return name && name !== '.' && name !== '..' && !name.includes('/') ? name : 'file.gif';
}

function scan(module, file, option) {
  const { FS } = module;
  const name = mounted_name(file);
  FS.mount(FS.filesystems.WORKERFS, { blobs: [{ name, data: file }] }, mount_point);
  try {
    last_progress = Date.now();
    error_lines = [];
    const status = module.ccall('quarvel_web_scan', 'number', ['string', 'string'],
                                [`${mount_point}/${name}`, option]);
    const at = module._quarvel_web_report();
    const size = module._quarvel_web_report_size();
    return { status, bytes: module.HEAPU8.slice(at, at + size), errors: error_lines.join('\n') };
  } finally {
    FS.unmount(mount_point);
  }
}

onmessage = async ({ data }) => {
  try {
    ready = ready || start_module();
    const module = await ready;
    const { status, bytes, errors } = scan(module, data.file, data.option);
    postMessage({ type: 'report', id: data.id, status, bytes: bytes.buffer, errors },
                [bytes.buffer]);
  } catch (error) {
    postMessage({ type: 'failure', id: data.id, message: String(error && error.message || error) });
  }
};
