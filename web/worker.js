// The scan, off the page's thread. The page posts {id, file, option}; the worker mounts the
// File with emscripten's WORKERFS, which reads it in slices as the program's read buffer asks
// for them, and runs the program's scan on it. While the scan runs, the module hands over the
// report, the block records and the texts in chunks (see quarvel_web.cpp); each goes to the page at once,
// with progress, and the scan's status comes last.
'use strict';

importScripts('quarvel_web.js');

const mount_point = '/picked';
const eio = 29;  // emscripten's errno for an I/O error
const progress_every_ms = 100;
// Every this many lines of the report, the page is told where a line starts: enough to find
// any line with a short search, at 8 bytes for each 256 lines.
const lines_per_mark = 256;

let ready = null;
// What the program writes on standard error during a scan (a read error), line by line.
let error_lines = [];
// The scan under way: its id, and how far through the report its lines have been counted.
const current = { id: 0, report_bytes: 0, lines: 0 };

function post_blocks(words) {
  postMessage({ type: 'blocks', id: current.id, words: words.buffer }, [words.buffer]);
}

function post_images(words) {
  postMessage({ type: 'images', id: current.id, words: words.buffer }, [words.buffer]);
}

function post_extensions(words) {
  postMessage({ type: 'extensions', id: current.id, words: words.buffer }, [words.buffer]);
}

function post_texts(bytes) {
  postMessage({ type: 'texts', id: current.id, bytes: bytes.buffer }, [bytes.buffer]);
}

// A piece of the report, with the start of every line whose number is a multiple of
// `lines_per_mark` that starts in it. Line 0 starts at byte 0; each line break starts another.
function post_report(bytes) {
  const marks = [];
  let lines = current.lines;
  if (current.report_bytes === 0) marks.push(0);
  for (let at = bytes.indexOf(10); at !== -1; at = bytes.indexOf(10, at + 1)) {
    lines += 1;
    if (lines % lines_per_mark === 0) marks.push(current.report_bytes + at + 1);
  }
  const starts = new Float64Array(marks);
  const size = bytes.length;  // before the transfer leaves `bytes` empty
  postMessage({
    type: 'report', id: current.id, bytes: bytes.buffer, marks: starts.buffer,
    from: current.report_bytes,
  }, [bytes.buffer, starts.buffer]);
  current.report_bytes += size;
  current.lines = lines;
}

function start_module() {
  return quarvel_module({
    printErr: (line) => error_lines.push(line),
    on_blocks: post_blocks,
    on_images: post_images,
    on_extensions: post_extensions,
    on_texts: post_texts,
    on_played: (words) => postMessage({ type: 'played', id: current.id, words: words.buffer }, [words.buffer]),
    on_playback: (playback) => postMessage({ type: 'playback', id: current.id, playback }),
    on_header: (header) => postMessage({ type: 'header', id: current.id, header }),
    on_report: post_report,
    on_finding: (offset, kind, text) => postMessage({ type: 'finding', id: current.id, offset, kind, text }),
    on_animation: (animation) => postMessage({ type: 'animation', id: current.id, animation }),
    on_aspect: (value, ratio_given, numerator) => postMessage({
      type: 'aspect', id: current.id, value, ratio_given, numerator,
    }),
  }).then((module) => {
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
  postMessage({ type: 'progress', id: current.id, done, total });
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
    return { status, errors: error_lines.join('\n') };
  } finally {
    FS.unmount(mount_point);
  }
}

// A change of notation: the colour tables' lines written again, each from its entries in the
// file, and none of the rest. `tables` holds four numbers a table: its offset, its bits per
// pixel, 1 for a local one, and 1 when its lines in the notation it had are wanted too.
function write_tables(module, file, tables, option, old_option) {
  const reader = new FileReaderSync();
  const texts = [];
  const lengths = new Uint32Array(tables.length / 2);
  const entries = module._malloc(3 * 256);
  const text_of = (bits, local, mode) => {
    const size = module.ccall('quarvel_web_table', 'number',
                              ['number', 'number', 'number', 'string'],
                              [entries, bits, local, mode]);
    const at = module.ccall('quarvel_web_table_text', 'number', [], []);
    return module.HEAPU8.slice(at, at + size);
  };
  try {
    for (let table = 0; table < tables.length / 4; table += 1) {
      const [offset, bits, local, old_wanted] = tables.subarray(4 * table, 4 * table + 4);
      const size = 3 << bits;
      const bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + size)));
      const components = new Uint8Array(size).fill(0xFF);
      components.set(bytes);
      module.HEAPU8.set(components, entries);
      const text = text_of(bits, local, option);
      texts.push(text);
      lengths[2 * table] = text.length;
      if (old_wanted) {
        const old = text_of(bits, local, old_option);
        texts.push(old);
        lengths[2 * table + 1] = old.length;
      }
    }
  } finally {
    module._free(entries);
  }
  const joined = new Uint8Array(texts.reduce((sum, text) => sum + text.length, 0));
  let at = 0;
  for (const text of texts) {
    joined.set(text, at);
    at += text.length;
  }
  return { joined, lengths };
}

onmessage = async ({ data }) => {
  try {
    ready = ready || start_module();
    const module = await ready;
    if (data.type === 'tables') {
      const { joined, lengths } = write_tables(module, data.file, new Float64Array(data.tables),
                                               data.option, data.old_option);
      postMessage({ type: 'tables', id: data.id, text: joined.buffer, lengths: lengths.buffer },
                  [joined.buffer, lengths.buffer]);
      return;
    }
    Object.assign(current, { id: data.id, report_bytes: 0, lines: 0 });
    const { status, errors } = scan(module, data.file, data.option);
    postMessage({ type: 'done', id: data.id, status, errors, report_bytes: current.report_bytes });
  } catch (error) {
    postMessage({ type: 'failure', id: data.id, message: String(error && error.message || error) });
  }
};
