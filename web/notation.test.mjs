// A change of notation puts the tables' new lines in place of the old ones: the report, the
// marks of its lines and the records' places in it, held against the same report written
// whole with the new lines.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { block_at, block_words, kind } from './blocks.js';
import { rewritten, table_indexes, tables_asked } from './notation.js';
import { number_list, records } from './records.js';

const encoder = new TextEncoder();
const line_starts = (text) => [0, ...[...text.matchAll(/\n/g)].map((m) => m.index + 1)]
  .filter((at) => at < text.length);

// A report of pieces, each [kind, its lines in the old notation, in the new one]: a table's
// differ. Returns the records and both reports.
function report_of(pieces) {
  const blocks = new records(block_words);
  let old_text = '';
  let new_text = '';
  pieces.forEach(([k, old_lines, new_lines], index) => {
    const table = k === kind.global_table || k === kind.local_table;
    const words = new Uint32Array(block_words);
    words[0] = k | (table ? 1 : 0) << 8 | (table ? old_lines.length : 0) << 16;
    words[1] = 100 * index;  // its offset in the file
    words[5] = old_text.length;
    blocks.add(words);
    old_text += old_lines;
    new_text += new_lines;
  });
  return { blocks, old_text, new_text, own: pieces.map((piece) => piece[2]) };
}

test('the tables\' lines replaced: the report, every mark and every record in place', async () => {
  const table = (k, old_lines, new_lines) => [k, old_lines, new_lines];
  const same = (k, lines) => [k, lines, lines];
  const { blocks, old_text, new_text, own } = report_of([
    same(kind.signature, 'GIF89a\nScreen 1 x 1\n'),
    table(kind.global_table, 'a\nb\nc\nd\n', '0xAAAAAA\n0xBBBBBB\n0xCCCCCC\n0xDDDDDD\n'),
    same(kind.image, 'Image 1\nsize 1 x 1\n'),
    table(kind.local_table, 'long entry one\nlong entry two\n', 'e\nf\n'),
    same(kind.image, 'Image 2\n'),
    same(kind.terminator, 'end\n'),
  ]);
  assert.deepEqual(table_indexes(blocks), [1, 3]);
  // Marks at some line starts: in both tables and between them, as the worker marks them.
  const old_starts = line_starts(old_text);
  const marked = [0, 3, 5, 7, 9, 11];
  const marks = new number_list();
  for (const line of marked) marks.push(old_starts[line]);
  const asked = tables_asked(blocks, [1, 3], marks);
  assert.deepEqual([...asked], [100, 1, 0, 1, 300, 1, 1, 1]);
  // The worker's text: each table's new lines, then its old ones, as asked.
  const table_lines = [['0xAAAAAA\n0xBBBBBB\n0xCCCCCC\n0xDDDDDD\n', 'a\nb\nc\nd\n'],
    ['e\nf\n', 'long entry one\nlong entry two\n']];
  const text = encoder.encode(table_lines.flat().join(''));
  const lengths = Uint32Array.from(table_lines.flat().map((part) => encoder.encode(part).length));

  const { parts, marks: moved } = rewritten(blocks, [1, 3], marks,
    new Blob([old_text]), text, lengths);
  assert.equal(await new Blob(parts).text(), new_text);
  const new_starts = line_starts(new_text);
  assert.deepEqual([...moved.values.subarray(0, moved.count)], marked.map((line) => new_starts[line]));
  // Each record's lines start where its own lines are in the new report; a table's length
  // of lines is its new lines'.
  let from = 0;
  own.forEach((lines, index) => {
    const block = block_at(blocks, index);
    assert.equal(block.report_from, from, `block ${index}`);
    if (index === 1 || index === 3) assert.equal(block.flags, lines.length, `table ${index}`);
    from += lines.length;
  });
});
