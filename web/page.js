// The page: a picked or dropped file and a notation go to the worker, which runs the scan.
// The report and a record of every block come back in chunks while it runs (see worker.js and
// quarvel_web.cpp). The page keeps the records as typed arrays and the report as Blobs, and
// draws only what is in view: the list of blocks and the report a screenful at a time
// whatever their length, a block's fields and bytes read from the File when it is chosen.
// The report is copied and saved as the very bytes the program wrote.
//
// Everything that comes from the file reaches the page as text (textContent), never as markup.
import { block_detail } from './block_detail.js';
import { block_facts } from './block_facts.js';
import { block_list } from './block_list.js';
import { block_names } from './block_names.js';
import { block_at, block_words, image_words } from './blocks.js';
import { chart } from './chart.js';
import { field_tree, read_fields } from './detail.js';
import { played_words } from './frames.js';
import { extension_words, header_of } from './facts.js';
import { findings } from './findings.js';
import { count_text, number_text, report_name, size_text, statuses } from './format.js';
import { hex_pane } from './hex.js';
import { rewritten, table_indexes, tables_asked } from './notation.js';
import { offset_jump } from './offset_jump.js';
import { picture_pane } from './picture.js';
import { records } from './records.js';
import { lines_per_mark, report_store } from './report_store.js';
import { report_lines } from './report_lines.js';
import { report_saving } from './report_saving.js';
import { summary } from './summary.js';
import { text_store } from './texts.js';
import { worker_client } from './worker_client.js';

const meanings = new Map(statuses);
// Below this size a scan is over before progress would be worth showing.
const progress_from_bytes = 8 << 20;

const $ = (id) => document.getElementById(id);
const elements = Object.fromEntries([
  'drop', 'file', 'result', 'file-name', 'file-size', 'status', 'meaning', 'report', 'copy',
  'save', 'copied', 'progress-line', 'progress', 'progress-text', 'errors', 'version', 'screen',
  'block-count', 'picture', 'picture-note', 'picture-anyway', 'global-table', 'global-swatches',
  'global-swatch-value', 'blocks', 'jump', 'jump-offset', 'jump-note', 'detail', 'detail-title',
  'detail-facts', 'detail-text', 'detail-text-title', 'detail-text-note', 'detail-text-body',
  'local-table', 'local-swatches', 'local-swatch-value', 'hex', 'hex-back', 'hex-next',
  'hex-note', 'chart-box', 'chart', 'chart-note', 'tree', 'frames-box', 'frames',
  'frames-note', 'served', 'viewer', 'hex-box', 'animation', 'animation-fact', 'playback',
  'playback-fact', 'findings-fact', 'finding-count',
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
    extensions: new records(extension_words), texts: new text_store(), header: null,
    played: new records(played_words), playback: null,
    report: new report_store(), done: false, status: null, selected: -1, lines: 0,
    unreadable: false, findings: new findings(),
    animation: null, aspect: null,
  };
}

// ---- the worker

const worker = new worker_client({
  progress: show_progress,
  blocks: take_blocks,
  images: (words) => view.images.add(words),
  extensions: (words) => view.extensions.add(words),
  texts: (bytes) => view.texts.add(bytes),
  header: (header) => { view.header = header_of(header); },
  played: (words) => view.played.add(words),
  playback: (playback) => { view.playback = playback; },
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
  retabling = null;
  jump.reset();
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
  for (const id of ['version', 'screen', 'block_count', 'animation', 'playback']) {
    elements[id].textContent = '';
  }
  elements.animation_fact.hidden = true;
  elements.playback_fact.hidden = true;
  elements.findings_fact.hidden = true;
  elements.detail.hidden = true;
  elements.hex_box.hidden = true;
  delete elements.detail.dataset.ready;
  elements.chart_box.hidden = true;
  elements.global_table.hidden = true;
  elements.frames_box.hidden = true;
  picture.clear('');
  opening.reset();
  names.reset();
  detail.reset();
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
    elements.result.dataset.firstEntryMs = (performance.now() - scan_started).toFixed(0);
  }
  show_opening();
  list.set_count(view.blocks.count);
  elements.block_count.textContent = `${number_text(view.blocks.count)} in the list so far`;
  jump.came();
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
  show_finding_count();
  // Rows left empty would look like a page not yet done: a file with no header or screen
  // says so.
  if (elements.version.textContent === '') elements.version.textContent = 'none: the file has no GIF header';
  if (elements.screen.textContent === '') elements.screen.textContent = 'none: the file holds no logical screen';
  picture.show_animation(view.animation, view.playback);
  picture.show_or_why();
  show_opening();
  set_report(true, view.mode);
  elements.chart_box.hidden = !bar_chart.draw(view.blocks, view.images);
  const wanted = jump.in_address();
  if (view.selected === -1) {
    if (wanted !== null) jump.go(wanted, false);
    // A cut file opens on where it stops, the first thing a person wants to see of it.
    else if (view.blocks.count > 0) {
      select(status === 2 || status === 3 ? view.blocks.count - 1 : 0, { keep_address: false, bring: false });
    }
  } else select(view.selected, { keep_address: false, bring: false, at: detail.target });
  finish('done');
}

