// The names that come later: an application's identifier from the file, a warning's words
// from the report, each asked for once, drawn again when it comes, and dropped when it comes
// for a scan no longer shown.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { block_names } from './block_names.js';
import { block_at, block_words, kind } from './blocks.js';
import { records } from './records.js';

// A scan of three rows: an application extension at 10, a warning whose report lines start
// at 5, and the terminator, whose lines start at 33; its report and its file's bytes.
function scan_of(report_text) {
  const blocks = new records(block_words);
  for (const [k, detail, offset, length, report_from] of [[kind.extension, 0xFF, 10, 30, 0],
    [kind.warning, 3, 40, 0, 5], [kind.terminator, 0, 40, 1, 33]]) {
    const words = new Uint32Array(block_words);
    words[0] = k | detail << 8;
    words[1] = offset;
    words[3] = length;
    words[5] = report_from;
    blocks.add(words);
  }
  const bytes = new TextEncoder().encode(report_text);
  const report = {
    size: bytes.length, decoder: new TextDecoder(),
    bytes: async (from, to) => bytes.subarray(from, Math.min(to, bytes.length)),
  };
  return { blocks, report, done: true };
}

const file = new Uint8Array(40);
file.set([0x21, 0xFF, 11, ...new TextEncoder().encode('NETSCAPE2.0')], 10);
file[16] = 1;  // "NET\x01CAPE2.0": a byte that is not printable is shown as a dot

// Every read and every promise after it done: the file and the report here answer at once.
const all_done = () => new Promise((resolve) => setImmediate(resolve));

test('names that come later, once each, for the scan shown', async () => {
  let view = scan_of('head\n? -- a warning\n   its words\nend\n');
  const came = [];
  const reads = [];
  const names = new block_names({
    view: () => view,
    read: async (from, to) => { reads.push([from, to]); return file.subarray(from, to); },
    came: (index) => came.push(index),
  });
  const application = block_at(view.blocks, 0);
  const warning = block_at(view.blocks, 1);
  assert.equal(names.name(application), 'Application extension (code 255)');
  assert.equal(names.name(warning), 'Warning: …');
  assert.equal(names.name(application), 'Application extension (code 255)');
  await all_done();
  assert.deepEqual(came.sort(), [0, 1]);
  assert.deepEqual(reads, [[13, 24]], 'the identifier read once');
  assert.match(names.name(application), /^Application extension "NET.CAPE2\.0" \(code 255\)$/);
  assert.equal(names.name_of_index(1), 'Warning: a warning its words');

  // A change of notation forgets the words, not the identifiers.
  names.words_changed();
  assert.equal(names.name(warning), 'Warning: …');
  assert.notEqual(names.name(application), 'Application extension (code 255)');

  // A name that comes for a scan no longer shown is dropped; the new scan asks again.
  const before = came.length;
  names.reset();
  assert.equal(names.name(application), 'Application extension (code 255)');
  view = scan_of('');
  await all_done();
  assert.equal(came.length, before);
  names.reset();
  assert.equal(names.name(warning), 'Warning: …');
  await all_done();
  assert.equal(came.length, before, 'no words yet: nothing drawn, asked again later');
  assert.equal(names.words.size, 0);
});
