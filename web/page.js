// The page: a picked or dropped file and a notation go to the worker, which runs the scan.
// The report and a record of every block come back in chunks while it runs (see worker.js and
// quarvel_web.cpp). The page keeps the records as typed arrays and the report as Blobs, and
// draws only what is in view: the list of blocks and the report a screenful at a time
// whatever their length, a block's fields and bytes read from the File when it is chosen.
// The report is copied and saved as the very bytes the program wrote.
//
// Everything that comes from the file reaches the page as text (textContent), never as markup.
import { offset_in, parse_offset } from './address.js';
import { block_names } from './block_names.js';
import { block_at, block_holding, block_words, fatal, image_words, is_place, kind,
  length_text, lzw_of, lzw_text, report_span } from './blocks.js';
import { chart } from './chart.js';
import { choose_on_click } from './clicks.js';
import { dump_end, dump_start, field_holding, field_tree, read_fields } from './detail.js';
import { extension_facts, extension_words, record_of } from './facts.js';
import { findings } from './findings.js';
import { count_text, hex_text, number_text, report_name, size_text, statuses }
  from './format.js';
import { hex_pane } from './hex.js';
import { rewritten, table_indexes, tables_asked } from './notation.js';
import { picture_pane } from './picture.js';
import { records } from './records.js';
import { lines_per_mark, report_store } from './report_store.js';
import { report_lines } from './report_lines.js';
import { report_saving } from './report_saving.js';
import { scroller } from './scroller.js';
import { summary } from './summary.js';
import { show_swatches, table_entries } from './swatches.js';
import { worker_client } from './worker_client.js';

const meanings = new Map(statuses);
// Below this size a scan is over before progress would be worth showing.
const progress_from_bytes = 8 << 20;
// A comment's or a plain text's text is shown up to this many characters.
const text_characters = 2000;

const $ = (id) => document.getElementById(id);
const elements = Object.fromEntries([
  'drop', 'file', 'result', 'file-name', 'file-size', 'status', 'meaning', 'report', 'copy',
  'save', 'copied', 'progress-line', 'progress', 'progress-text', 'errors', 'version', 'screen',
  'block-count', 'picture', 'picture-note', 'picture-anyway', 'global-table', 'global-swatches',
  'global-swatch-value', 'blocks', 'jump', 'jump-offset', 'jump-note', 'detail', 'detail-title',
  'detail-facts', 'detail-text', 'detail-text-title', 'detail-text-note', 'detail-text-body',
  'local-table', 'local-swatches', 'local-swatch-value', 'hex', 'hex-back', 'hex-next',
  'hex-note', 'chart-box', 'chart', 'chart-note', 'tree', 'frames-box', 'frames',
  'frames-note', 'served', 'viewer', 'hex-box', 'animation', 'animation-fact',
].map((id) => [id.replace(/-/g, '_'), $(id)]));

let file = null;
let scan_started = 0;
// What the current scan has sent so far (see new_scan).
let view = null;
let scans = 0;

const option = () => document.querySelector('input[name="option"]:checked').value;

function new_scan(mode) {
  return {
    mode, blocks: new records(block_words), images: new records(image_words),
    extensions: new records(extension_words),
    report: new report_store(), done: false, status: null, selected: -1, lines: 0,
    first_entry_ms: null, pending_offset: null, dump_from: 0,
    unreadable: false, fields: [], field: -1, target: -1, lzw_fault: -1,
    serial: 0, dumps: 0,
    choices: 0,
    findings: new findings(), animation: null, aspect: null,
  };
}

// ---- the worker

const worker = new worker_client({
  progress: show_progress,
  blocks: take_blocks,
  images: (words) => view.images.add(words),
  extensions: (words) => view.extensions.add(words),
  report: take_report,
  done: show_done,
  failure: show_failure,
  tables: take_tables,
  // What the scan's meaning decoder finds beyond the bytes of one block.
  finding: (offset, code, text) => view.findings.add(offset, text),
  animation: (animation) => { view.animation = animation; },
  aspect: (aspect) => { view.aspect = aspect; },
});

// A `file:` page may not start a worker from its own files: it must be served.
function served() {
  if (location.protocol !== 'file:') return true;
  elements.served.hidden = false;
  return false;
}

