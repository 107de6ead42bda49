// Records across pages, wide numbers past 2^32, and the search over ascending values.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { block_at, block_holding, kind, report_span } from './blocks.js';
import { last_at_most, number_list, records } from './records.js';

// A block record as quarvel_web.cpp lays it out.
function record(k, offset, length, report_from, { detail = 0, flags = 0, figure = 0 } = {}) {
  const two = (value) => [value % 4294967296, Math.floor(value / 4294967296)];
  return [k | (detail << 8) | (flags << 16), ...two(offset), ...two(length), ...two(report_from), figure];
}

test('records keep their words across pages, and numbers past 2^32', () => {
  const store = new records(8);
  const count = store.per_page + 5;
  const words = new Uint32Array(8 * count);
  for (let i = 0; i < count; i += 1) words.set(record(kind.image, i * 5e9, 7, i), 8 * i);
  // In pieces of odd sizes, as the worker sends them.
  for (let from = 0; from < count; from += 1000) store.add(words.subarray(8 * from, 8 * Math.min(count, from + 1000)));
  assert.equal(store.count, count);
  assert.equal(store.pages.length, 2);
  assert.equal(block_at(store, count - 1).offset, (count - 1) * 5e9);
  store.set_wide(3, 5, 2 ** 40 + 3);
  assert.equal(store.wide(3, 5), 2 ** 40 + 3);
  const list = new number_list();
  for (let i = 0; i < 100; i += 1) list.push(i * 10);
  assert.deepEqual([0, 9, 10, 995, -1].map((v) => last_at_most((i) => list.at(i), list.count, v)), [0, 0, 1, 99, 0]);
});

test('the block that holds a byte: a local table within its image, no place of a warning', () => {
  const store = new records(8);
  const rows = [
    record(kind.signature, 0, 6, 0), record(kind.screen, 6, 7, 10),
    record(kind.image, 13, 40, 20), record(kind.local_table, 23, 12, 50, { flags: 30 }),
    record(kind.warning, 35, 0, 90), record(kind.terminator, 53, 1, 95),
  ];
  store.add(Uint32Array.from(rows.flat()));
  assert.deepEqual([0, 12, 13, 22, 23, 34, 35, 52, 53, 54].map((at) => block_holding(store, at)),
                   [0, 1, 2, 2, 3, 3, 2, 2, 5, -1]);
  // An image's lines run past its table's; the table's are its own.
  assert.deepEqual(report_span(store, block_at(store, 2), 100, true), [20, 90]);
  assert.deepEqual(report_span(store, block_at(store, 3), 100, true), [50, 80]);
});
