// Going to an offset: typed or in the address, a block chosen when one holds it; an offset the
// scan has not reached yet waited for as blocks come, and told apart from one no block holds
// once the scan is over.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { block_words, kind } from './blocks.js';
import { offset_jump } from './offset_jump.js';
import { records } from './records.js';

// The page's globals, as far as the module touches them.
const listeners = new Map();
globalThis.window = { addEventListener: (type, listener) => listeners.set(type, listener) };
globalThis.location = { hash: '', pathname: '/', search: '' };
globalThis.history = { replaceState: (state, title, url) => { location.hash = url.startsWith('#') ? url : ''; } };

function block(k, offset, length) {
  const words = new Uint32Array(block_words);
  words[0] = k;
  words[1] = offset;
  words[3] = length;
  return words;
}

function page_of(file_size) {
  let submit = null;
  const elements = {
    jump: { addEventListener: (type, listener) => { submit = listener; } },
    jump_offset: { value: '' }, jump_note: { textContent: '' },
  };
  const view = { blocks: new records(block_words), done: false };
  const chosen = [];
  const jump = new offset_jump(elements, {
    view: () => view, size: () => file_size, select: (index, options) => chosen.push([index, options.at]),
  });
  const typed = (text) => {
    elements.jump_offset.value = text;
    submit({ preventDefault() {} });
  };
  return { elements, view, chosen, jump, typed };
}

test('an offset chosen at once, or waited for until the scan reaches it', () => {
  const { elements, view, chosen, jump, typed } = page_of(100);
  view.blocks.add(block(kind.signature, 0, 6));
  view.blocks.add(block(kind.screen, 6, 7));
  typed('0x8');
  assert.deepEqual(chosen, [[1, 8]]);
  assert.equal(location.hash, '#offset=0x8');
  assert.equal(elements.jump_note.textContent, '');

  // Past the blocks so far: waited for, and chosen once a block that holds it comes.
  typed('40');
  assert.equal(elements.jump_note.textContent, 'Not scanned yet.');
  jump.came();
  assert.equal(chosen.length, 1, 'no block holds it yet');
  view.blocks.add(block(kind.image, 13, 80));
  jump.came();
  assert.deepEqual(chosen[1], [2, 40]);
  jump.came();
  assert.equal(chosen.length, 2, 'chosen once');

  // A new scan waits for nothing.
  typed('0x60');
  jump.reset();
  view.blocks.add(block(kind.terminator, 96, 1));
  jump.came();
  assert.equal(chosen.length, 2);
});

test('once the scan is over: past the end, held by no block, or not an offset', () => {
  const { elements, view, chosen, typed } = page_of(20);
  view.blocks.add(block(kind.signature, 0, 6));
  view.done = true;
  const cases = [
    ['0x10', 'No block holds that offset.'],
    ['20', 'Past the end of the file (20 bytes).'],
    ['12x', 'An offset is a decimal number or 0x and hexadecimal digits.'],
  ];
  for (const [text, note] of cases) {
    typed(text);
    assert.equal(elements.jump_note.textContent, note, text);
  }
  assert.deepEqual(chosen, []);
  // The address names an offset: chosen when it changes.
  location.hash = '#offset=0x2';
  listeners.get('hashchange')();
  assert.deepEqual(chosen, [[0, 2]]);
});
