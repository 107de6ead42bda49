// What goes wrong: paths that cannot be scanned, sources and options that are not what the
// package takes, streams that fail midway, and no worker left behind after any of it.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Readable } from 'node:stream';
import { test } from 'node:test';
import { inspect } from 'node:util';

import { Gif, examples, packageDir, temporaryDirectory } from './support.mjs';

const { scan, scanSync, scanMany } = await import(path.join(packageDir, 'index.mjs'));

async function collect(iterator) {
  const all = [];
  for await (const object of iterator) all.push(object);
  return all;
}

test('a path that cannot be opened rejects with Node\'s error and the path', async (t) => {
  const dir = temporaryDirectory(t);
  const missing = path.join(dir, 'missing.gif');
  const cases = [
    { name: 'a missing file', source: missing, code: 'ENOENT', file: missing },
    { name: 'a directory', source: dir, code: 'EISDIR', file: dir },
    { name: 'a file below a file', source: path.join(examples[0], 'x.gif'), code: 'ENOTDIR',
      file: path.join(examples[0], 'x.gif') },
    { name: 'a missing file: URL', source: new URL(`file://${missing}`), code: 'ENOENT',
      file: missing },
  ];
  for (const { name, source, code, file } of cases) {
    await t.test(name, async () => {
      await assert.rejects(scan(source), (error) => {
        assert.ok(error instanceof Error);
        assert.equal(error.code, code);
        assert.equal(error.path, file);
        assert.equal(typeof error.errno, 'number');
        assert.match(error.message, new RegExp(code));
        return true;
      });
    });
  }
  await t.test('in scanMany, in its place after the objects before it', async () => {
    const seen = [];
    await assert.rejects(async () => {
      for await (const object of scanMany([examples[0], examples[1], missing, examples[2]],
        { jobs: 2 })) {
        seen.push(object.path);
      }
    }, (error) => error.code === 'ENOENT' && error.path === missing);
    assert.deepEqual(seen, [examples[0], examples[1]]);
  });
});

test('a source or option that is not what the package takes', async (t) => {
  const sources = [
    ['a number', 42, /got number 42/],
    ['null', null, /got null/],
    ['undefined', undefined, /got undefined/],
    ['a plain object', { path: 'x.gif' }, /got an instance of Object/],
    ['a Date', new Date(0), /got an instance of Date/],
    ['an array of bytes', [0x47, 0x49, 0x46], /got an instance of Array/],
    ['a URL of https:', new URL('https://example.invalid/a.gif'), /only file: URLs.*https:/],
  ];
  for (const [name, source, words] of sources) {
    await t.test(`scan of ${name} is a TypeError naming it`, async () => {
      await assert.rejects(scan(source), (error) => error instanceof TypeError &&
        words.test(error.message));
    });
  }
  await t.test('scanSync of a path is a TypeError', () => {
    assert.throws(() => scanSync(examples[0]), (error) => error instanceof TypeError &&
      /got the string/.test(error.message));
  });
  await t.test('scanMany of a string, and of a number among its paths', async () => {
    await assert.rejects(collect(scanMany(examples[0])), TypeError);
    await assert.rejects(collect(scanMany([examples[0], 7])), (error) =>
      error instanceof TypeError && /got number 7/.test(error.message));
  });
  const options = [
    [{ jobs: 0 }, RangeError],
    [{ jobs: -1 }, RangeError],
    [{ jobs: 1.5 }, RangeError],
    [{ jobs: NaN }, RangeError],
    [{ jobs: Infinity }, RangeError],
    [{ jobs: 257 }, RangeError],
    [{ jobs: '2' }, TypeError],
    [{ textLimit: -1 }, RangeError],
    [{ textLimit: 2.5 }, RangeError],
    [{ textLimit: '5' }, TypeError],
    [{ verify: 'yes' }, TypeError],
    [{ text_limit: 5 }, TypeError],
  ];
  for (const [given, Type] of options) {
    await t.test(`${inspect(given)} is a ${Type.name}`, async () => {
      await assert.rejects(collect(scanMany([examples[0]], given)), Type);
      if (!('jobs' in given)) {
        await assert.rejects(scan(examples[0], given), Type);
        assert.throws(() => scanSync(fs.readFileSync(examples[0]), given), Type);
      }
    });
  }
  await t.test('a stream of strings is a TypeError', async () => {
    await assert.rejects(scan(Readable.from(['GIF89a'], { objectMode: true })),
      (error) => error instanceof TypeError && /gave the string/.test(error.message));
  });
});

