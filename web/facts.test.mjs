// The scan's facts out of the records quarvel_web.cpp sends: a Graphic Control's word split
// as the format lays out its flags, and an extension's record found by its block's index.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { application_kind, control_of, extension_facts, extension_words, record_of } from './facts.js';
import { records } from './records.js';

test('a Graphic Control word: each flag, the delay, the transparent index', () => {
  // flags, delay, index: the disposal is bits 2 to 4 of the flags byte, the delay a 16-bit word.
  const cases = [
    [0x00, 0, 0, { disposal: 0, user_input: false, transparent: false }],
    [0x01, 65535, 255, { disposal: 0, user_input: false, transparent: true }],
    [0x0A, 10, 3, { disposal: 2, user_input: true, transparent: false }],
    [0xFF, 1, 128, { disposal: 7, user_input: true, transparent: true }],
  ];
  for (const [flags, delay, index, split] of cases) {
    const word = (flags | delay << 8 | index << 24) >>> 0;
    assert.deepEqual(control_of(word), { flags, delay, transparent_index: index, ...split },
                     `flags ${flags}`);
  }
});

test('an extension\'s facts are found by its block, for each kind the scan tells', () => {
  const list = new records(extension_words);
  // Blocks 3 (a control), 7 (an application), 9 (a plain text); block 5 has no record.
  list.add(Uint32Array.from([
    3, (0x05 | 20 << 8 | 9 << 24) >>> 0, 1 | 4 << 8, 0, 0,
    7, 2 | 1 << 16 | 2 << 16 | 1 << 20, 4096, 19, 0,
    9, 1 | 2 << 16, 30 | 40 << 16, (8 | 9 << 8 | 1 << 16 | 2 << 24) >>> 0, 1,
  ]));
  assert.deepEqual([0, 3, 5, 7, 9, 10].map((index) => record_of(list, index)), [-1, 0, -1, 1, 2, -1]);
  assert.equal(extension_facts(list, { index: 5, offset: 50, detail: 0xF9 }), null);
  assert.deepEqual(extension_facts(list, { index: 3, offset: 30, detail: 0xF9 }), {
    complete: true, size: 4, flags: 5, disposal: 1, user_input: false, transparent: true,
    delay: 20, transparent_index: 9,
  });
  assert.deepEqual(extension_facts(list, { index: 7, offset: 70, detail: 0xFF }), {
    kind: application_kind.looping, buffer_size: 4096, loop_count: 2, loop_at: 89,
    buffer_given: true,
  });
  assert.deepEqual(extension_facts(list, { index: 9, offset: 90, detail: 0x01 }), {
    grid_given: true, left: 1, top: 2, width: 30, height: 40, cell_width: 8, cell_height: 9,
    foreground: 1, background: 2,
  });
  // No loop count given: none, wherever its offset word points.
  const none = new records(extension_words);
  none.add(Uint32Array.from([0, 7 | 1 << 20, 0, 0, 0]));
  assert.equal(extension_facts(none, { index: 0, offset: 0, detail: 0xFF }).loop_count, null);
});
