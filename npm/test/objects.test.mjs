// The package's objects against the native quarvel-json's: every corpus file and example in
// each form of object, files cut short at the places that change what an object holds, and
// every kind of source giving the same object for the same bytes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Readable } from 'node:stream';
import { pathToFileURL } from 'node:url';
import { test } from 'node:test';

import {
  Gif, asUnnamed, corpus, examples, native, noNative, packageDir, temporaryDirectory,
} from './support.mjs';

const { scan, scanSync, scanMany } = await import(path.join(packageDir, 'index.mjs'));

async function collect(iterator) {
  const all = [];
  for await (const object of iterator) all.push(object);
  return all;
}

// Each form of object, as the option and as quarvel-json's flag.
const forms = [
  { name: 'plain', options: {}, flags: [] },
  { name: 'verify', options: { verify: true }, flags: ['--verify'] },
  { name: 'colors', options: { colors: true }, flags: ['--colors'] },
  { name: 'summary', options: { summary: true }, flags: ['--summary'] },
  { name: 'text limit 5', options: { textLimit: 5 }, flags: ['--text-limit', '5'] },
  { name: 'text limit 0 (all)', options: { textLimit: 0 }, flags: ['--text-limit', '0'] },
];

test('every corpus file and example makes the object quarvel-json makes', { skip: noNative },
  async (t) => {
    const files = [...examples, ...corpus];
    assert.ok(files.length > examples.length || corpus.length === 0);
    for (const form of forms) {
      await t.test(form.name, async () => {
        const expected = native(files, form.flags);
        const got = await collect(scanMany(files, { ...form.options, jobs: 2 }));
        assert.equal(got.length, files.length);
        for (let i = 0; i < files.length; ++i) assert.deepEqual(got[i], expected[i], files[i]);
      });
    }
  });

// Cut where a figure, a block or a status changes: inside the header, the global table, an
// image descriptor, the code size, a sub-block's length byte or its data, and before the
// terminator.
test('files cut short make the object quarvel-json makes', { skip: noNative }, async (t) => {
  const whole = new Gif().control(7, 1).loop(0).comment('cut here').data(600).end().bytes();
  const dir = temporaryDirectory(t);
  const files = [];
  for (let length = 0; length <= whole.length; ++length) {
    const file = path.join(dir, `cut-${length}.gif`);
    fs.writeFileSync(file, whole.subarray(0, length));
    files.push(file);
  }
  const expected = native(files);
  const got = await collect(scanMany(files, { jobs: 2 }));
  const statuses = new Set();
  for (let i = 0; i < files.length; ++i) {
    assert.deepEqual(got[i], expected[i], files[i]);
    statuses.add(got[i].status);
    assert.deepEqual(scanSync(whole.subarray(0, i)), asUnnamed(expected[i]), `${i} bytes`);
  }
  // The cuts reach every status a cut file can have.
  assert.deepEqual([...statuses].sort(), [0, 1, 2, 3]);
});

// Readable streams giving `chunk` bytes at a time.
function readable(bytes, chunk) {
  return Readable.from((function* pieces() {
    for (let at = 0; at < bytes.length; at += chunk) yield bytes.subarray(at, at + chunk);
  })(), { objectMode: false });
}

function webStream(bytes, chunk) {
  let at = 0;
  return new ReadableStream({
    pull(controller) {
      if (at >= bytes.length) {
        controller.close();
        return;
      }
      controller.enqueue(new Uint8Array(bytes.subarray(at, at + chunk)));
      at += chunk;
    },
  });
}

