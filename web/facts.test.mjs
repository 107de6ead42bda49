// The scan's facts out of the records quarvel_web.cpp sends: a Graphic Control's word split
// as the format lays out its flags, and an extension's record found by its block's index.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { application_kind, control_of, extension_facts, extension_words, header_of, image_facts,
  record_of } from './facts.js';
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
  // The identifier's and the code's bytes, four a word, the first the lowest.
  const words_of = (text) => {
    const bytes = [...Buffer.from(text), 0, 0, 0];
    return [0, 4].map((i) => (bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | bytes[i + 3] << 24) >>> 0);
  };
  const [name_low, name_high] = words_of('NETSCAPE');
  // Blocks 3 (a control), 7 (an application), 9 (a plain text), 11 (a comment); block 5 has no
  // record. The texts lie at 5,000,000,000 + 6 (past 2^32) and at 40.
  list.add(Uint32Array.from([
    3, (0x05 | 20 << 8 | 9 << 24) >>> 0, 1 | 4 << 8, 0, 0, 0, 0, 0, 0,
    7, 2 | 1 << 16 | 2 << 16 | 1 << 20, 4096, 19, 11 | 1 << 8, name_low, name_high,
    words_of('2.0')[0], 0,
    9, 1 | 2 << 16, 30 | 40 << 16, (8 | 9 << 8 | 1 << 16 | 2 << 24) >>> 0, 1,
    (5e9 + 6) % 2 ** 32, Math.floor((5e9 + 6) / 2 ** 32), 2, 2,
    11, 0, 0, 0, 0, 40, 0, 8000, 0xFFFFFFFF,
  ]));
  assert.deepEqual([0, 3, 5, 7, 9, 10, 11].map((index) => record_of(list, index)),
                   [-1, 0, -1, 1, 2, -1, 3]);
  assert.equal(extension_facts(list, { index: 5, offset: 50, detail: 0xF9 }), null);
  assert.deepEqual(extension_facts(list, { index: 3, offset: 30, detail: 0xF9 }), {
    complete: true, size: 4, flags: 5, disposal: 1, user_input: false, transparent: true,
    delay: 20, transparent_index: 9,
  });
  assert.deepEqual(extension_facts(list, { index: 7, offset: 70, detail: 0xFF }), {
    kind: application_kind.looping, buffer_size: 4096, loop_count: 2, loop_at: 89,
    buffer_given: true, size: 11, identified: true,
    identifier: Uint8Array.from(Buffer.from('NETSCAPE')), auth_code: Uint8Array.from(Buffer.from('2.0')),
  });
  assert.deepEqual(extension_facts(list, { index: 9, offset: 90, detail: 0x01 }), {
    grid_given: true, left: 1, top: 2, width: 30, height: 40, cell_width: 8, cell_height: 9,
    foreground: 1, background: 2, text: { at: 5e9 + 6, kept: 2, length: 2 },
  });
  assert.deepEqual(extension_facts(list, { index: 11, offset: 110, detail: 0xFE }),
                   { text: { at: 40, kept: 8000, length: 0xFFFFFFFF } });
  // No loop count given: none, wherever its offset word points.
  const none = new records(extension_words);
  none.add(Uint32Array.from([0, 7 | 1 << 20, 0, 0, 0, 0, 0, 0, 0]));
  assert.equal(extension_facts(none, { index: 0, offset: 0, detail: 0xFF }).loop_count, null);
});

test('an image record\'s descriptor fields, and the header as the worker hands it on', () => {
  const images = new records(15);
  const words = new Uint32Array(15);
  words[4] = 640 | 0xFF04 << 16;     // width 640; a height cut after its first byte
  words[5] = 1 | 2 | 8 << 8;         // interlaced, a local table; code size 8
  words[13] = 65535 | 17 << 16;      // left, top
  words[14] = 0xC7 | 7 << 8;         // the flags byte; 7 of the descriptor's 9 bytes held
  images.add(words);
  assert.deepEqual(image_facts(images, 0), {
    left: 65535, top: 17, width: 640, height: 0xFF04, flags: 0xC7, held: 7, code_size: 8,
  });
  // The version as text; the signature stays bytes, zero bytes and all.
  const header = header_of({
    version: Uint8Array.from(Buffer.from('GIF')), signature: Uint8Array.from([0x47, 0x49, 0x46, 0, 0x39, 0x61]),
    width: 1, height: 2, flags: 0x80, background: 0, reserved_byte: 0, held: 13,
  });
  assert.equal(header.version, 'GIF');
  assert.deepEqual([...header.signature], [0x47, 0x49, 0x46, 0, 0x39, 0x61]);
  assert.equal(header.held, 13);
});
