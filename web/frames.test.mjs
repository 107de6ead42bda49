// The frames' timing from block records and bytes built here: each image's graphic control,
// the loop count browsers play, the whole as browsers play it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { kind } from './blocks.js';
import { animation_text, frame_caption, frames_of, timing_text } from './frames.js';
import { records } from './records.js';

function store(rows) {
  const blocks = new records(8);
  blocks.add(Uint32Array.from(rows.flatMap(([k, detail, offset, figure = 0]) =>
    [k | (detail << 8), offset, 0, 1, 0, 0, 0, figure])));
  return blocks;
}

test('each image takes the graphic control since the image before it', () => {
  const bytes = new Uint8Array(64);
  // A loop count of 4 at 0, graphic controls at 20 (disposal 2, delay 1) and 30 (disposal 3,
  // delay 25, transparent 7); the images at 40 and 50, and one at 60 with no control.
  bytes.set([0x21, 0xFF, 11, ...Buffer.from('NETSCAPE2.0'), 3, 1, 4, 0, 0], 0);
  bytes.set([0x21, 0xF9, 4, 0x08, 1, 0, 0, 0], 20);
  bytes.set([0x21, 0xF9, 4, 0x0D, 25, 0, 7, 0], 30);
  const blocks = store([[kind.extension, 0xFF, 0], [kind.extension, 0xF9, 20], [kind.image, 0, 40, 1],
    [kind.extension, 0xF9, 30], [kind.image, 0, 50, 2], [kind.image, 0, 60, 3]]);
  const timing = frames_of(blocks, bytes);
  assert.equal(timing.loop, 4);
  assert.deepEqual(timing.frames.map((f) => [f.number, f.disposal, f.delay, f.transparent]),
                   [[1, 2, 1, null], [2, 3, 25, 7], [3, 0, 0, null]]);
  assert.deepEqual(timing.frames.map(frame_caption), ['100 ms (delay 1), restore to background',
    '250 ms, restore to previous', '100 ms (delay 0), no disposal given: left in place']);
  assert.equal(timing_text(timing), '3 frames, 450 ms a loop as browsers play it (a delay of 0 ' +
    'or 1 hundredth is played as 100 ms); plays 5 times (loop count 4: 4 repeats after the first).');
  assert.equal(animation_text({ frames: 1000, played_ms: 100000, loop_given: false, loop_count: 0 }),
               '1,000 frames, 100.00 s a loop as browsers play it (a delay of 0 or 1 hundredth is ' +
               'played as 100 ms); plays once (no loop count)');
});

test("the loop count is the last block's that has one, as browsers play it", () => {
  const bytes = new Uint8Array(64);
  // NETSCAPE2.0 looping 4 times at 0, ANIMEXTS1.0 for ever at 20, and at 40 a NETSCAPE2.0
  // block with only a buffer size (sub-block 2), which leaves the loop count as it is.
  bytes.set([0x21, 0xFF, 11, ...Buffer.from('NETSCAPE2.0'), 3, 1, 4, 0, 0], 0);
  bytes.set([0x21, 0xFF, 11, ...Buffer.from('ANIMEXTS1.0'), 3, 1, 0, 0, 0], 20);
  bytes.set([0x21, 0xFF, 11, ...Buffer.from('NETSCAPE2.0'), 5, 2, 0, 1, 0, 0], 40);
  const blocks = store([[kind.extension, 0xFF, 0], [kind.extension, 0xFF, 20],
    [kind.extension, 0xFF, 40], [kind.image, 0, 60, 1]]);
  assert.equal(frames_of(blocks, bytes).loop, 0);
  assert.equal(frames_of(store([[kind.extension, 0xFF, 0], [kind.image, 0, 60, 1]]), bytes).loop, 4);
});