test('each kind of source gives the object of the same bytes', { skip: noNative }, async (t) => {
  // Past one slice (1 MiB) of the module's reads, with stray bytes after the terminator, so that
  // slices, chunks and blocks end in every relation to each other.
  const big = new Gif().loop(3).control(4).data(3 * 1024 * 1024 + 77).control(9).data(1)
    .raw(Buffer.alloc(5000, 7)).end().raw([1, 2, 3]).bytes();
  const dir = temporaryDirectory(t);
  const bigFile = path.join(dir, 'big.gif');
  fs.writeFileSync(bigFile, big);
  for (const file of [...examples.slice(0, 3), bigFile]) {
    const [expected] = native([file]);
    const bytes = fs.readFileSync(file);
    const unnamed = asUnnamed(expected);
    const copy = new Uint8Array(bytes);
    const sources = [
      ['a path', () => scan(file), expected],
      ['a file: URL', () => scan(pathToFileURL(file)), expected],
      ['a Buffer', () => scan(bytes), unnamed],
      ['a Uint8Array', () => scan(copy), unnamed],
      ['an ArrayBuffer', () => scan(copy.buffer), unnamed],
      ['a Buffer inside a larger one', () => scan(Buffer.concat([Buffer.alloc(3, 0x47), bytes])
        .subarray(3)), unnamed],
      ['scanSync', async () => scanSync(bytes), unnamed],
      ['a file stream', () => scan(fs.createReadStream(file)), unnamed],
      ['a Readable of 1-byte chunks', () => scan(readable(bytes, 1)), unnamed],
      ['a Readable of 1 MiB + 1 chunks', () => scan(readable(bytes, (1 << 20) + 1)), unnamed],
      ['a web ReadableStream of 4093-byte chunks', () => scan(webStream(bytes, 4093)), unnamed],
    ];
    for (const [name, make, wanted] of sources) {
      // One-byte chunks of the 3 MiB file would take minutes of hand-overs.
      if (file === bigFile && name.includes('1-byte')) continue;
      await t.test(`${path.basename(file)} as ${name}`, async () => {
        assert.deepEqual(await make(), wanted);
      });
    }
  }
});

test('the options reach every kind of source', { skip: noNative }, async () => {
  const file = examples.find((name) => name.includes('comment')) ?? examples[0];
  const bytes = fs.readFileSync(file);
  for (const form of forms) {
    const [expected] = native([file], form.flags);
    assert.deepEqual(await scan(file, form.options), expected, form.name);
    assert.deepEqual(scanSync(bytes, form.options), asUnnamed(expected), form.name);
    assert.deepEqual(await scan(readable(bytes, 10), form.options), asUnnamed(expected),
      form.name);
  }
});

test('a read that fails after the open is in the object, as in quarvel-json', { skip: noNative },
  async () => {
    // Its reads fail with EIO from the first byte on.
    const [expected] = native(['/proc/self/mem']);
    const got = await scan('/proc/self/mem');
    assert.equal(got.status, 6);
    assert.equal(expected.status, 6);
    // The words are the C library's: glibc's natively, musl's in WebAssembly.
    assert.match(got.read_error, /I\/O error|Input\/output error/);
    assert.deepEqual({ ...got, read_error: '' }, { ...expected, read_error: '' });
  });

test('scanMany gives its objects in the order of the paths whatever the jobs', async () => {
  const files = [...examples, ...corpus.slice(0, 40)];
  const one = await collect(scanMany(files, { jobs: 1 }));
  assert.deepEqual(one.map((object) => object.path), files);
  for (const jobs of [3, 64]) {
    assert.deepEqual(await collect(scanMany(files, { jobs })), one, `${jobs} jobs`);
  }
  // An async iterable of paths and URLs, as a walk gives them.
  async function* walk() {
    for (const file of files) yield pathToFileURL(file);
  }
  assert.deepEqual(await collect(scanMany(walk(), { jobs: 2 })), one);
  assert.deepEqual(await collect(scanMany([], { jobs: 2 })), []);
});