function scan() {
  if (!file || !served()) return;
  const mode = option();
  view = new_scan(mode);
  scans += 1;
  scan_started = performance.now();
  const { result } = elements;
  result.hidden = false;
  result.dataset.state = 'scanning';
  delete result.dataset.firstEntryMs;
  elements.file_name.textContent = file.name;
  elements.file_size.textContent = size_text(file.size);
  elements.status.textContent = '…';
  elements.meaning.textContent = 'scanning';
  elements.errors.hidden = true;
  for (const id of ['version', 'screen', 'block_count', 'animation']) elements[id].textContent = '';
  elements.animation_fact.hidden = true;
  elements.detail.hidden = true;
  elements.hex_box.hidden = true;
  delete elements.detail.dataset.ready;
  elements.chart_box.hidden = true;
  elements.global_table.hidden = true;
  elements.frames_box.hidden = true;
  picture.clear('');
  opening.reset();
  names.reset();
  list.set_count(0);
  report_pane.reset();
  set_report(false, mode);
  elements.progress_line.hidden = file.size < progress_from_bytes;
  show_progress(0, file.size);
  worker.scan(file, mode);
}

function show_progress(done, total) {
  elements.progress.value = total ? done / total : 1;
  elements.progress_text.textContent = total ? `${Math.floor((100 * done) / total)} %` : '';
}

function take_blocks(words) {
  const before = view.blocks.count;
  view.blocks.add(words);
  if (before === 0 && view.blocks.count > 0) {
    view.first_entry_ms = performance.now() - scan_started;
    elements.result.dataset.firstEntryMs = view.first_entry_ms.toFixed(0);
  }
  show_opening();
  list.set_count(view.blocks.count);
  elements.block_count.textContent = `${number_text(view.blocks.count)} in the list so far`;
  if (view.pending_offset !== null) jump_to(view.pending_offset, false);
}

function take_report(bytes, marks) {
  view.report.add(bytes, marks);
  // The last line may still grow; it is counted again at the end.
  view.lines = Math.max(0, view.report.marks.count - 1) * lines_per_mark;
  report_view.set_count(Math.max(view.lines, report_view.count));
  draw_report();
  // A warning's row shows the report's words for it, which may have come only now.
  list.draw();
  report_came();
}

const report_came = () => report_pane.came();

async function show_done(status, errors) {
  const chosen = view;
  view.status = status;
  view.lines = await view.report.line_count();
  if (view !== chosen) return;
  view.done = true;
  elements.progress_line.hidden = true;
  elements.errors.textContent = errors;
  elements.errors.hidden = errors === '';
  elements.status.textContent = String(status);
  elements.meaning.textContent = meanings.get(status) || 'An exit status of no known meaning.';
  report_view.set_count(view.lines);
  draw_report();
  list.set_count(view.blocks.count);
  elements.block_count.textContent = `${count_text(view.blocks.count, 'row')} in the list ` +
    `(warnings and a stop included), ${count_text(view.images.count, 'image')} among them`;
  picture.show_animation(view.animation);
  picture.show_or_why();
  show_opening();
  set_report(true, view.mode);
  elements.chart_box.hidden = !bar_chart.draw(view.blocks, view.images);
  const wanted = offset_in_address();
  if (view.selected === -1) {
    if (wanted !== null) jump_to(wanted, false);
    else if (view.blocks.count > 0) select(0, { keep_address: false, bring: false });
  } else select(view.selected, { keep_address: false, bring: false, at: view.target });
  finish('done');
}

// The state and the number of the scan that ended, for whoever watches the page.
function finish(state) {
  elements.result.dataset.scan = String(scans);
  elements.result.dataset.state = state;
  report_came();
}

function show_failure(message) {
  if (view && view.retabling) {
    // The tables could not be read again (the file changed): the whole file is scanned.
    scan();
    return;
  }
  elements.progress_line.hidden = true;
  elements.status.textContent = '—';
  elements.meaning.textContent = `The scan could not run: ${message}`;
  set_report(false, option());
  finish('failed');
}

// ---- a change of notation: only the colour tables' lines change

function change_notation() {
  const mode = option();
  if (!view || !view.done || view.status > 3 || view.unreadable || view.retabling) {
    scan();
    return;
  }
  const tables = table_indexes(view.blocks);
  const list_of = tables_asked(view.blocks, tables, view.report.marks);
  scans += 1;
  view.retabling = { tables, mode, old_mode: view.mode, started: performance.now() };
  elements.result.dataset.state = 'scanning';
  elements.meaning.textContent = 'writing the colour tables again';
  set_report(false, mode);
  worker.tables(file, list_of, mode, view.mode);
}

