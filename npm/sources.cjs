'use strict';
// What a source is: a path (a string or a file: URL), bytes, a Node Readable or a web
// ReadableStream, told apart by what each offers, so that a stream of another library's that
// behaves as Node's is taken too.
const { Readable } = require('node:stream');
const { fileURLToPath } = require('node:url');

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

module.exports = { sources, bytesOf, pathOf, isReadable, isWebStream };
