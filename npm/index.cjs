'use strict';
// quarvel for Node.js: the structure of a GIF file as the object that quarvel-json writes for
// it. Paths and bytes are scanned in the calling thread; a stream in a worker thread that the
// stream's slices are handed to as the scan asks for them (stream.cjs); many paths in a pool of
// workers (many.cjs).
const core = require('./core.cjs');
const { scanMany } = require('./many.cjs');
const { sources, bytesOf, pathOf, isReadable, isWebStream } = require('./sources.cjs');
const { scanStream } = require('./stream.cjs');

// The object of `bytes`, scanned now.
function scanSync(bytes, options) {
  const view = bytesOf(bytes);
  if (view === null) {
    throw new TypeError(`scanSync takes a Buffer, Uint8Array or ArrayBuffer; got ${core.describe(bytes)}`);
  }
  return JSON.parse(core.scanBytes(view, '-', core.parseOptions(options)));
}

async function scan(source, options) {
  return scanParsed(source, core.parseOptions(options));
}

// The object of `source` with its `verdict`: whether the file passes `limits`, the names and
// figures of quarvel-json's --limit and --policy (`{ frames: 1000, require: ['opens'] }`), and
// the reasons where it does not.
async function check(source, limits, options) {
  const parsed = core.parseOptions(options);
  parsed.limits = core.parseLimits(limits);
  return scanParsed(source, parsed);
}

async function scanParsed(source, parsed) {
  const file = pathOf(source);
  if (file !== null) return JSON.parse(core.scanFile(file, parsed));
  const view = bytesOf(source);
  if (view !== null) return JSON.parse(core.scanBytes(view, '-', parsed));
  if (isReadable(source) || isWebStream(source)) return scanStream(source, parsed);
  throw new TypeError(`a scan takes ${sources}; got ${core.describe(source)}`);
}

module.exports = { scan, scanSync, scanMany, check };