// Objects whose text is all ASCII and objects with other characters (in a name, in a comment
// given whole) in the same batches, with a file that cannot be opened among them: each text
// where it belongs, its characters whole, whatever the kind of its neighbours.
test('scanMany keeps ASCII and other texts apart in a batch', { skip: noNative }, async (t) => {
  const dir = temporaryDirectory(t);
  const kinds = [
    ['plain.gif', new Gif().comment('only ASCII').data(20).end()],
    ['naïve-名前.gif', new Gif().data(20).end()],
    ['comment.gif', new Gif().comment('café, 日本, \u{1F600}').data(20).end()],
    ['bytes.gif', new Gif().raw([0x21, 0xfe, 3, 0xe9, 0xff, 0x80, 0]).data(20).end()],
  ];
  const files = [];
  for (let i = 0; i < 40; ++i) {
    const [name, gif] = kinds[(i * 7) % kinds.length];
    const file = path.join(dir, `${i}-${name}`);
    fs.writeFileSync(file, gif.bytes());
    files.push(file);
  }
  const expected = native(files, ['--text-limit', '0']);
  assert.ok(expected.some((object) => /[^\x00-\x7f]/.test(JSON.stringify(object))));
  assert.ok(expected.some((object) => !/[^\x00-\x7f]/.test(JSON.stringify(object))));
  for (const jobs of [1, 3]) {
    const got = await collect(scanMany(files, { jobs, textLimit: 0 }));
    assert.deepEqual(got, expected, `${jobs} jobs`);
  }
  // A missing file throws in its place, after the objects before it: among the first paths,
  // which the calling thread scans while the workers start, and past the most it scans, where
  // a worker's error is made again in this thread.
  const many = Array.from({ length: 1100 }, (_, i) => files[i % files.length]);
  const manyExpected = Array.from({ length: 1100 }, (_, i) => expected[i % files.length]);
  for (const at of [9, 1050]) {
    const withMissing = [...many.slice(0, at), path.join(dir, 'missing-é.gif'), ...many.slice(at)];
    let given = 0;
    await assert.rejects(async () => {
      for await (const object of scanMany(withMissing, { jobs: 1, textLimit: 0 })) {
        assert.deepEqual(object, manyExpected[given], `object ${given}`);
        ++given;
      }
    }, (error) => {
      assert.equal(error.code, 'ENOENT');
      assert.equal(error.path, withMissing[at]);
      assert.equal(error.errno, -os.constants.errno.ENOENT);
      assert.match(error.message, /^ENOENT: no such file or directory, open '.*missing-é\.gif'$/);
      return true;
    }, `missing at ${at}`);
    assert.equal(given, at);
  }
});

// A stream of `mib` MiB, one image whose data chain fills it, fed in fresh 64 KiB chunks by a
// process of its own, which prints the object's figures and how far its memory grew.
function streamedGrowth(mib) {
  const script = `
    const { Readable } = require('node:stream');
    const { scan } = require(${JSON.stringify(path.join(packageDir, 'index.cjs'))});
    const total = ${mib} << 20;
    const chunk = Buffer.alloc(1 << 16, 0x55);
    for (let at = 0; at < chunk.length; at += 256) chunk[at] = 255;
    const head = Buffer.from([0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0, 0, 0, 0,
      0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2]);
    let sent = -1;
    let peak = 0;
    const stream = new Readable({ read() {
      peak = Math.max(peak, process.memoryUsage().rss);
      if (sent < 0) { this.push(head); sent = 0; return; }
      if (sent >= total) { this.push(Buffer.from([0, 0x3b])); this.push(null); return; }
      this.push(Buffer.from(chunk));
      sent += chunk.length;
    } });
    const before = process.memoryUsage().rss;
    scan(stream).then((object) => console.log(JSON.stringify({ status: object.status,
      bytes: object.bytes, data: object.images[0].data_bytes, grew: peak - before })));`;
  return JSON.parse(execFileSync(process.execPath, ['-e', script], { encoding: 'utf8' }));
}

test('a stream is scanned in slices: its memory stays the same whatever its size', () => {
  const small = streamedGrowth(64);
  const large = streamedGrowth(512);
  for (const [mib, got] of [[64, small], [512, large]]) {
    assert.deepEqual({ status: got.status, bytes: got.bytes, data: got.data },
      { status: 0, bytes: (mib << 20) + 26, data: (mib << 20) / 256 * 255 });
  }
  // Kept chunks would make the larger one's memory grow by about 448 MiB more.
  assert.ok(large.grew - small.grew < 64 << 20,
    `grew by ${small.grew >> 20} MiB for 64 MiB, by ${large.grew >> 20} MiB for 512 MiB`);
});
