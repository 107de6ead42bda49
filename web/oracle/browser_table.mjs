// Prints, as a Markdown table, what Chromium and Firefox show of each fixture beside
// quarvel-json's `playback`, and whether the test's judgement holds:
//
//   node web/oracle/browser_table.mjs build/release/quarvel-json [--corpus]
//
// With --corpus, the corpus files where the browsers differ or the judgement fails follow.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { corpus_files, decode_all } from './browser_decode.mjs';
import { cases } from './gif_fixtures.mjs';
import {
  as_played, differences, from_playback, judge, quarvel_objects,
} from './playback_oracle.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const [program = process.env.QUARVEL_JSON, option] = process.argv.slice(2);
if (!program) {
  console.error('usage: node web/oracle/browser_table.mjs QUARVEL_JSON [--corpus]');
  process.exit(4);
}

// One cell: "no" when nothing opens, else the frames' delays, the plays and the canvas; for a
// browser, the frame that failed first and the frames it counted, where it counted more.
function cell(view, shown = null) {
  if (!view) return '—';
  const failed = shown && shown.failed_frame !== null ? `, frame ${shown.failed_frame} fails` : '';
  const counted = shown && shown.frame_count > view.frames ? ` of ${shown.frame_count}` : '';
  if (!view.opens) return `no${failed}`;
  const delays = view.delays_ms.map((ms) => (ms === undefined ? '?' : ms));
  const delays_text = delays.length > 6 ? `${delays.slice(0, 5).join(' ')} …`
    : delays.join(' ');
  const plays = view.plays === undefined || view.frames < 2 ? ''
    : ` x${view.plays === null ? '∞' : view.plays}`;
  const canvas = view.canvas ? ` ${view.canvas.width}x${view.canvas.height}` : '';
  return `${view.frames}${counted}: ${delays_text} ms${plays}${canvas}${failed}`;
}

const fixtures = new Map(cases.map((c) => [`fixtures/${c.name}.gif`, c.bytes]));
const corpus = option === '--corpus' ? corpus_files(root) : new Map();
const files = new Map([...fixtures, ...corpus]);
const objects = quarvel_objects(program, files);
const shown = await decode_all(files);

function row(name, about) {
  const chromium = as_played(shown.chromium.get(name));
  const firefox = as_played(shown.firefox.get(name));
  const object = objects.get(name);
  const seen = [cell(chromium, shown.chromium.get(name)), cell(firefox, shown.firefox.get(name))];
  const quarvel = object.playback === undefined ? null : from_playback(object.playback);
  const faults = judge(object, chromium, firefox);
  const codes = (object.findings || []).map((f) => f.code).join(', ');
  const verdict = faults.length ? `no: ${faults.join('; ')}` : 'yes';
  const cells = [about, ...seen, cell(quarvel), codes, verdict];
  return `| ${cells.join(' | ')} |`;
}

console.log('Each cell: the frames shown (of those counted), each delay as played in ms, x plays ' +
  '(∞ for ever) where more than one frame shows, the canvas, and the frame whose decoding ' +
  'failed first; "no" when nothing opens, "?" where the browser does not tell.\n');
console.log('| fixture | Chromium | Firefox | quarvel playback | findings | holds |');
console.log('|---|---|---|---|---|---|');
for (const c of cases) console.log(row(`fixtures/${c.name}.gif`, `${c.name}: ${c.about}`));

if (corpus.size) {
  console.log('\nCorpus files where the browsers differ or the judgement fails:\n');
  console.log('| file | Chromium | Firefox | quarvel playback | findings | holds |');
  console.log('|---|---|---|---|---|---|');
  let quiet = 0;
  for (const name of corpus.keys()) {
    const chromium = as_played(shown.chromium.get(name));
    const firefox = as_played(shown.firefox.get(name));
    const faults = judge(objects.get(name), chromium, firefox);
    if (faults.length === 0 && differences(chromium, firefox).length === 0) {
      quiet += 1;
      continue;
    }
    console.log(row(name, path.basename(name)));
  }
  console.log(`\n${quiet} of ${corpus.size} corpus files show alike and hold.`);
}
