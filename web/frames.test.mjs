// The frames' timing from image and played-frame records built here as quarvel_web.cpp lays
// them out: the frames and their delays as the scan's playback gave them, each image's graphic
// control as the scan gave it, the loop count the scan counted, the whole as browsers play it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { image_words } from './blocks.js';
import { animation_text, frame_caption, frames_of, played_words, playback_text, timing_text }
  from './frames.js';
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

// Played-frame records of [image, delay in ms] each.
function played_of(rows) {
  const played = new records(played_words);
  played.add(Uint32Array.from(rows.flatMap(([image, delay_ms]) => [image % 2 ** 32,
    Math.floor(image / 2 ** 32), delay_ms])));
  return played;
}

// Every image played, with the delay browsers give its control's.
const each_played = (images, delays) => played_of(delays.map((ms, image) => [image, ms]));

test('each image takes the graphic control the scan gave it', () => {
  // Controls of disposal 2 and delay 1, of disposal 3, delay 25 and transparent 7 (its flag
  // set), of delay 65535 with index 255 but no transparent flag; an image without one.
  const images = images_of([[4, [0x08, 1, 0]], [6, [0x0D, 25, 7]], [7, null],
    [9, [0x00, 65535, 255]]]);
  const timing = frames_of(each_played(images, [100, 250, 100, 655350]), images,
                           { frames: 4, loop_given: true, loop_count: 4 });
  assert.equal(timing.loop, 4);
  assert.deepEqual(timing.frames.map((f) => [f.block, f.number, f.disposal, f.delay, f.transparent]),
                   [[4, 1, 2, 1, null], [6, 2, 3, 25, 7], [7, 3, 0, 0, null], [9, 4, 0, 65535, null]]);
  assert.deepEqual(timing.frames.slice(0, 3).map(frame_caption), ['100 ms (delay 1), restore to background',
    '250 ms, restore to previous', '100 ms (delay 0), no disposal given: left in place']);
  const three_images = images_of([[4, [0x08, 1, 0]], [6, [0x0D, 25, 7]], [7, null]]);
  const three = frames_of(each_played(three_images, [100, 250, 100]), three_images,
                          { loop_given: true, loop_count: 4 });
  assert.equal(timing_text(three), '3 frames, 450 ms a loop as browsers play it (a delay of 0 ' +
    'or 1 hundredth is played as 100 ms); plays 5 times (loop count 4: 4 repeats after the first).');
  assert.equal(animation_text({ frames: 1000, played_ms: 100000, loop_given: false, loop_count: 0 }),
               '1,000 frames, 100.00 s a loop as browsers play it (a delay of 0 or 1 hundredth is ' +
               'played as 100 ms); plays once (no loop count)');
});

test("the loop count is the scan's, none without one", () => {
  const images = images_of([[4, null], [5, null]]);
  const played = each_played(images, [100, 100]);
  assert.equal(frames_of(played, images, { loop_given: true, loop_count: 0 }).loop, 0);
  assert.equal(frames_of(played, images, { loop_given: false, loop_count: 0 }).loop, null);
  assert.equal(frames_of(played, images, null).loop, null);
  assert.equal(frames_of(played_of([]), images_of([]), null).frames.length, 0);
});

test('the frames are those the playback plays, with its delays, not one for each image', () => {
  // Four images; the browsers play the first and the third (the second, say, fails and is
  // shown as the first stays), the fourth past the trailer never: each with the delay
  // played, whatever its control declares.
  const images = images_of([[4, [0x00, 0, 0]], [6, [0x04, 30, 0]], [8, [0x08, 7, 0]], [10, null]]);
  const timing = frames_of(played_of([[0, 100], [2, 70]]), images, { loop_given: false });
  assert.deepEqual(timing.frames.map((f) => [f.block, f.number, f.delay, f.delay_ms]),
                   [[4, 1, 0, 100], [8, 3, 7, 70]]);
  assert.deepEqual(timing.frames.map(frame_caption),
                   ['100 ms (delay 0), no disposal given: left in place', '70 ms, restore to background']);
  assert.match(timing_text(timing), /^2 frames, 170 ms a loop/);
  // An image past the images the page holds is none of its frames.
  assert.equal(frames_of(played_of([[7, 100]]), images, null).frames.length, 0);
  // Past 2^32 images the index still finds its record's place.
  assert.equal(played_of([[2 ** 32 + 5, 20]]).wide(0, 0), 2 ** 32 + 5);
});

test('the playback in one line: frames, a loop, the canvas, the bytes composing it takes', () => {
  const cases = [
    [{ opens: true, frames: 12, duration_ms: 1250, canvas_width: 1920, canvas_height: 1080,
      rgba_bytes: 99532800 },
    'plays in browsers as 12 frames, 1.25 s a loop, canvas 1,920 × 1,080; a decoder composing it needs 99.5 MB'],
    [{ opens: true, frames: 1, duration_ms: 100, canvas_width: 2, canvas_height: 2, rgba_bytes: 16 },
      'shows in browsers as 1 frame, canvas 2 × 2; a decoder composing it needs 16 bytes'],
    [{ opens: false, frames: 0, duration_ms: 0, canvas_width: 0, canvas_height: 0, rgba_bytes: 17179344900 },
      'browsers show nothing of it; a decoder composing it needs 17,179.3 MB'],
    [{ opens: true, frames: 2, duration_ms: 200, canvas_width: 40, canvas_height: 30, rgba_bytes: 9600 },
      'plays in browsers as 2 frames, 0.20 s a loop, canvas 40 × 30; a decoder composing it needs 9.6 kB'],
  ];
  for (const [playback, text] of cases) assert.equal(playback_text(playback), text);
});
