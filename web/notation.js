// A change of notation: only the colour tables' lines of the report change, so only they are
// written again (by the worker, from the tables' entries in the file), and put in place of
// the old ones; the records' places in the report and the marks of its 256th lines move by
// the change before them.
import { block_at, kind } from './blocks.js';
import { number_list } from './records.js';

// The indexes of the colour tables' records.
export function table_indexes(blocks) {
  const tables = [];
  for (let index = 0; index < blocks.count; index += 1) {
    const k = blocks.word(index, 0) & 0xFF;
    if (k === kind.global_table || k === kind.local_table) tables.push(index);
  }
  return tables;
}

// What the worker is asked for (worker.js): four numbers a table, its offset, its bits per
// pixel, 1 for a local one, and 1 when its lines hold the start of a marked line, whose old
// lines are wanted too, to find that line in the new ones. `marks`: the report's marks.
export function tables_asked(blocks, tables, marks) {
  const asked = new Float64Array(4 * tables.length);
  let mark = 0;
  tables.forEach((index, nth) => {
    const table = block_at(blocks, index);
    const [from, to] = [table.report_from, table.report_from + table.flags];
    while (mark < marks.count && marks.at(mark) <= from) mark += 1;
    const holds_mark = mark < marks.count && marks.at(mark) < to;
    asked.set([table.offset, table.detail, table.kind === kind.local_table ? 1 : 0,
      holds_mark ? 1 : 0], 4 * nth);
  });
  return asked;
}

// The report with the tables' new lines (`text`, as the worker joined them with `lengths`,
// two a table: its new lines' and its old ones' when asked for) in place of the old ones in
// `old_blob`: its parts, for a Blob, and its marks. The block records' places in the report,
// and each table's length of lines, are changed in `blocks` to the new report's.
export function rewritten(blocks, tables, marks, old_blob, text, lengths) {
  const parts = [];
  const moved = new number_list();
  let read = 0;  // in the old report
  let delta = 0;
  let text_at = 0;
  let mark = 0;
  let next_table = 0;
  const table_edits = [];
  for (const index of tables) {
    const table = block_at(blocks, index);
    const from = table.report_from;
    const old_size = table.flags;
    const new_text = text.subarray(text_at, text_at + lengths[2 * next_table]);
    text_at += new_text.length;
    const old_text = lengths[2 * next_table + 1] > 0
      ? text.subarray(text_at, text_at + lengths[2 * next_table + 1]) : null;
    if (old_text) text_at += old_text.length;
    next_table += 1;
    // Marks before the table move by the change so far; those within it are found again by
    // their line within the table.
    for (; mark < marks.count && marks.at(mark) <= from; mark += 1) {
      moved.push(marks.at(mark) + delta);
    }
    for (; mark < marks.count && marks.at(mark) < from + old_size; mark += 1) {
      const within = marks.at(mark) - from;
      let breaks = 0;
      for (let at = 0; at < within; at += 1) if (old_text[at] === 10) breaks += 1;
      let at = 0;
      for (let seen = 0; seen < breaks; at += 1) if (new_text[at] === 10) seen += 1;
      moved.push(from + delta + at);
    }
    parts.push(old_blob.slice(read, from), new_text);
    read = from + old_size;
    const after = delta + new_text.length - old_size;
    table_edits.push([index, delta, new_text.length, after]);
    delta = after;
  }
  for (; mark < marks.count; mark += 1) moved.push(marks.at(mark) + delta);
  parts.push(old_blob.slice(read));
  // Every record's lines move by the change of the tables before it.
  let edit = 0;
  let shift = 0;
  for (let index = 0; index < blocks.count; index += 1) {
    if (edit < table_edits.length && table_edits[edit][0] === index) {
      const [, before, size, after] = table_edits[edit];
      blocks.set_wide(index, 5, blocks.wide(index, 5) + before);
      blocks.set_word(index, 0, (blocks.word(index, 0) & 0xFFFF) | (size << 16));
      shift = after;
      edit += 1;
    } else if (shift !== 0) blocks.set_wide(index, 5, blocks.wide(index, 5) + shift);
  }
  return { parts, marks: moved };
}
