// The names of rows: an application's identifier from the scan's facts, at once; a warning's
// words from the report, asked for once, drawn again when they come, and dropped when they
// come for a scan no longer shown.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { block_names } from './block_names.js';
import { block_at, block_words, kind } from './blocks.js';
import { extension_words } from './facts.js';
import { records } from './records.js';

// The facts record of block 0, an application whose first sub-block held `identifier`, 11
// bytes; none when it is null (a first sub-block of another length).
function application_facts(identifier) {
  const extensions = new records(extension_words);
  const words = new Uint32Array(extension_words);
  if (identifier !== null) {
    const bytes = new Uint8Array(12);
    bytes.set(identifier);
    words[4] = 11 | 1 << 8;
    words.set(new Uint32Array(bytes.buffer), 5);
  } else words[4] = 12;
  extensions.add(words);
  return extensions;
}

// "NET\x01CAPE2.0": a byte that is not printable is shown as a dot.
const identifier = Uint8Array.from([...'NET\x01CAPE2.0'].map((c) => c.charCodeAt(0)));

// A scan of three rows: an application extension at 10, a warning whose report lines start
// at 5, and the terminator, whose lines start at 33; its report and its extension's facts.
function scan_of(report_text, name = identifier) {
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
  return { blocks, report, extensions: application_facts(name), done: true };
}

// Every read and every promise after it done: the file and the report here answer at once.
const all_done = () => new Promise((resolve) => setImmediate(resolve));

test('names that come later, once each, for the scan shown', async () => {
  let view = scan_of('head\n? -- a warning\n   its words\nend\n');
  const came = [];
  const names = new block_names({ view: () => view, came: (index) => came.push(index) });
  const application = block_at(view.blocks, 0);
  const warning = block_at(view.blocks, 1);
  // The identifier is the scan's, there at once.
  assert.equal(names.name(application), 'Application extension "NET.CAPE2.0" (code 255)');
  assert.equal(names.name(warning), 'Warning: …');
  await all_done();
  assert.deepEqual(came.sort(), [1]);
  assert.equal(names.name_of_index(1), 'Warning: a warning its words');

  // A change of notation forgets the words, not the identifiers.
  names.words_changed();
  assert.equal(names.name(warning), 'Warning: …');
  assert.equal(names.name(application), 'Application extension "NET.CAPE2.0" (code 255)');

  // An application whose identifier the scan did not read is named by its code alone.
  assert.equal(new block_names({ view: () => scan_of('', null) }).name(application),
               'Application extension (code 255)');

  // Words that come for a scan no longer shown are dropped; the new scan asks again.
  const before = came.length;
  names.reset();
  assert.equal(names.name(warning), 'Warning: …');
  view = scan_of('');
  await all_done();
  assert.equal(came.length, before);
  names.reset();
  assert.equal(names.name(warning), 'Warning: …');
  await all_done();
  assert.equal(came.length, before, 'no words yet: nothing drawn, asked again later');
  assert.equal(names.words.size, 0);
});