function take_tables(text, lengths) {
  const { tables, mode } = view.retabling;
  const { report, blocks } = view;
  const { parts, marks } = rewritten(blocks, tables, report.marks, report.blob(), text, lengths);
  report.replace(new Blob(parts, { type: 'text/plain' }), marks);
  view.mode = mode;
  view.retabling = null;
  names.words_changed();
  finish_notation();
}

function finish_notation() {
  elements.status.textContent = String(view.status);
  elements.meaning.textContent = meanings.get(view.status);
  elements.result.dataset.state = 'done';
  set_report(true, view.mode);
  report_view.draw();
  draw_report();
  show_opening(true);
  if (view.selected !== -1) select(view.selected, { keep_address: false, bring: false, at: view.target });
  finish('done');
}

// ---- the report's save and copy

const report_blob = () => (view && view.done && !view.retabling ? view.report.blob() : null);
const saving = new report_saving(elements, report_blob);
const set_report = (ready, mode) => saving.set(ready, ready ? report_name(file.name, mode) : '');
const prepare_save = () => saving.prepare();

// ---- the file itself

// The bytes `from` to `to` of the picked file; none once it can no longer be read (changed
// or removed since it was picked), which the page then says where the bytes would be.
async function file_bytes(from, to) {
  try {
    return new Uint8Array(await file.slice(from, to).arrayBuffer());
  } catch {
    if (view) view.unreadable = true;
    return new Uint8Array(0);
  }
}

// ---- the picture and its frames, the summary

const picture = new picture_pane(elements, {
  view: () => view, size: () => file.size, read: file_bytes, select: (block) => select(block),
  scans: () => scans,
});
const opening = new summary(elements, { view: () => view, read: file_bytes });
const show_opening = (again = false) => opening.show(again);

// ---- the list of blocks

const names = new block_names({
  view: () => view, read: file_bytes,
  came: (index) => {
    list.draw();
    if (view.selected === index) elements.detail_title.textContent = names.name_of_index(index);
  },
});
const name_of = (block) => names.name(block);

function fill_block_row(row, index) {
  const block = block_at(view.blocks, index);
  row.id = `block-row-${index}`;
  row.setAttribute('role', 'option');
  row.setAttribute('aria-posinset', String(index + 1));
  row.setAttribute('aria-setsize', String(view.blocks.count));
  row.setAttribute('aria-selected', String(index === view.selected));
  row.dataset.index = String(index);
  row.dataset.kind = String(block.kind);
  row.dataset.offset = String(block.offset);
  row.dataset.length = String(block.length);
  row.className = `block-row kind-${block.kind}${index === view.selected ? ' selected' : ''}`;
  const place = document.createElement('span');
  place.className = 'offset';
  place.textContent = hex_text(block.offset);
  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = name_of(block);
  const size = document.createElement('span');
  size.className = 'length';
  size.textContent = length_text(block);
  row.replaceChildren(place, name, size);
}

// A choice brings the detail into view when it is out of it: on a phone, below the list; from
// the chart or the frames, above them.
function bring_detail() {
  const { top } = elements.detail.getBoundingClientRect();
  if (top < 0 || top > window.innerHeight / 2) elements.detail.scrollIntoView({ block: 'start' });
}

// Chooses block `index`, showing byte `at` of it (its first by default).
function select(index, { keep_address = true, bring = true, at = null } = {}) {
  if (!view || index < 0 || index >= view.blocks.count) return;
  view.selected = index;
  list.scroll_to(index);
  list.draw();
  elements.blocks.setAttribute('aria-activedescendant', `block-row-${index}`);
  const block = block_at(view.blocks, index);
  const byte = at ?? (is_place(block) ? block.offset : block.offset);
  if (keep_address) history.replaceState(null, '', `#offset=${hex_text(byte)}`);
  show_detail(block, byte, at !== null);
  if (bring) bring_detail();
}

function move_selection(event) {
  if (!view || view.blocks.count === 0) return;
  const page = Math.max(1, list.visible() - 1);
  const steps = {
    ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page, Home: -Infinity, End: Infinity,
  };
  if (!(event.key in steps)) {
    if (event.key === 'Enter' && view.selected === -1) select(list.first);
    return;
  }
  event.preventDefault();
  const from = view.selected === -1 ? list.first - 1 : view.selected;
  select(Math.max(0, Math.min(view.blocks.count - 1, from + steps[event.key])), { bring: false });
}

// ---- one block: its facts, its fields, its text, its colours, its bytes

