// A block's findings by their offsets: an extension's at its first byte, an image's anywhere
// in it, its LZW fault apart; none for the header or a place.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { kind } from './blocks.js';
import { findings } from './findings.js';

test('the findings of each block, by where they were told', () => {
  const told = new findings();
  for (const [offset, text] of [[19, 'control at 19'], [20, 'inside the control'],
    [27, 'image at 27'], [40, 'lzw at 40'], [52, 'image past its end'], [27, 'again at 27']]) {
    told.add(offset, text);
  }
  const control = { kind: kind.extension, offset: 19, length: 8 };
  const image = { kind: kind.image, offset: 27, length: 25 };
  assert.deepEqual(told.of(control), ['control at 19']);
  assert.deepEqual(told.of(image), ['image at 27', 'lzw at 40', 'again at 27']);
  assert.deepEqual(told.of(image, 40), ['image at 27', 'again at 27']);
  for (const k of [kind.signature, kind.warning, kind.stop]) {
    assert.deepEqual(told.of({ kind: k, offset: 19, length: 0 }), [], `kind ${k}`);
  }
  assert.equal(told.at(27), 'image at 27');
  assert.equal(told.at(40), 'lzw at 40');
  assert.equal(told.at(41), null);
  assert.deepEqual(new findings().of(image), []);
});
