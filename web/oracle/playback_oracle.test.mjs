// The judgement of a `playback` against what the browsers tell, on what ImageDecoder returns
// written out by hand: each way a playback can be wrong must be caught, and what a browser
// does not tell must not be held against it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { as_played, judge } from './playback_oracle.mjs';

// What browser_decode.mjs tells of a file: each frame's duration in µs, the repetition count.
const shown = (durations_us, repetition_count, width = 8, height = 8) => ({
  durations_us, repetition_count, width, height,
});

// Three frames of 0, 20 and 110 ms, no loop block: Chromium gives delays as declared and
// Firefox as played.
const chromium = shown([0, 20_000, 110_000], 0);
const firefox = shown([100_000, 20_000, 110_000], 0);
const right = {
  opens: true, canvas: { width: 8, height: 8 },
  frames: [{ image: 0, delay_ms: 100 }, { image: 1, delay_ms: 20 }, { image: 2, delay_ms: 110 }],
  loop_count: null, plays: 1, duration_ms: 230, all_plays_ms: 230,
};
const changed = (members) => ({ playback: { ...right, ...members }, findings: [] });

test('a playback is judged member by member against Chromium', () => {
  const table = [
    ['as shown', changed({}), 0],
    ['a delay as declared, not as played', changed({ frames: [{ image: 0, delay_ms: 0 },
      ...right.frames.slice(1)] }), 1],
    ['a frame too many', changed({ frames: [...right.frames, { image: 3, delay_ms: 100 }] }), 1],
    ['a frame too few', changed({ frames: right.frames.slice(0, 2) }), 1],
    ['not opened', changed({ opens: false }), 1],
    ['the screen, not the canvas', changed({ canvas: { width: 8, height: 4 } }), 1],
    ['played twice', changed({ plays: 2, all_plays_ms: 460 }), 2],
    ['a loop count without a block', changed({ loop_count: 1 }), 1],
    ['one play for ever', changed({ all_plays_ms: null }), 1],
    ['no playback at all', { findings: [] }, 1],
    ['no GIF, as if it opened nothing', { playback: null, findings: [] }, 2],
  ];
  for (const [what, object, faults] of table) {
    assert.equal(judge(object, as_played(chromium), as_played(firefox)).length, faults, what);
  }
});

test('where the browsers differ, a portability finding is asked for', () => {
  const grown = shown([0], 'Infinity', 28, 28);
  const screen = shown([null], 0, 16, 16);
  const playback = { opens: true, canvas: { width: 28, height: 28 },
    frames: [{ image: 0, delay_ms: 100 }], loop_count: null, plays: 1, duration_ms: 100,
    all_plays_ms: 100 };
  const faults = (findings) => judge({ playback, findings }, as_played(grown), as_played(screen));
  assert.equal(faults([]).length, 1);
  assert.equal(faults([{ code: 'image_outside_screen' }]).length, 1);
  assert.deepEqual(faults([{ code: 'first_image_grows_canvas' }]), []);
  // Firefox's view is never the one playback must follow.
  const firefox_like = { ...playback, canvas: { width: 16, height: 16 } };
  assert.equal(judge({ playback: firefox_like, findings: [{ code: 'first_image_grows_canvas' }] },
    as_played(grown), as_played(screen)).length, 1);
});

test('what a browser does not tell is not held against playback', () => {
  // A still: Chromium says Infinity for its repetitions whatever the file holds, Firefox gives
  // it no duration; neither is a difference, and any loop count may stand.
  const still = { opens: true, canvas: { width: 8, height: 8 },
    frames: [{ image: 0, delay_ms: 100 }], loop_count: 2, plays: 3, duration_ms: 100,
    all_plays_ms: 300 };
  assert.deepEqual(judge({ playback: still, findings: [] }, as_played(shown([0], 'Infinity')),
    as_played(shown([null], 0))), []);
  // Nothing opens: no canvas to hold playback's to.
  const closed = { opens: false, canvas: { width: 0, height: 0 }, frames: [], loop_count: null,
    plays: 1, duration_ms: 0, all_plays_ms: 0 };
  assert.deepEqual(judge({ playback: closed, findings: [] }, as_played(shown([], null)),
    as_played(shown([], 0))), []);
  // No GIF at all: a playback of null.
  assert.deepEqual(judge({ playback: null, findings: [] }, as_played(shown([], null)),
    as_played(shown([], 0))), []);
  // But a still's delay Chromium does tell.
  assert.equal(judge({ playback: { ...still, frames: [{ image: 0, delay_ms: 0 }] }, findings: [] },
    as_played(shown([0], 'Infinity')), as_played(shown([null], 0))).length, 1);
});

test('for ever is a repetition count of Infinity, and plays one more than the count', () => {
  assert.deepEqual(
    [as_played(shown([0, 0], 'Infinity')), as_played(shown([0, 0], 3)), as_played(shown([0, 0], 0))]
      .map((view) => [view.plays, view.loop_count, view.all_plays_ms]),
    [[null, 0, null], [4, 3, 800], [1, null, 200]]);
});