function add_fact(term, value) {
  const dt = document.createElement('dt');
  dt.textContent = term;
  const dd = document.createElement('dd');
  dd.textContent = value;
  elements.detail_facts.append(dt, dd);
}

// The images' records are in file order, as their blocks are: a search by block index.
const image_figures_of = (block) => record_of(view.images, block.index);

function show_facts(block) {
  elements.detail_facts.replaceChildren();
  if (block.kind === kind.stop) {
    add_fact('Stopped at', block.detail === fatal.not_gif
      ? `${hex_text(block.offset)}: the file does not start with G, so it is no GIF`
      : `${hex_text(block.offset)}, the end of the file, within the block at ` +
        `${hex_text(block.figure)}`);
    return;
  }
  add_fact('Offset', `${hex_text(block.offset)} (${number_text(block.offset)})`);
  if (block.kind !== kind.warning) add_fact('Length', count_text(block.length, 'byte'));
  let fault = -1;
  if (block.kind === kind.image) {
    const image = image_figures_of(block);
    if (image !== -1) {
      const size = view.images.word(image, 4);
      const flags = view.images.word(image, 5);
      add_fact('Size', `${size & 0xFFFF} × ${size >>> 16} pixels`);
      add_fact('Data bytes', `${number_text(view.images.wide(image, 1))} out of possible ` +
        `${number_text(view.images.word(image, 3))}`);
      add_fact('LZW code size', String(flags >>> 8));
      const lzw = lzw_told(image);
      if (lzw) add_fact('LZW check', lzw_text(lzw));
      fault = lzw && lzw.fault ? lzw.fault.offset : -1;
    }
  }
  if (block.kind === kind.extension) add_fact('Data bytes', number_text(block.figure));
  if ((block.kind === kind.image || block.kind === kind.extension) && (block.flags & 1)) {
    add_fact('Ends', 'where the file ends');
  }
  for (const text of view.findings.of(block, fault)) add_fact('Finding', text);
}

// The LZW check of image record `image`, its fault in the scan's words when it told them.
function lzw_told(image) {
  const lzw = lzw_of(view.images, image);
  if (lzw && lzw.fault) lzw.fault.text = view.findings.at(lzw.fault.offset) ?? lzw.fault.text;
  return lzw;
}

// The text of a comment, a plain text or the version (the header's, as the report has it),
// cut, with its size after it.
function show_text(block, fields, bytes) {
  elements.detail_text.hidden = true;
  const field = block.kind === kind.signature
    ? { text: new TextDecoder().decode(bytes.subarray(0, block.figure)) }
    : fields.find((f) => f.text_of);
  if (!field) return;
  const whole = block.kind === kind.extension ? Math.max(0, block.figure - (block.detail === 0x01 ? 12 : 0))
    : field.text.length;
  const cut = [...field.text.slice(0, 2 * text_characters)].slice(0, text_characters).join('');
  elements.detail_text_title.textContent = block.kind === kind.signature ? 'Version text'
    : block.detail === 0xFE ? 'Comment' : 'Text';
  elements.detail_text_body.textContent = cut;
  const size = count_text(whole, 'byte');
  elements.detail_text_note.textContent = cut.length < field.text.length ||
    new TextEncoder().encode(cut).length < whole
    ? `The first ${count_text(cut.length, 'character')} of ${size}.` : `${size} in all.`;
  elements.detail_text.hidden = false;
}

function show_local_table(block) {
  elements.local_table.hidden = true;
  let table = null;
  if (block.kind === kind.local_table) table = block;
  else if (block.kind === kind.image && block.index + 1 < view.blocks.count) {
    const next = block_at(view.blocks, block.index + 1);
    if (next.kind === kind.local_table) table = next;
  }
  if (table === null) return;
  const chosen = view.serial;
  file_bytes(table.offset, table.offset + (3 << table.detail)).then((bytes) => {
    if (view.serial !== chosen) return;
    show_swatches(table_entries(bytes, 1 << table.detail), elements.local_swatches,
                  elements.local_swatch_value, view.mode);
    elements.local_table.hidden = false;
  });
}

