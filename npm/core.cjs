'use strict';
// The scan in the thread that calls it: the WebAssembly module, loaded once a thread, pulls its
// input in slices through `read_slice` (read.js) from a file, bytes or a worker's shared buffer,
// and leaves the object's JSON text, which is parsed here. Shared by index.cjs and worker.cjs.
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');

let compiled = null;
let module_ = null;

// The compiled module, which a worker is handed so that it only instantiates it: compiling it
// again in each of 16 workers would cost more than the first hundred scans.
function compiledModule() {
  if (compiled === null) {
    compiled = new WebAssembly.Module(fs.readFileSync(path.join(__dirname, 'wasm',
      'quarvel_node.wasm')));
  }
  return compiled;
}

// This thread's instance of the module; `given`, a compiled one from the thread that started
// this one, when there is one.
function wasm(given) {
  if (module_ === null) {
    if (given) compiled = given;
    const factory = require(path.join(__dirname, 'wasm', 'quarvel_node.cjs'));
    const from = compiledModule();
    const instance = {
      instantiateWasm(imports, receive) {
        const made = new WebAssembly.Instance(from, imports);
        receive(made, from);
        return made.exports;
      },
    };
    factory(instance);  // instantiated synchronously: its exports are there on return
    module_ = instance;
  }
  return module_;
}

const optionNames = ['verify', 'textLimit', 'colors', 'summary'];

// `options` as the module's flags and text limit, or a TypeError or RangeError that says
// which option is wrong and how.
function parseOptions(options, extra = []) {
  if (options === undefined || options === null) return { flags: 0, textLimit: 4096 };
  if (typeof options !== 'object') {
    throw new TypeError(`options must be an object, not ${describe(options)}`);
  }
  for (const name of Object.keys(options)) {
    if (!optionNames.includes(name) && !extra.includes(name)) {
      throw new TypeError(`unknown option '${name}' (known: ${optionNames.concat(extra).join(', ')})`);
    }
  }
  let flags = 0;
  for (const [name, bit] of [['colors', 1], ['summary', 2], ['verify', 4]]) {
    const value = options[name];
    if (value === undefined) continue;
    if (typeof value !== 'boolean') {
      throw new TypeError(`option '${name}' must be a boolean, not ${describe(value)}`);
    }
    if (value) flags |= bit;
  }
  let textLimit = 4096;
  if (options.textLimit !== undefined) {
    textLimit = options.textLimit;
    if (typeof textLimit !== 'number') {
      throw new TypeError(`option 'textLimit' must be a number, not ${describe(textLimit)}`);
    }
    if (!Number.isSafeInteger(textLimit) || textLimit < 0) {
      throw new RangeError(`option 'textLimit' must be a whole number of bytes, 0 or more (0: all), not ${textLimit}`);
    }
  }
  return { flags, textLimit };
}

