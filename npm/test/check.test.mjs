// check(): each file held to limits, its object with the verdict that quarvel-json gives with
// the same limits as a policy, and the limits it refuses.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Readable } from 'node:stream';
import { test } from 'node:test';

import {
  asUnnamed, corpus, examples, native, noNative, packageDir, temporaryDirectory,
} from './support.mjs';

const { check, scan } = await import(path.join(packageDir, 'index.mjs'));

// Limits that refuse some of the corpus and pass the rest, every requirement among them.
const policies = [
  { frames: 1 },
  { bytes: 20000, width: 300, height: 300 },
  { canvas_pixels: 65536, frame_pixels: 10000, total_pixels: 1000000, area_sum: 500000 },
  { duration_ms: 1000 },
  { require: 'opens' },
  { require: ['complete', 'verified'], frames: 100 },
];

test('check gives the object and verdict of quarvel-json with the same policy',
  { skip: noNative }, async (t) => {
    const files = [...examples, ...corpus];
    const dir = temporaryDirectory(t);
    for (const [number, limits] of policies.entries()) {
      await t.test(JSON.stringify(limits), async () => {
        const policy = path.join(dir, `policy-${number}.json`);
        fs.writeFileSync(policy, JSON.stringify(limits));
        const expected = native(files, ['--policy', policy]);
        const verdicts = new Set();
        for (let i = 0; i < files.length; ++i) {
          const got = await check(files[i], limits);
          assert.deepEqual(got, expected[i], files[i]);
          verdicts.add(got.verdict?.accept);
        }
        // Each policy both accepts and refuses, so that the verdict's every side is held.
        if (corpus.length > 0) assert.deepEqual([...verdicts].sort(), [false, true]);
      });
    }
  });

test('check takes every kind of source and the scan\'s options', { skip: noNative },
  async (t) => {
    const file = examples.find((name) => name.includes('animation')) ?? examples[0];
    const dir = temporaryDirectory(t);
    const policy = path.join(dir, 'policy.json');
    fs.writeFileSync(policy, JSON.stringify({ frames: 1 }));
    const [expected] = native([file], ['--policy', policy, '--summary']);
    assert.equal(expected.verdict.accept, false);
    const bytes = fs.readFileSync(file);
    const options = { summary: true };
    assert.deepEqual(await check(file, { frames: 1 }, options), expected);
    assert.deepEqual(await check(bytes, { frames: 1 }, options), asUnnamed(expected));
    assert.deepEqual(await check(Readable.from([bytes]), { frames: 1 }, options),
      asUnnamed(expected));
    // A scan after a check is held to no limit.
    assert.equal((await scan(file)).verdict, undefined);
  });

test('limits that check does not take', async (t) => {
  const cases = [
    ['not an object', null, TypeError, /limits must be an object/],
    ['an array', [1], TypeError, /limits must be an object/],
    ['an unknown name', { framez: 1 }, TypeError, /unknown limit 'framez'/],
    ['a string value', { frames: '10' }, TypeError, /'frames' must be a number/],
    ['0', { frames: 0 }, RangeError, /invalid limit 'frames': 0/],
    ['a fraction', { bytes: 1.5 }, RangeError, /invalid limit 'bytes'/],
    ['a negative number', { width: -1 }, RangeError, /invalid limit 'width'/],
    ['an unknown requirement', { require: ['whole'] }, TypeError, /invalid requirement 'whole'/],
    ['a requirement not a string', { require: [1] }, TypeError, /limit 'require' takes/],
  ];
  for (const [name, limits, Type, words] of cases) {
    await t.test(name, async () => {
      await assert.rejects(check(examples[0], limits), (error) => error instanceof Type &&
        words.test(error.message));
    });
  }
});