// The findings in all, so that a file whose trouble lies in one block says so at once; the
// module sends the first findings_kept of them (quarvel_web.cpp).
const findings_sent = 10000;
function show_finding_count() {
  const { count } = view.findings;
  elements.finding_count.textContent = count === 0 ? 'none'
    : `${count >= findings_sent ? 'at least ' : ''}${count_text(count, 'finding')}, ` +
      `${count === 1 ? 'its block' : 'their blocks'} marked ⚠ in the list`;
  elements.findings_fact.hidden = false;
}

// The state and the number of the scan that ended, for whoever watches the page.
function finish(state) {
  elements.result.dataset.scan = String(scans);
  elements.result.dataset.state = state;
  report_came();
}

function show_failure(message) {
  if (retabling) {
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

// The change under way, of the scan shown: its tables and the notation they are written in.
let retabling = null;

function change_notation() {
  const mode = option();
  if (!view || !view.done || view.status > 3 || view.unreadable || retabling) {
    scan();
    return;
  }
  const tables = table_indexes(view.blocks);
  const list_of = tables_asked(view.blocks, tables, view.report.marks);
  scans += 1;
  retabling = { tables, mode };
  elements.result.dataset.state = 'scanning';
  elements.meaning.textContent = 'writing the colour tables again';
  set_report(false, mode);
  worker.tables(file, list_of, mode, view.mode);
}

function take_tables(text, lengths) {
  const { tables, mode } = retabling;
  const { report, blocks } = view;
  const { parts, marks } = rewritten(blocks, tables, report.marks, report.blob(), text, lengths);
  report.replace(new Blob(parts, { type: 'text/plain' }), marks);
  view.mode = mode;
  retabling = null;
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
  if (view.selected !== -1) select(view.selected, { keep_address: false, bring: false, at: detail.target });
  finish('done');
}

// ---- the report's save and copy

const report_blob = () => (view && view.done && !retabling ? view.report.blob() : null);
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
  view: () => view,
  came: (index) => {
    list.draw();
    if (view.selected === index) elements.detail_title.textContent = names.name_of_index(index);
  },
});
const name_of = (block) => names.name(block);

const blocks_list = new block_list(elements.blocks, {
  view: () => view, name: name_of, show: (block, at, exact) => detail.show(block, at, exact),
  detail: () => elements.detail,
});
const list = blocks_list.rows;
const select = (index, options) => blocks_list.select(index, options);

// ---- one block: its facts, its fields, its text, its colours, its bytes

const tree = new field_tree(elements.tree, (index) => detail.choose_field(index));
const hex = new hex_pane(elements.hex, (at) => detail.choose_byte(at));
const detail = new block_detail(elements, {
  view: () => view, size: () => file.size, read: file_bytes,
  select: (index, options) => select(index, options), name: name_of,
  global_color: (index) => opening.global_color(index),
  mark_report: (block) => report_pane.mark(block),
}, { facts: new block_facts(elements, { view: () => view, read: file_bytes }), tree, hex });

// ---- jumping to an offset

const jump = new offset_jump(elements, {
  view: () => view, size: () => file.size, select: (index, options) => select(index, options),
});

// ---- the page's controls

function choose(files) {
  if (!files || files.length === 0) return;
  // An offset in the address is of the file it was shared with: the first one opened here.
  // Once another file is picked it means nothing, and a change of notation keeps the place.
  if (file !== null) jump.forget();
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

const report_pane = new report_lines(elements.report, { view: () => view });
const report_view = report_pane.lines;
const draw_report = () => report_pane.draw();
const bar_chart = new chart(elements.chart, elements.chart_note, (index) => select(index));

window.addEventListener('resize', () => {
  if (!view) return;
  list.draw();
  draw_report();
});
// The hex pane's rows follow its width, once it is laid out at the new one.
new ResizeObserver(() => {
  if (view && !elements.hex_box.hidden && !hex.fits()) detail.redraw();
}).observe(elements.hex);
elements.hex_back.addEventListener('click', () => detail.page_dump(-1));
elements.hex_next.addEventListener('click', () => detail.page_dump(1));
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
  // The fields of block `index` as its tree shows them, without choosing it.
  fields: async (index) => (await read_fields(view, block_at(view.blocks, index), file.size,
                                              file_bytes)).fields,
  // Resolves once the report's lines in view are drawn; lines that a running scan has not
  // sent yet are waited for.
  settled: () => report_pane.settled(),
};
