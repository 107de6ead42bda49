// Counts and sizes as the page writes them: singular for exactly one.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { count_text, printable, report_name, size_text } from './format.js';

test('counts and sizes', () => {
  assert.equal(count_text(1, 'byte'), '1 byte');
  assert.equal(count_text(0, 'byte'), '0 bytes');
  assert.equal(count_text(1234, 'colour'), '1,234 colours');
  assert.equal(size_text(1), '1 byte');
  assert.equal(size_text(2048), '2,048 bytes (2.0 KiB)');
  assert.equal(size_text(3 * 2 ** 30), '3,221,225,472 bytes (3.0 GiB)');
  assert.equal(report_name('a.GIF', '-p'), 'a.pct.txt');
  assert.equal(report_name('.gif', '-h'), 'report.hex.txt');
  assert.equal(printable(Uint8Array.from([0x41, 0, 0x7F, 0x7E])), 'A..~');
});
