// What the package's tests share: where the package, the native quarvel-json and the GIFs are,
// the native program's objects for a list of files, and a builder of GIF files byte by byte.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '..', '..');
// The package's folder in the WebAssembly build (its CTest test says which).
export const packageDir = path.resolve(process.env.QUARVEL_NPM_PACKAGE ??
  path.join(root, 'build', 'wasm', 'npm', 'quarvel'));
export const tarball = process.env.QUARVEL_NPM_TARBALL;
// The native program that every object is held against (tools/test_wasm.sh names it).
export const nativeJson = process.env.QUARVEL_NATIVE_JSON ??
  path.join(root, 'build', 'release', 'quarvel-json');
export const haveNative = fs.existsSync(nativeJson);
export const noNative = haveNative ? false
  : `no native quarvel-json at ${nativeJson}: set QUARVEL_NATIVE_JSON`;

export const examples = fs.readdirSync(path.join(root, 'examples'))
  .filter((name) => name.endsWith('.gif')).sort()
  .map((name) => path.join(root, 'examples', name));
const corpusDir = path.join(root, '..', 'shared', 'corpus');
export const corpus = fs.existsSync(corpusDir)
  ? fs.readdirSync(corpusDir).filter((name) => /\.gif$/i.test(name)).sort()
    .map((name) => path.join(corpusDir, name))
  : [];

// The objects quarvel-json writes for `files`, with `flags`, one job, in their order.
export function native(files, flags = []) {
  const run = spawnSync(nativeJson, [...flags, '-j', '1', '--no-progress', '-0',
    '--files-from', '-'], { input: files.map((file) => `${file}\0`).join(''),
    maxBuffer: 1 << 30, encoding: 'utf8' });
  if (run.error) throw run.error;
  const lines = run.stdout.split('\n').filter((line) => line !== '');
  if (lines.length !== files.length) {
    throw new Error(`quarvel-json gave ${lines.length} lines for ${files.length} files: ${run.stderr}`);
  }
  return lines.map((line) => JSON.parse(line));
}

export function temporaryDirectory(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvel-npm-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A GIF laid down byte by byte: header, screen with a 2-colour global table, then the blocks
// asked for. `data(n)` is an image of 1x1 pixels whose data chain holds `n` bytes in
// sub-blocks of 255 (the rest in a last one), `loop(count)` a NETSCAPE2.0 block, `control`
// a Graphic Control, `comment(text)`, `raw(bytes)` anything, `end()` the terminator.
export class Gif {
  constructor() {
    this.parts = [Buffer.from('GIF89a'), Buffer.from([1, 0, 1, 0, 0x80, 0, 0]),
      Buffer.from([0, 0, 0, 255, 255, 255])];
  }
  raw(bytes) {
    this.parts.push(Buffer.from(bytes));
    return this;
  }
  chain(n) {
    const blocks = [];
    for (let left = n; left > 0; left -= 255) {
      const size = Math.min(255, left);
      const block = Buffer.alloc(size + 1, 0x55);
      block[0] = size;
      blocks.push(block);
    }
    blocks.push(Buffer.from([0]));
    return Buffer.concat(blocks);
  }
  data(n) {
    this.raw([0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2]);
    this.parts.push(this.chain(n));
    return this;
  }
  control(delayCs, transparent = null) {
    return this.raw([0x21, 0xf9, 4, transparent === null ? 0 : 1, delayCs & 255, delayCs >> 8,
      transparent ?? 0, 0]);
  }
  loop(count) {
    return this.raw([0x21, 0xff, 11, ...Buffer.from('NETSCAPE2.0'), 3, 1, count & 255,
      count >> 8, 0]);
  }
  comment(text) {
    this.raw([0x21, 0xfe]);
    const bytes = Buffer.from(text);
    for (let at = 0; at < bytes.length; at += 255) {
      const piece = bytes.subarray(at, at + 255);
      this.raw([piece.length]);
      this.parts.push(piece);
    }
    return this.raw([0]);
  }
  end() {
    return this.raw([0x3b]);
  }
  bytes() {
    return Buffer.concat(this.parts);
  }
}

// The object with its path as a bytes or stream source names it.
export function asUnnamed(object) {
  return { ...object, path: '-' };
}
