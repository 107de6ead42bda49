// A cut file mended by quarvel-fix, as Chromium and Firefox show it: every whole frame of the
// cut input is shown, in order, none fails, and nothing more. Each frame's delay and pixels as
// drawn are held to the browsers' own decoding of the whole file the cut was made from. The
// cut file unmended is decoded beside it, so that a mend which changed nothing would fail: the
// browsers show its cut frame as far as its data goes, one frame too many.
//
//   QUARVEL_FIX=build/release/quarvel-fix node --test web/oracle/mended.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { decode_all } from './browser_decode.mjs';
import { comment, control, header, image, loop, pattern, trailer } from './gif_fixtures.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const program = process.env.QUARVEL_FIX;

const bytes = (...parts) => Buffer.concat(parts.map((part) =>
  Buffer.isBuffer(part) ? part : Buffer.from(part)));

// Where each image's blocks lie, walked here from the bytes alone (not by quarvel): the
// descriptor's offset, its data's first sub-block, and the end of its terminator. An image
// whose chain runs past the end is not listed.
function image_blocks(gif) {
  let at = 13;
  if (gif[10] & 0x80) at += 3 << ((gif[10] & 7) + 1);
  const chain = () => {
    while (at < gif.length && gif[at] !== 0) at += gif[at] + 1;
    at += 1;
  };
  const found = [];
  while (at < gif.length) {
    if (gif[at] === 0x21) {
      at += 2;
      chain();
    } else if (gif[at] === 0x2C) {
      const start = at;
      const flags = gif[at + 9];
      at += 10;
      if (flags & 0x80) at += 3 << ((flags & 7) + 1);
      const data = at + 1;
      at = data;
      chain();
      if (at > gif.length) break;
      found.push({ start, data, end: at });
    } else {
      break;
    }
  }
  return found;
}

// Four 8 x 8 frames of 10, 20, 30 and 40 hundredths, a loop block and a comment among them.
const frame = (i) => [control({ delay: 10 * (i + 1) }), image({ pixels: pattern(8, 8, 4, i) })];
const whole = bytes(header(), loop(0), ...frame(0), comment('between'), ...frame(1), ...frame(2),
  ...frame(3), trailer);
const built = image_blocks(whole);
const built_delays = [100, 200, 300, 400];
const junk = Buffer.from('\x00\xFF junk after the cut \x3B\x21', 'latin1');

// Each cut file: its name, its bytes, the whole file it was cut from, its whole frames, and
// the frames the browsers show of it unmended where that is not one more (the cut one).
const cuts = [];
for (const k of [1, 2, 3]) {
  const { data, end } = built[k];
  // Inside the image's data; then the same with junk after it, which reads as more data.
  const middle = data + ((end - data) >> 1);
  cuts.push({ name: `built/frame_${k}_cut_in_data`, bytes: whole.subarray(0, middle),
    whole: 'built', frames: k });
  cuts.push({ name: `built/frame_${k}_cut_then_junk`,
    bytes: bytes(whole.subarray(0, middle), junk), whole: 'built', frames: k });
}
// Cut inside the last image's descriptor, which the browsers drop as the mend does; and just
// before the last image's terminator, all of its data there.
cuts.push({ name: 'built/last_cut_in_descriptor', bytes: whole.subarray(0, built[3].start + 5),
  whole: 'built', frames: 3, unmended: 3 });
// Cut by the end inside an extension, which the browsers also drop: the comment after the first
// frame, and the last image's control; and a file whose whole frames lack only the trailer.
cuts.push({ name: 'built/cut_in_comment', bytes: whole.subarray(0, built[0].end + 3),
  whole: 'built', frames: 1, unmended: 1 });
cuts.push({ name: 'built/cut_in_last_control', bytes: whole.subarray(0, built[3].start - 4),
  whole: 'built', frames: 3, unmended: 3 });
cuts.push({ name: 'built/no_trailer', bytes: whole.subarray(0, whole.length - 1),
  whole: 'built', frames: 4, unmended: 4 });
cuts.push({ name: 'built/last_cut_before_terminator', bytes: whole.subarray(0, built[3].end - 1),
  whole: 'built', frames: 3 });

const corpus_names = [
  'peterdn+gif-test-suite__gifs_animated_loop_variable_delay.gif',
  'aosp-mirror+platform_external_giflib__pic_welcome2.gif',
  'aosp-mirror+platform_external_giflib__pic_fire.gif',
];
const corpus_folder = path.resolve(root, '../shared/corpus');
const corpus = corpus_names.filter((name) => fs.existsSync(path.join(corpus_folder, name)))
  .map((name) => ({ name, bytes: fs.readFileSync(path.join(corpus_folder, name)) }));