async function show_detail(block, at, exact) {
  view.serial += 1;
  const serial = view.serial;
  const chosen = view;
  const choices = view.choices;
  elements.detail.hidden = false;
  elements.hex_box.hidden = false;
  elements.detail.dataset.index = String(block.index);
  delete elements.detail.dataset.ready;
  elements.detail_title.textContent = name_of(block);
  show_facts(block);
  show_local_table(block);
  const image = block.kind === kind.image ? image_figures_of(block) : -1;
  const lzw = image === -1 ? null : lzw_told(image);
  view.lzw_fault = lzw && lzw.fault ? lzw.fault.offset : -1;
  const facts = block.kind === kind.extension ? extension_facts(view.extensions, block) : null;
  const { fields, bytes } = await read_fields(view.blocks, block, file.size, file_bytes, view.aspect,
                                              lzw, facts);
  if (view !== chosen || view.serial !== serial) return;
  // A byte or a field of this very block chosen while its fields were read again (as after a
  // change of notation) is the person's latest choice: it stays.
  const kept = view.choices !== choices && view.block?.index === block.index;
  view.fields = fields;
  view.block = block;
  tree.draw(fields, (index) => opening.global_color(index));
  show_text(block, fields, bytes);
  if (!kept) {
    view.target = exact ? at : -1;
    view.field = exact ? field_holding(fields, at) : -1;
  }
  tree.mark(view.field);
  if (kept) {
    const shown = view.target >= 0 ? view.target : view.field >= 0 ? fields[view.field].from : at;
    await show_dump(block, view.dump_from, shown);
  } else await show_dump(block, dump_start(block, at, file.size), at);
  await report_pane.mark(block);
  if (view === chosen && view.serial === serial) elements.detail.dataset.ready = String(block.index);
}

// The cut file's end, when the dump reaches it.
const cut_at = () => (view.status === 2 || view.status === 3 ? file.size : -1);

async function show_dump(block, from, at = -1) {
  view.dump_from = from;
  const to = dump_end(block, from, file.size);
  const serial = view.serial;
  // Only the latest dump asked for is drawn, whichever read ends first.
  view.dumps += 1;
  const dump = view.dumps;
  const chosen = view;
  const bytes = await file_bytes(from, to);
  if (view !== chosen || view.serial !== serial || view.dumps !== dump) return;
  const end = from + bytes.length;
  const field = view.field >= 0 ? view.fields[view.field] : null;
  const place = is_place(block) ? block.offset : -1;
  hex.cursor = at >= 0 && !is_place(block) && view.target >= 0 ? at : -1;
  hex.draw(bytes, from, {
    fields: view.fields, chosen: field ? [field.from, field.to] : null,
    target: place >= 0 ? place : view.target, cut: cut_at(), block_start: block.offset,
    file_size: file.size, fault: view.lzw_fault,
  });
  const { dataset } = elements.hex;
  dataset.from = String(from);
  dataset.to = String(end);
  dataset.index = String(block.index);
  hex.show(place >= 0 ? place : at >= 0 ? at : from, block.offset);
  const whole = is_place(block) ? null : Math.min(block.offset + block.length, file.size);
  elements.hex_note.textContent = view.unreadable ? 'The file can no longer be read.'
    : bytes.length === 0 && cut_at() !== file.size ? 'No bytes.'
    : `${hex_text(from)} to ${hex_text(Math.max(from, end - 1))}` +
      (whole !== null && (from > block.offset || end < whole)
        ? `, of the block's ${count_text(block.length, 'byte')}` : '') +
      (end === file.size ? `, the end of the file${cut_at() >= 0 ? ', cut short (marked ◀)' : ''}` : '');
  elements.hex_back.disabled = whole === null || from <= block.offset;
  elements.hex_next.disabled = whole === null || end >= whole;
}

function page_dump(direction) {
  if (!view || view.selected === -1) return;
  const block = block_at(view.blocks, view.selected);
  show_dump(block, Math.max(block.offset, view.dump_from + direction * 1024));
}

// While another block's detail is on its way, the tree and the hex pane still show the block
// before: a choice in them is the latest, and chooses that block again.
function choose_shown_block() {
  if (view.block.index !== view.selected) select(view.block.index, { bring: false });
  view.choices += 1;
}

// A field chosen in the tree: its bytes marked, in view.
function choose_field(index) {
  if (!view || !view.block || !view.fields[index]) return;
  choose_shown_block();
  view.field = index;
  tree.mark(index);
  const field = view.fields[index];
  const block = view.block;
  view.target = -1;
  const from = field.from >= view.dump_from && field.from < view.dump_from + 1024
    ? view.dump_from : dump_start(block, field.from, file.size);
  show_dump(block, from, field.from);
}