// What a value is, in a message: its type, and for objects the name of their class.
function describe(value) {
  if (value === null) return 'null';
  if (typeof value === 'object' || typeof value === 'function') {
    const name = value.constructor && value.constructor.name;
    return name ? `an instance of ${name}` : `an object`;
  }
  if (typeof value === 'string') return `the string ${JSON.stringify(value)}`;
  return `${typeof value} ${String(value)}`;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// Hands `text` to the module's call `call` as (pointer, length); its result.
function withText(m, text, call) {
  const bytes = encoder.encode(text);
  const at = m._malloc(bytes.length + 1);
  if (at === 0) throw new RangeError('no memory for the text of a call');
  try {
    m.HEAPU8.set(bytes, at);
    return call(at, bytes.length);
  } finally {
    m._free(at);
  }
}

// Puts the limits `text` (a policy's JSON) in force for the scans that ask for them, or
// throws: a RangeError for a value out of range, a TypeError for a name or requirement that
// quarvel-json does not know.
function useLimits(m, text) {
  if (withText(m, text, (at, size) => m._quarvel_node_limits(at, size)) === 0) return;
  const words = m.UTF8ToString(m._quarvel_node_limits_error()).replace(/^limits(:\d+:\d+)?: /, '');
  throw new (words.startsWith('invalid limit') ? RangeError : TypeError)(words);
}

const requirements = ['complete', 'verified', 'opens'];

// The limits of check() as a policy's JSON text, each checked for its type here; the module
// checks names and ranges, as quarvel-json's --policy does, when the limits are first used.
function parseLimits(limits) {
  if (limits === null || typeof limits !== 'object' || Array.isArray(limits)) {
    throw new TypeError(`limits must be an object such as { frames: 1000 }, not ${describe(limits)}`);
  }
  for (const [name, value] of Object.entries(limits)) {
    if (name === 'require') {
      const listed = Array.isArray(value) ? value : [value];
      if (!listed.every((one) => typeof one === 'string')) {
        throw new TypeError(`limit 'require' takes ${requirements.join(', ')} or a list of them, not ${describe(value)}`);
      }
    } else if (typeof value !== 'number') {
      throw new TypeError(`limit '${name}' must be a number, not ${describe(value)}`);
    }
  }
  const text = JSON.stringify(limits);
  useLimits(wasm(), text);
  return text;
}

// Scans what `readSlice(heap, into, capacity)` gives (0 at the end), naming it `name` in the
// object, and returns the object's JSON text (a worker hands it over as it is).
function scanSlices(readSlice, name, parsed) {
  return decoder.decode(scanSlicesBytes(readSlice, name, parsed));
}

// As scanSlices, the object's JSON text as UTF-8 bytes of their own (not a view of the
// module's memory, which the next scan reuses).
function scanSlicesBytes(readSlice, name, parsed) {
  const m = wasm();
  let flags = parsed.flags;
  if (parsed.limits) {
    useLimits(m, parsed.limits);
    flags |= 8;
  }
  const nameBytes = encoder.encode(name);
  const at = m._malloc(nameBytes.length + 1);
  if (at === 0) throw new RangeError('no memory for the name of the input');
  try {
    m.HEAPU8.set(nameBytes, at);
    m.read_slice = readSlice;
    const status = m._quarvel_node_scan(at, nameBytes.length, flags, parsed.textLimit);
    if (status < 0) throw new RangeError('no memory for the object of the input');
    const line = m._quarvel_node_line();
    const size = m._quarvel_node_line_size();
    return m.HEAPU8.slice(line, line + size);
  } finally {
    m.read_slice = null;
    m._free(at);
  }
}

// The bytes of `view`, handed out front to back.
function scanBytes(view, name, parsed) {
  let next = 0;
  return scanSlices((heap, into, capacity) => {
    const step = Math.min(capacity, view.length - next);
    heap.set(view.subarray(next, next + step), into);
    next += step;
    return step;
  }, name, parsed);
}

// An Error as Node's own calls make them: its code, errno, the call and the path.
function systemError(code, syscall, file) {
  const errno = os.constants.errno[code];
  const words = { EISDIR: 'illegal operation on a directory' }[code] || code;
  const error = new Error(`${code}: ${words}, ${syscall} '${file}'`);
  error.errno = errno === undefined ? undefined : -errno;
  error.code = code;
  error.syscall = syscall;
  error.path = file;
  return error;
}

// The file at `file`, read in the calling thread. A file that cannot be opened, or is a
// directory, throws Node's error for it; a read that fails later ends the scan as the native
// one ends, with status 6 and the reason in the object.
function scanFile(file, parsed) {
  return decoder.decode(scanFileBytes(file, parsed));
}

// As scanFile, the object's JSON text as UTF-8 bytes.
function scanFileBytes(file, parsed) {
  const fd = fs.openSync(file, 'r');
  try {
    if (fs.fstatSync(fd).isDirectory()) throw systemError('EISDIR', 'read', file);
    return scanSlicesBytes((heap, into, capacity) => fs.readSync(fd, heap, into, capacity, null),
      file, parsed);
  } finally {
    fs.closeSync(fd);
  }
}

module.exports = { wasm, compiledModule, parseOptions, parseLimits, describe, scanSlices, scanBytes, scanFile, scanFileBytes, systemError };