for (const { name, bytes: gif } of corpus) {
  const found = image_blocks(gif);
  // The second image, one in the middle and the last, each cut inside its data.
  for (const k of new Set([1, found.length >> 1, found.length - 1])) {
    const { data, end } = found[k];
    cuts.push({ name: `corpus/${name}/image_${k}_cut`,
      bytes: gif.subarray(0, data + ((end - data) >> 1)), whole: `corpus/${name}`, frames: k });
  }
}

let shown;
let work;

before(async () => {
  assert.ok(program && fs.existsSync(program),
    'QUARVEL_FIX must name the built quarvel-fix (build/release/quarvel-fix)');
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvel-mended-'));
  const files = new Map([['built', whole], ...corpus.map((c) => [`corpus/${c.name}`, c.bytes])]);
  for (const [index, cut] of cuts.entries()) {
    const input = path.join(work, `${index}.gif`);
    const output = path.join(work, `${index}-mended.gif`);
    fs.writeFileSync(input, cut.bytes);
    execFileSync(program, [input, '-o', output, '--cut-partial', '--trailer', '--drop-trailing',
      '--drop-stray'], { stdio: ['ignore', 'ignore', 'inherit'] });
    cut.mended = fs.readFileSync(output);
    files.set(`${cut.name}/cut`, cut.bytes);
    files.set(`${cut.name}/mended`, cut.mended);
  }
  shown = await decode_all(files, { digests: true });
});

after(() => {
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('the built file and the corpus files are shown whole, their frames apart', () => {
  const built_shown = shown.chromium.get('built');
  assert.deepEqual(built_shown.durations_us.map((us) => us / 1000), built_delays);
  assert.equal(new Set(built_shown.digests).size, built_delays.length, 'four pictures apart');
  for (const browser of ['chromium', 'firefox']) {
    for (const name of ['built', ...corpus.map((c) => `corpus/${c.name}`)]) {
      const seen = shown[browser].get(name);
      assert.equal(seen.failed_frame, null, `${browser}: ${name}`);
      assert.equal(seen.durations_us.length, image_blocks(name === 'built' ? whole
        : corpus.find((c) => `corpus/${c.name}` === name).bytes).length, `${browser}: ${name}`);
    }
  }
});

test('a mended cut file shows every whole frame of the input and nothing more', () => {
  const wrong = [];
  for (const cut of cuts) {
    // The mend keeps bytes, it does not re-encode: the whole frames' bytes lead the output.
    const kept = image_blocks(cut.mended);
    if (kept.length !== cut.frames) wrong.push(`${cut.name}: ${kept.length} images kept`);
    if (cut.mended.at(-1) !== 0x3B) wrong.push(`${cut.name}: the output ends without a trailer`);
    for (const browser of ['chromium', 'firefox']) {
      const seen = shown[browser].get(`${cut.name}/mended`);
      const source = shown[browser].get(cut.whole);
      const expected = { durations_us: source.durations_us.slice(0, cut.frames),
        digests: source.digests.slice(0, cut.frames) };
      if (!seen.opens || seen.failed_frame !== null || seen.error !== null ||
        seen.frame_count !== cut.frames ||
        JSON.stringify(seen.durations_us) !== JSON.stringify(expected.durations_us) ||
        JSON.stringify(seen.digests) !== JSON.stringify(expected.digests)) {
        wrong.push(`${cut.name}: ${browser} shows ${JSON.stringify(seen)}, ` +
          `the whole frames ${JSON.stringify(expected)}`);
      }
    }
  }
  assert.deepEqual(wrong, []);
});

// The browsers draw a frame cut inside its data as far as it goes: the cut file unmended shows
// one frame more than its mended copy, the cut one last; a cut elsewhere shows as the mend.
test('the same cut file unmended also shows its cut frame', () => {
  const wrong = [];
  for (const cut of cuts) {
    for (const browser of ['chromium', 'firefox']) {
      const seen = shown[browser].get(`${cut.name}/cut`);
      const expected = cut.unmended ?? cut.frames + 1;
      if (seen.frame_count !== expected || seen.durations_us.length !== expected) {
        wrong.push(`${cut.name}: ${browser} shows ${seen.frame_count} frames unmended, ` +
          `not ${expected}`);
      }
    }
  }
  assert.deepEqual(wrong, []);
});
