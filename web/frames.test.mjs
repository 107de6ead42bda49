// The frames' timing from image records built here as quarvel_web.cpp lays them out: each
// image's graphic control as the scan gave it, the loop count the scan counted, the whole as
// browsers play it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { image_words } from './blocks.js';
import { animation_text, frame_caption, frames_of, timing_text } from './frames.js';
import { records } from './records.js';

// Image records of [block index, control] each, the control null or [flags, delay, index]:
// word 5's flag 8 says one applies, word 12 holds it.
function images_of(rows) {
  const images = new records(image_words);
  images.add(Uint32Array.from(rows.flatMap(([block, control]) => {
    const words = new Array(image_words).fill(0);
    words[0] = block;
    words[5] = 2 << 8;  // an LZW code size of 2, which the control's bits must not disturb
    if (control) {
      const [flags, delay, index] = control;
      words[5] |= 8;
      words[12] = (flags | (delay << 8) | (index << 24)) >>> 0;
    }
    return words;
  })));
  return images;
}

test('each image takes the graphic control the scan gave it', () => {
  // Controls of disposal 2 and delay 1, of disposal 3, delay 25 and transparent 7 (its flag
  // set), of delay 65535 with index 255 but no transparent flag; an image without one.
  const images = images_of([[4, [0x08, 1, 0]], [6, [0x0D, 25, 7]], [7, null],
    [9, [0x00, 65535, 255]]]);
  const timing = frames_of(images, { frames: 4, plays: 5, played_ms: 0, loop_given: true, loop_count: 4 });
  assert.equal(timing.loop, 4);
  assert.deepEqual(timing.frames.map((f) => [f.block, f.number, f.disposal, f.delay, f.transparent]),
                   [[4, 1, 2, 1, null], [6, 2, 3, 25, 7], [7, 3, 0, 0, null], [9, 4, 0, 65535, null]]);
  assert.deepEqual(timing.frames.slice(0, 3).map(frame_caption), ['100 ms (delay 1), restore to background',
    '250 ms, restore to previous', '100 ms (delay 0), no disposal given: left in place']);
  const three = frames_of(images_of([[4, [0x08, 1, 0]], [6, [0x0D, 25, 7]], [7, null]]),
                          { loop_given: true, loop_count: 4 });
  assert.equal(timing_text(three), '3 frames, 450 ms a loop as browsers play it (a delay of 0 ' +
    'or 1 hundredth is played as 100 ms); plays 5 times (loop count 4: 4 repeats after the first).');
  assert.equal(animation_text({ frames: 1000, played_ms: 100000, loop_given: false, loop_count: 0 }),
               '1,000 frames, 100.00 s a loop as browsers play it (a delay of 0 or 1 hundredth is ' +
               'played as 100 ms); plays once (no loop count)');
});

test("the loop count is the scan's, none without one", () => {
  const images = images_of([[4, null], [5, null]]);
  assert.equal(frames_of(images, { loop_given: true, loop_count: 0 }).loop, 0);
  assert.equal(frames_of(images, { loop_given: false, loop_count: 0 }).loop, null);
  assert.equal(frames_of(images, null).loop, null);
  assert.equal(frames_of(images_of([]), null).frames.length, 0);
});
