// Offsets as a person types them and as the address carries them.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { offset_in, parse_offset } from './address.js';

test('an offset typed: decimal or 0x hexadecimal, spaces around it, nothing else', () => {
  const cases = [
    ['0', 0], ['  42 ', 42], ['0x2A', 42], ['0x2a', 42], ['0X1f', 31], ['9007199254740991', 2 ** 53 - 1],
    ['', null], ['0x', null], ['-1', null], ['1e3', null], ['0x1g', null], ['12 34', null],
    ['2A', null], ['+5', null], ['1.5', null],
  ];
  for (const [text, offset] of cases) assert.equal(parse_offset(text), offset, JSON.stringify(text));
});

test('an offset in the address: #offset= alone, escaped or not', () => {
  const cases = [
    ['#offset=0x13', 19], ['#offset=19', 19], ['#offset=%200x13', 19], ['', null], ['#', null],
    ['#offset=', null], ['#offset=0x13&x=1', null], ['#other=19', null], ['#offset=zz', null],
  ];
  for (const [hash, offset] of cases) assert.equal(offset_in(hash), offset, hash);
});