// A byte chosen in the hex pane: the field that holds it chosen in the tree.
function choose_byte(at) {
  if (!view || !view.block) return;
  const block = view.block;
  if (is_place(block) || at < block.offset || at >= block.offset + block.length) {
    const index = block_holding(view.blocks, at);
    if (index !== -1) select(index, { at, bring: false });
    return;
  }
  choose_shown_block();
  view.field = field_holding(view.fields, at);
  tree.mark(view.field);
  view.target = at;
  history.replaceState(null, '', `#offset=${hex_text(at)}`);
  show_dump(block, view.dump_from, at);
}

// ---- jumping to an offset

const offset_in_address = () => offset_in(location.hash);

function jump_to(at, keep_address = true) {
  if (!view) return;
  elements.jump_offset.value = hex_text(at);
  const index = block_holding(view.blocks, at);
  if (index === -1) {
    view.pending_offset = view.done ? null : at;
    elements.jump_note.textContent = view.done
      ? (at >= file.size ? `Past the end of the file (${size_text(file.size)}).`
        : 'No block holds that offset.')
      : 'Not scanned yet.';
    return;
  }
  view.pending_offset = null;
  elements.jump_note.textContent = '';
  if (keep_address) history.replaceState(null, '', `#offset=${hex_text(at)}`);
  select(index, { keep_address: false, at });
}

// ---- the page's controls

function choose(files) {
  if (!files || files.length === 0) return;
  // An offset in the address is of the file it was shared with: the first one opened here.
  // Once another file is picked it means nothing, and a change of notation keeps the place.
  if (file !== null) {
    history.replaceState(null, '', location.pathname + location.search);
    elements.jump_offset.value = '';
    elements.jump_note.textContent = '';
  }
  [file] = files;
  // Picking the same file again is a change, and scans it again.
  elements.file.value = '';
  scan();
}

function fill_status_table() {
  const body = $('status-table');
  for (const [status, meaning] of statuses) {
    const row = body.insertRow();
    row.insertCell().textContent = String(status);
    row.insertCell().textContent = meaning;
  }
}

const list = new scroller(elements.blocks, 'block-row', fill_block_row);
const report_pane = new report_lines(elements.report, { view: () => view });
const report_view = report_pane.lines;
const draw_report = () => report_pane.draw();
const tree = new field_tree(elements.tree, choose_field);
const hex = new hex_pane(elements.hex, choose_byte);
const bar_chart = new chart(elements.chart, elements.chart_note, (index) => select(index));

// The rows are filled again at each scroll and as the scan sends more: a row is known by its
// block's index.
choose_on_click(elements.blocks, '.block-row', (row) => row.dataset.index,
                (row) => select(Number(row.dataset.index)));
elements.blocks.addEventListener('keydown', move_selection);
elements.jump.addEventListener('submit', (event) => {
  event.preventDefault();
  const at = parse_offset(elements.jump_offset.value);
  if (at === null) {
    elements.jump_note.textContent = 'An offset is a decimal number or 0x and hexadecimal digits.';
    return;
  }
  jump_to(at);
});
window.addEventListener('hashchange', () => {
  const at = offset_in_address();
  if (at !== null) jump_to(at, false);
});
window.addEventListener('resize', () => {
  if (!view) return;
  list.draw();
  draw_report();
});
// The hex pane's rows follow its width, once it is laid out at the new one.
new ResizeObserver(() => {
  if (view && view.block && !elements.hex_box.hidden && !hex.fits()) {
    show_dump(view.block, view.dump_from, view.target);
  }
}).observe(elements.hex);
elements.hex_back.addEventListener('click', () => page_dump(-1));
elements.hex_next.addEventListener('click', () => page_dump(1));
elements.file.addEventListener('change', () => choose(elements.file.files));
for (const radio of document.querySelectorAll('input[name="option"]')) {
  radio.addEventListener('change', change_notation);
}
// The whole page takes a drop, so that a file let go beside the box is not opened instead.
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  elements.drop.classList.add('over');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) elements.drop.classList.remove('over');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  elements.drop.classList.remove('over');
  choose(event.dataTransfer.files);
});
fill_status_table();
served();

// A handle for tests and for anyone at the console: what the page holds, read only.
window.quarvel = {
  get view() { return view; }, block_at: (index) => block_at(view.blocks, index), list,
  report_view, report_blob, prepare_save, select, hex, tree,
  // Resolves once the report's lines in view are drawn; lines that a running scan has not
  // sent yet are waited for.
  settled: () => report_pane.settled(),
};
