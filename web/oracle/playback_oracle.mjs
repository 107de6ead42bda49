// What each browser shows of a file, in the terms of quarvel-json's `playback`, and the one
// judgement of a `playback` against it that the test and the table share.
//
// ImageDecoder tells less than a browser plays, and each browser tells it its own way:
// - the frames shown are those decoded in order up to the first that fails (partial frames
//   count: a browser draws what the data holds);
// - Chromium gives each frame's delay as the file declares it, Firefox as played (10 ms or
//   less as 100 ms) and nothing for a still: both are taken as played, and Firefox's silence
//   as not told;
// - repetitionCount is the loop count, Infinity for a count of 0 and 0 without a loop block;
//   of a still, Chromium says Infinity whatever the file holds, so a still's loop is not told.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// The findings that say where the browsers differ from each other or from the format: the
// rows of the one table of findings that follow the comment opening them, up to the table's
// end, so that a code added there is one the judgement takes.
export const portability_codes = (() => {
  const table = fs.readFileSync(new URL('../../include/quarvel/finding_kinds.h', import.meta.url),
    'utf8');
  const start = table.indexOf('The portability findings');
  if (start < 0) throw new Error('finding_kinds.h has no portability findings');
  const end = table.indexOf('#define', start);
  return [...table.slice(start, end < 0 ? undefined : end).matchAll(/^\s*X\((\w+),/gm)]
    .map((row) => row[1]);
})();

// A delay of 10 ms or less plays as 100 ms in both browsers.
export const played_delay = (ms) => (ms <= 10 ? 100 : ms);

// `shown` is what browser_decode.mjs tells of one file. Returns the members of `playback`
// that the browser tells, each undefined where it does not.
export function as_played(shown) {
  const frames = shown.durations_us.length;
  const view = { opens: frames > 0, frames };
  view.delays_ms = shown.durations_us.map((us) =>
    (us === null ? undefined : played_delay(us / 1000)));
  if (view.opens) view.canvas = { width: shown.width, height: shown.height };
  if (frames > 1) {
    const count = shown.repetition_count;
    view.plays = count === 'Infinity' ? null : count + 1;
    view.loop_count = count === 'Infinity' ? 0 : count === 0 ? null : count;
  }
  if (view.opens && view.delays_ms.every((ms) => ms !== undefined)) {
    view.duration_ms = view.delays_ms.reduce((sum, ms) => sum + ms, 0);
    if (view.plays !== undefined) {
      view.all_plays_ms = view.plays === null ? null : view.duration_ms * view.plays;
    }
  }
  return view;
}

// The members of `playback` in the same shape as `as_played`'s. A file that is no GIF has a
// playback of null: nothing opens, and nothing else is told.
export function from_playback(playback) {
  if (playback === null) return { opens: false, frames: 0, delays_ms: [] };
  return {
    opens: playback.opens,
    frames: playback.frames.length,
    delays_ms: playback.frames.map((frame) => frame.delay_ms),
    canvas: playback.canvas,
    plays: playback.plays,
    loop_count: playback.loop_count,
    duration_ms: playback.duration_ms,
    all_plays_ms: playback.all_plays_ms,
  };
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const members = ['opens', 'frames', 'canvas', 'plays', 'loop_count', 'duration_ms', 'all_plays_ms'];

// Each member on which the two views both tell something and differ, as "name: a / b".
export function differences(a, b) {
  const found = [];
  for (const name of members) {
    if (a[name] !== undefined && b[name] !== undefined && !same(a[name], b[name])) {
      found.push(`${name}: ${JSON.stringify(a[name])} / ${JSON.stringify(b[name])}`);
    }
  }
  const frames = Math.min(a.delays_ms.length, b.delays_ms.length);
  for (let i = 0; i < frames; i += 1) {
    if (a.delays_ms[i] !== undefined && b.delays_ms[i] !== undefined &&
        a.delays_ms[i] !== b.delays_ms[i]) {
      found.push(`frame ${i} delay_ms: ${a.delays_ms[i]} / ${b.delays_ms[i]}`);
    }
  }
  return found;
}

// What is wrong with quarvel-json's `object` for a file the browsers showed as `chromium` and
// `firefox` (as_played views): `playback` must be what Chromium shows wherever Chromium tells,
// and where Firefox shows otherwise, the findings must hold a portability code. An empty list
// when all holds.
export function judge(object, chromium, firefox) {
  if (object.playback === undefined) return ['no playback in quarvel-json\'s object'];
  const quarvel = from_playback(object.playback);
  const faults = differences(quarvel, chromium).map((d) => `playback against Chromium: ${d}`);
  const apart = differences(chromium, firefox);
  const codes = (object.findings || []).map((finding) => finding.code);
  if (apart.length && !codes.some((code) => portability_codes.includes(code))) {
    faults.push(`Chromium and Firefox differ (${apart.join('; ')}) and no portability finding ` +
      `is given (findings: ${codes.join(', ') || 'none'})`);
  }
  return faults;
}

// Runs quarvel-json over `files` (name to bytes or path), with --verify unless `verify` is
// false; returns name to its object. Bytes are written to a temporary folder first, under
// their names.
export function quarvel_objects(program, files, { verify = true } = {}) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvel-oracle-'));
  try {
    const names = [];
    const paths = [];
    for (const [name, file] of files) {
      let where = file;
      if (Buffer.isBuffer(file)) {
        where = path.join(folder, path.basename(name));
        fs.writeFileSync(where, file);
      }
      names.push(name);
      paths.push(where);
    }
    const list = path.join(folder, 'names');
    fs.writeFileSync(list, paths.map((p) => `${p}\n`).join(''));
    let out;
    try {
      out = execFileSync(program, [...(verify ? ['--verify'] : []), '-j', '2',
        `--files-from=${list}`],
        { maxBuffer: 1 << 30, encoding: 'utf8' });
    } catch (error) {
      // Status 1 says that some file is cut or its data at fault; every line is written.
      if (error.status !== 1) throw error;
      out = error.stdout;
    }
    const lines = out.split('\n').filter((line) => line !== '');
    if (lines.length !== names.length) {
      throw new Error(`quarvel-json wrote ${lines.length} lines for ${names.length} files`);
    }
    return new Map(names.map((name, i) => [name, JSON.parse(lines[i])]));
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}