// A Readable that gives `bytes` in 1000-byte chunks and then fails with `error`.
function failingReadable(bytes, error) {
  let at = 0;
  return new Readable({
    read() {
      if (at < bytes.length) {
        this.push(bytes.subarray(at, at + 1000));
        at += 1000;
      } else {
        this.destroy(error);
      }
    },
  });
}

test('a stream that fails midway rejects with its own error', async (t) => {
  // The failure comes inside an image's data, in the scan's second slice.
  const bytes = new Gif().data(3 << 20).end().bytes().subarray(0, (1 << 20) + 5000);
  await t.test('a Node Readable', async () => {
    const error = new Error('the upload was cut');
    await assert.rejects(scan(failingReadable(bytes, error)), (thrown) => thrown === error);
  });
  await t.test('a web ReadableStream', async () => {
    const error = new Error('the fetch was cut');
    let at = 0;
    const stream = new ReadableStream({
      pull(controller) {
        if (at < bytes.length) {
          controller.enqueue(bytes.subarray(at, at + 4096));
          at += 4096;
        } else {
          controller.error(error);
        }
      },
    });
    await assert.rejects(scan(stream), (thrown) => thrown === error);
  });
  await t.test('a stream that fails before its first byte', async () => {
    const error = Object.assign(new Error('gone'), { code: 'ECONNRESET' });
    await assert.rejects(scan(failingReadable(Buffer.alloc(0), error)), (thrown) =>
      thrown === error);
  });
});

// Each script ends on its own only when no worker of the package is left: one left would keep
// its process alive until the time runs out.
test('no worker is left behind, however a scan ends', async (t) => {
  const index = JSON.stringify(path.join(packageDir, 'index.cjs'));
  const gif = JSON.stringify(examples[0]);
  const scripts = [
    ['a stream that fails', `
      const { Readable } = require('node:stream');
      const stream = new Readable({ read() { this.push(Buffer.from('GIF89a')); this.destroy(new Error('cut')); } });
      scan(stream).then(() => process.exit(3), (error) => { if (error.message !== 'cut') process.exit(4); });`],
    ['a stream that is not a GIF, left unread', `
      const { Readable } = require('node:stream');
      const stream = new Readable({ read() { this.push(Buffer.alloc(65536, 0x20)); } });
      scan(stream).then((object) => { if (object.status !== 1) process.exit(5); });`],
    ['a stream of strings', `
      const { Readable } = require('node:stream');
      scan(Readable.from(['x'], { objectMode: true })).then(() => process.exit(3), () => {});`],
    ['a loop over scanMany left at its first object', `
      (async () => { for await (const object of scanMany([${gif}, ${gif}, ${gif}, ${gif}], { jobs: 3 })) break; })();`],
    ['scanMany that throws for a missing file', `
      (async () => { try { for await (const o of scanMany([${gif}, '/no/such.gif', ${gif}], { jobs: 2 })); process.exit(3); } catch (e) { if (e.code !== 'ENOENT') process.exit(4); } })();`],
  ];
  for (const [name, body] of scripts) {
    await t.test(name, () => {
      const run = spawnSync(process.execPath, ['-e',
        `const { scan, scanMany } = require(${index});\n${body}`],
      { encoding: 'utf8', timeout: 60000 });
      assert.equal(run.signal, null, `still running after 60 s: a worker was left (${run.stderr})`);
      assert.equal(run.status, 0, run.stderr);
    });
  }
});
