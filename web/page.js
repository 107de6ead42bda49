// The page: a picked or dropped file and a notation go to the worker, which runs the scan.
// The report and a record of every block come back in chunks while it runs (see worker.js and
// quarvel_web.cpp). The page keeps them as they came, typed arrays and bytes, and draws only
// what is in view: the list of blocks and the report are drawn a screenful at a time whatever
// their length, and a block's bytes are read from the File by slice when it is selected.
// The report is copied and saved as the very bytes the program wrote.
//
// Everything that comes from the file reaches the page as text (textContent), never as markup.
'use strict';

// The program's exit statuses, as its manual's EXIT STATUS section tells them, in short.
const statuses = [
  [0, 'The scan reached the end of the file.'],
  [1, 'Not a GIF file: the first byte is not G.'],
  [2, 'The file ends inside a data sub-block.'],
  [3, 'The file ends where the length byte of a data sub-block was due.'],
  [4, 'Standard input ended while a file name was asked for (at the console only).'],
  [5, 'The report could not be written.'],
  [6, 'The file could not be read (a read error).'],
];
const meanings = new Map(statuses);
const suffixes = { '-h': 'hex', '-d': 'dec', '-p': 'pct' };
// Below this size a scan is over before progress would be worth showing.
const progress_from_bytes = 8 << 20;
// Above these the picture is shown only when asked for (see show_picture_or_why).
const picture_up_to_bytes = 32 << 20;
const picture_up_to_images = 10000;
// The hex dump shows this many bytes at a time; a block's text, this many characters.
const dump_bytes = 1024;
const text_characters = 2000;
// The chart draws a bar for each image up to this many; beyond, one for each group of images,
// the one of the group whose data is largest against its estimate.
const chart_bars = 300;

// The kinds of block record, as quarvel_web.cpp numbers them, and the words of each record.
const kind = {
  signature: 0, screen: 1, global_table: 2, local_table: 3, image: 4, extension: 5, stray: 6,
  terminator: 7, warning: 8, stop: 9,
};
const block_words = 8;
const image_words = 6;
const lines_per_mark = 256;
const extension_names = new Map([
  [0xF9, 'Graphic control extension'], [0xFE, 'Comment extension'],
  [0xFF, 'Application extension'], [0x01, 'Plain text extension'],
]);

const $ = (id) => document.getElementById(id);
const elements = {
  drop: $('drop'), input: $('file'), result: $('result'), name: $('file-name'),
  size: $('file-size'), status: $('status'), meaning: $('meaning'), report: $('report'),
  copy: $('copy'), save: $('save'), copied: $('copied'), progress_line: $('progress-line'),
  progress: $('progress'), progress_text: $('progress-text'), errors: $('errors'),
  version: $('version'), screen: $('screen'), block_count: $('block-count'),
  picture: $('picture'), picture_note: $('picture-note'), picture_anyway: $('picture-anyway'),
  global_table: $('global-table'), global_swatches: $('global-swatches'),
  global_value: $('global-swatch-value'), blocks: $('blocks'), jump: $('jump'),
  jump_offset: $('jump-offset'), jump_note: $('jump-note'), detail: $('detail'),
  detail_title: $('detail-title'), detail_facts: $('detail-facts'), detail_text: $('detail-text'),
  detail_text_title: $('detail-text-title'), detail_text_note: $('detail-text-note'),
  detail_text_body: $('detail-text-body'), local_table: $('local-table'),
  local_swatches: $('local-swatches'), local_value: $('local-swatch-value'), hex: $('hex'),
  hex_back: $('hex-back'), hex_next: $('hex-next'), hex_note: $('hex-note'),
  chart_box: $('chart-box'), chart: $('chart'), chart_note: $('chart-note'),
};

let worker = null;
let busy = false;
let file = null;
let scan_id = 0;
let save_url = null;
let saved_report = null;  // the Blob behind the save link
let picture_url = null;
let scan_started = 0;
// What the current scan has sent so far (see new_scan).
let view = null;

function option() { return document.querySelector('input[name="option"]:checked').value; }

const number_text = (value) => value.toLocaleString('en');
const hex_text = (value) => `0x${value.toString(16).toUpperCase()}`;
const images_text = (count) => `${number_text(count)} image${count === 1 ? '' : 's'}`;

function size_text(bytes) {
  const exact = `${number_text(bytes)} bytes`;
  if (bytes < 1024) return exact;
  const units = ['KiB', 'MiB', 'GiB', 'TiB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${exact} (${value.toFixed(1)} ${units[unit]})`;
}

// NAME.hex.txt for NAME.gif, as the reports beside the examples are named.
function report_name(file_name, mode) {
  const stem = file_name.replace(/\.gif$/i, '') || 'report';
  return `${stem}.${suffixes[mode]}.txt`;
}

// Fixed-size records copied into pages of 4 MiB as they come, so that record `i` is found by
// arithmetic rather than by a search over the pieces the worker sent, which are garbage once
// copied.
const page_words = 1 << 20;

class records {
  constructor(words) {
    this.words = words;
    this.per_page = Math.floor(page_words / words);
    this.pages = [];
    this.count = 0;
  }

  add(words) {
    for (let from = 0; from < words.length;) {
      const slot = this.count % this.per_page;
      if (slot === 0) this.pages.push(new Uint32Array(this.per_page * this.words));
      const page = this.pages[this.pages.length - 1];
      const taken = Math.min(words.length - from, (this.per_page - slot) * this.words);
      page.set(words.subarray(from, from + taken), slot * this.words);
      from += taken;
      this.count += taken / this.words;
    }
  }

  word(index, word) {
    return this.pages[Math.floor(index / this.per_page)][(index % this.per_page) * this.words + word];
  }

  // Two words as one number: exact up to 2^53, past any file's size.
  wide(index, word) {
    const page = this.pages[Math.floor(index / this.per_page)];
    const at = (index % this.per_page) * this.words + word;
    return page[at] + page[at + 1] * 4294967296;
  }
}

// One block record, read out.
function block_at(index) {
  const { blocks } = view;
  const first = blocks.word(index, 0);
  return {
    index, kind: first & 0xFF, detail: (first >>> 8) & 0xFF, flags: first >>> 16,
    offset: blocks.wide(index, 1), length: blocks.wide(index, 3),
    report_from: blocks.wide(index, 5), figure: blocks.word(index, 7),
  };
}

// The index of the last of the ascending `values` that is at most `at` (0 when none is).
function last_at_most(values, at) {
  let low = 0;
  let high = values.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (values[middle] <= at) low = middle;
    else high = middle - 1;
  }
  return low;
}

// The report's bytes, kept in the pieces they came in, with the start of every 256th line.
class report_store {
  constructor() {
    this.pieces = [];
    this.froms = [];
    this.size = 0;
    this.marks = [];
    this.decoder = new TextDecoder();
  }

  add(bytes, marks) {
    this.pieces.push(bytes);
    this.froms.push(this.size);
    this.size += bytes.length;
    for (const mark of marks) this.marks.push(mark);
  }

  piece_of(at) { return last_at_most(this.froms, at); }

  // Bytes `from` to `to`, as far as they have come.
  bytes(from, to) {
    to = Math.min(to, this.size);
    if (to <= from) return new Uint8Array(0);
    let piece = this.piece_of(from);
    const start = from - this.froms[piece];
    if (to - this.froms[piece] <= this.pieces[piece].length) {
      return this.pieces[piece].subarray(start, to - this.froms[piece]);
    }
    const joined = new Uint8Array(to - from);
    for (let at = from; at < to; piece += 1) {
      const part = this.pieces[piece].subarray(at - this.froms[piece], to - this.froms[piece]);
      joined.set(part, at - from);
      at += part.length;
    }
    return joined;
  }

  // The first line break at or after `at`, or -1.
  line_break(at) {
    if (at >= this.size) return -1;
    for (let piece = this.piece_of(at); piece < this.pieces.length; piece += 1) {
      const found = this.pieces[piece].indexOf(10, Math.max(0, at - this.froms[piece]));
      if (found !== -1) return this.froms[piece] + found;
    }
    return -1;
  }

  // Lines, each ended by a line break or the end of the report; an empty last line, after the
  // report's last line break, is not one.
  line_count() {
    if (this.size === 0) return 0;
    let lines = (this.marks.length - 1) * lines_per_mark;
    for (let at = this.marks[this.marks.length - 1]; ; lines += 1) {
      const end = this.line_break(at);
      if (end === -1) return at < this.size ? lines + 1 : lines;
      at = end + 1;
    }
  }

  line_start(line) {
    let at = this.marks[Math.floor(line / lines_per_mark)];
    for (let skip = line % lines_per_mark; skip > 0; skip -= 1) at = this.line_break(at) + 1;
    return at;
  }

  line_text(line) {
    const from = this.line_start(line);
    const end = this.line_break(from);
    return this.decoder.decode(this.bytes(from, end === -1 ? this.size : end));
  }

  // The number of the line that holds byte `at`.
  line_of(at) {
    const mark = last_at_most(this.marks, at);
    let line = mark * lines_per_mark;
    for (let from = this.marks[mark]; ; line += 1) {
      const end = this.line_break(from);
      if (end === -1 || end >= at) return line;
      from = end + 1;
    }
  }
}

// A list drawn a screenful at a time: as many row elements as fit, filled in again at each
// scroll. Past some ten million pixels the browser cannot make an element taller, so a longer
// list is scrolled in proportion rather than pixel for pixel.
const tallest_px = 8_000_000;

class scroller {
  constructor(viewport, row_class, fill) {
    this.viewport = viewport;
    this.row_class = row_class;
    this.fill = fill;  // fill(element, index)
    this.count = 0;
    this.first = 0;
    viewport.replaceChildren();
    this.spacer = document.createElement('div');
    this.spacer.className = 'spacer';
    this.rows = document.createElement('div');
    this.rows.className = 'rows';
    viewport.append(this.rows, this.spacer);
    this.row_px = 0;
    viewport.addEventListener('scroll', () => this.draw());
  }

  // A row's height, measured once the list is on screen.
  measure() {
    if (this.row_px > 0 || this.viewport.clientHeight === 0) return;
    const probe = this.make_row();
    probe.textContent = 'M';
    this.rows.append(probe);
    this.row_px = probe.getBoundingClientRect().height;
    probe.remove();
    if (this.row_px > 0) this.spacer.style.height = `${Math.min(this.count * this.row_px, tallest_px)}px`;
  }

  make_row() {
    const row = document.createElement('div');
    row.className = this.row_class;
    return row;
  }

  visible() {
    this.measure();
    return this.row_px > 0 ? Math.max(1, Math.floor(this.viewport.clientHeight / this.row_px)) : 1;
  }

  set_count(count) {
    this.count = count;
    this.measure();
    this.spacer.style.height = `${Math.min(count * this.row_px, tallest_px)}px`;
    this.draw();
  }

  // The first row in view, from the scroll position.
  first_shown() {
    if (this.row_px === 0) return 0;
    const room = this.spacer.offsetHeight - this.viewport.clientHeight;
    const rows_past = Math.max(0, this.count - this.visible());
    if (room <= 0 || rows_past === 0) return 0;
    if (this.count * this.row_px <= tallest_px) {
      return Math.min(rows_past, Math.floor(this.viewport.scrollTop / this.row_px));
    }
    return Math.min(rows_past, Math.round((this.viewport.scrollTop / room) * rows_past));
  }

  scroll_to(index) {
    const shown = this.visible();
    if (index >= this.first && index < this.first + shown) return;
    const target = Math.max(0, index - Math.floor(shown / 3));
    const rows_past = Math.max(1, this.count - shown);
    const room = this.spacer.offsetHeight - this.viewport.clientHeight;
    this.viewport.scrollTop = this.count * this.row_px <= tallest_px
      ? target * this.row_px : (Math.min(target, rows_past) / rows_past) * room;
    this.draw();
  }

  draw() {
    const shown = Math.min(this.visible() + 1, this.count);
    this.first = this.first_shown();
    this.rows.style.transform = `translateY(${this.viewport.scrollTop}px)`;
    while (this.rows.children.length < shown) this.rows.append(this.make_row());
    while (this.rows.children.length > shown) this.rows.lastChild.remove();
    for (let i = 0; i < shown; i += 1) this.fill(this.rows.children[i], this.first + i);
  }
}

function new_scan(mode) {
  return {
    mode, blocks: new records(block_words), images: new records(image_words),
    report: new report_store(), done: false, status: null, selected: -1, lines: 0,
    marked: [0, -1], first_entry_ms: null, pending_offset: null, dump_from: 0,
    opening_shown: false,
  };
}

// ---- the worker

function start_worker() {
  worker = new Worker('worker.js');
  worker.onmessage = ({ data }) => {
    if (data.id !== scan_id) return;
    if (data.type === 'progress') return show_progress(data.done, data.total);
    if (data.type === 'blocks') return take_blocks(new Uint32Array(data.words));
    if (data.type === 'images') return view.images.add(new Uint32Array(data.words));
    if (data.type === 'report') {
      return take_report(new Uint8Array(data.bytes), new Float64Array(data.marks));
    }
    busy = false;
    if (data.type === 'done') show_done(data.status, data.errors);
    else show_failure(data.message);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    busy = false;
    show_failure(event.message || 'the worker stopped');
  };
}

function scan() {
  if (!file) return;
  // A scan still running over a large file is given up, not waited for.
  if (busy) {
    worker.terminate();
    worker = null;
  }
  if (!worker) start_worker();
  scan_id += 1;
  busy = true;
  const mode = option();
  view = new_scan(mode);
  scan_started = performance.now();
  elements.result.hidden = false;
  elements.result.dataset.state = 'scanning';
  delete elements.result.dataset.firstEntryMs;
  elements.name.textContent = file.name;
  elements.size.textContent = size_text(file.size);
  elements.status.textContent = '…';
  elements.meaning.textContent = 'scanning';
  elements.errors.hidden = true;
  for (const id of ['version', 'screen', 'block_count']) elements[id].textContent = '';
  elements.detail.hidden = true;
  elements.chart_box.hidden = true;
  elements.global_table.hidden = true;
  list.set_count(0);
  report_view.set_count(0);
  set_report(false, mode);
  elements.progress_line.hidden = file.size < progress_from_bytes;
  show_progress(0, file.size);
  worker.postMessage({ id: scan_id, file, option: mode });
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
  view.lines = Math.max(0, view.report.marks.length - 1) * lines_per_mark;
  report_view.set_count(Math.max(view.lines, report_view.count));
  // A warning's row shows the report's words for it, which may have come only now.
  list.draw();
}

function show_done(status, errors) {
  view.done = true;
  view.status = status;
  elements.progress_line.hidden = true;
  elements.errors.textContent = errors;
  elements.errors.hidden = errors === '';
  elements.status.textContent = String(status);
  elements.meaning.textContent = meanings.get(status) || 'An exit status of no known meaning.';
  view.lines = view.report.line_count();
  report_view.set_count(view.lines);
  list.set_count(view.blocks.count);
  elements.block_count.textContent = `${number_text(view.blocks.count)} in the list (warnings ` +
    `and a stop included), ${images_text(view.images.count)} among them`;
  show_picture_or_why();
  show_opening();
  set_report(true, view.mode);
  draw_chart();
  const wanted = offset_in_address();
  if (view.selected === -1) {
    if (wanted !== null) jump_to(wanted, false);
    else if (view.blocks.count > 0) select(0, false);
  }
  finish('done');
}

// The state and the number of the scan that ended, for whoever watches the page.
function finish(state) {
  elements.result.dataset.scan = String(scan_id);
  elements.result.dataset.state = state;
}

function show_failure(message) {
  elements.progress_line.hidden = true;
  elements.status.textContent = '—';
  elements.meaning.textContent = `The scan could not run: ${message}`;
  set_report(false, option());
  finish('failed');
}

// The save link is made ready when the report is complete; the Blob behind it, a copy of the
// report's bytes, is made only when it is first used, since for a file of millions of blocks
// it is hundreds of MB.
function set_report(ready, mode) {
  saved_report = null;
  if (save_url) URL.revokeObjectURL(save_url);
  save_url = null;
  elements.copy.disabled = !ready;
  elements.copied.textContent = '';
  const save = elements.save;
  save.removeAttribute('href');
  if (!ready) {
    save.setAttribute('aria-disabled', 'true');
    save.textContent = 'Save the report';
    return;
  }
  save.download = report_name(file.name, mode);
  // A link without an address cannot be reached with Tab: a placeholder until it is used.
  save.href = '#save';
  save.setAttribute('aria-disabled', 'false');
  save.textContent = `Save as ${save.download}`;
}

function report_blob() {
  if (saved_report === null && view && view.done) {
    saved_report = new Blob(view.report.pieces, { type: 'text/plain' });
  }
  return saved_report;
}

// Before the link's own action, which then saves the Blob.
function prepare_save() {
  if (save_url || !report_blob()) return;
  save_url = URL.createObjectURL(saved_report);
  elements.save.href = save_url;
}

async function copy_report() {
  const { report } = view;
  const text = new TextDecoder().decode(report.bytes(0, report.size));
  try {
    await navigator.clipboard.writeText(text);
    elements.copied.textContent = 'Copied.';
  } catch {
    elements.copied.textContent = 'The browser refused the clipboard: save the report instead.';
  }
}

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

// The picture, once the scan has told how many images it holds, unless decoding it would
// cost the page more than the rest of it together: the browser reads all of the file, and
// keeps some hundreds of bytes for each frame (300 MB for 1,000,000 frames).
function show_picture_or_why() {
  if (picture_url) URL.revokeObjectURL(picture_url);
  picture_url = null;
  elements.picture.hidden = true;
  elements.picture.removeAttribute('src');
  elements.picture.removeAttribute('width');
  elements.picture_anyway.hidden = true;
  if (file.size <= picture_up_to_bytes && view.images.count <= picture_up_to_images) {
    show_picture();
  } else {
    elements.picture_note.textContent = file.size > picture_up_to_bytes
      ? `The picture is not shown by itself for a file of over ${picture_up_to_bytes >> 20} ` +
        'MiB: the browser would read and decode all of it.'
      : `The picture is not shown by itself for a file of over ` +
        `${number_text(picture_up_to_images)} images: the browser would keep each one's frame.`;
    elements.picture_anyway.hidden = false;
  }
}

// The version, the screen and the global table, once their records are in: the first three.
function show_opening() {
  if (view.opening_shown || (view.blocks.count < 3 && !view.done)) return;
  view.opening_shown = true;
  if (view.blocks.count === 0) return;
  const signature = block_at(0);
  const chosen = view;
  file_bytes(0, signature.figure).then((bytes) => {
    if (view === chosen) elements.version.textContent = new TextDecoder().decode(bytes);
  });
  if (view.blocks.count > 1 && block_at(1).kind === kind.screen) {
    const { figure } = block_at(1);
    elements.screen.textContent = `${figure & 0xFFFF} × ${figure >>> 16} pixels`;
  }
  if (view.blocks.count > 2 && block_at(2).kind === kind.global_table) {
    show_swatches(block_at(2), elements.global_swatches, elements.global_value).then(() => {
      if (view === chosen) elements.global_table.hidden = false;
    });
  }
}

// The picture is shown from a copy of the file's bytes: a File that has changed since it was
// picked fails to load as an image with an error of the browser's own, but fails to be read
// here quietly.
async function show_picture() {
  elements.picture_anyway.hidden = true;
  elements.picture_note.textContent = 'Loading the picture…';
  const chosen = view;
  const bytes = await file_bytes(0, file.size);
  if (view !== chosen) return;
  if (view.unreadable) {
    elements.picture_note.textContent = 'The file can no longer be read.';
    return;
  }
  picture_url = URL.createObjectURL(new Blob([bytes], { type: 'image/gif' }));
  elements.picture.src = picture_url;
}

elements.picture.addEventListener('load', () => {
  const { naturalWidth, naturalHeight } = elements.picture;
  // A picture of a few pixels is drawn larger, pixel for pixel.
  if (naturalWidth > 0 && naturalWidth < 96) {
    elements.picture.width = naturalWidth * Math.floor(96 / naturalWidth);
  }
  elements.picture.hidden = false;
  elements.picture_note.textContent = `As this browser shows it: ${naturalWidth} × ` +
    `${naturalHeight} pixels${view && view.done ? `, ${images_text(view.images.count)}` : ''}.`;
});
elements.picture.addEventListener('error', () => {
  if (!elements.picture.getAttribute('src')) return;
  elements.picture.hidden = true;
  elements.picture_note.textContent = 'This browser cannot show this file as a picture.';
});
elements.picture_anyway.addEventListener('click', show_picture);

// ---- colour tables

// A table's entries from the file; components past its end are 0xFF, as the scan reads them.
async function table_entries(table) {
  const colors = 1 << table.detail;
  const bytes = await file_bytes(table.offset, table.offset + 3 * colors);
  const entries = new Uint8Array(3 * colors).fill(0xFF);
  entries.set(bytes);
  return entries;
}

function component_text(value, mode) {
  if (mode === '-d') return String(value);
  if (mode === '-p') return `${Math.floor((value * 100) / 255)} %`;
  return value.toString(16).padStart(2, '0');
}

async function show_swatches(table, box, value_line) {
  const entries = await table_entries(table);
  const { mode } = view;
  const cells = [];
  for (let index = 0; index < entries.length / 3; index += 1) {
    const [r, g, b] = entries.subarray(3 * index, 3 * index + 3);
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    // One swatch of a table is reached with Tab, the others from it with the arrow keys.
    swatch.tabIndex = index === 0 ? 0 : -1;
    swatch.setAttribute('role', 'img');
    const text = `${index}: ${[r, g, b].map((c) => component_text(c, mode)).join(', ')}`;
    swatch.setAttribute('aria-label', `colour ${text}`);
    swatch.title = text;
    swatch.dataset.index = String(index);
    swatch.dataset.rgb = `${r},${g},${b}`;
    swatch.style.backgroundColor = `rgb(${r}, ${g}, ${b})`;
    const tell = () => { value_line.textContent = `Colour ${text}`; };
    swatch.addEventListener('mouseenter', tell);
    swatch.addEventListener('focus', tell);
    cells.push(swatch);
  }
  box.replaceChildren(...cells);
  box.setAttribute('role', 'group');
  box.setAttribute('aria-label', `${cells.length} colours, each with its index and value; ` +
                   'the arrow keys move between them');
  value_line.textContent = 'Point at a colour, or reach it with Tab and the arrow keys, for ' +
    'its index and value.';
  box.onkeydown = (event) => move_among_swatches(event, cells);
}

// The grid's rows are as wide as the box: up and down move by the swatches in a row.
function move_among_swatches(event, cells) {
  const at = cells.indexOf(document.activeElement);
  if (at === -1) return;
  const across = Math.max(1, Math.round(event.currentTarget.clientWidth / cells[0].offsetWidth));
  const steps = {
    ArrowRight: 1, ArrowLeft: -1, ArrowDown: across, ArrowUp: -across,
    Home: -Infinity, End: Infinity,
  };
  if (!(event.key in steps)) return;
  event.preventDefault();
  const to = Math.max(0, Math.min(cells.length - 1, at + steps[event.key]));
  cells[at].tabIndex = -1;
  cells[to].tabIndex = 0;
  cells[to].focus();
}

// ---- the list of blocks

function block_name(block) {
  switch (block.kind) {
    case kind.signature: return 'Header (signature and version)';
    case kind.screen: return 'Logical screen descriptor';
    case kind.global_table: return `Global colour table, ${1 << block.detail} colours`;
    case kind.local_table:
      return `Local colour table of image ${block.figure}, ${1 << block.detail} colours`;
    case kind.image: return `Image ${number_text(block.figure)}`;
    case kind.extension: {
      if (block.detail === 0xFF) return application_name(block);
      const name = extension_names.get(block.detail);
      return name ? `${name} (code ${block.detail})`
        : `Extension of unknown code ${block.detail} (${hex_text(block.detail)})`;
    }
    case kind.stray: return 'Unexpected bytes';
    case kind.terminator: return 'Terminator';
    case kind.warning: return `Warning: ${report_words(block)}`;
    case kind.stop: return `Stop: ${report_words(block)}`;
    default: return `Block of kind ${block.kind}`;
  }
}

// An application extension is named by its identifier, read from the file when its row is
// first drawn (the first sub-block's eight bytes, and three of authentication code): the row
// is drawn again once the bytes are in. Only rows that have been in view are kept.
const application_names = new Map();
const names_kept = 10000;

function application_name(block) {
  const key = `${scan_id}:${block.index}`;
  const known = application_names.get(key);
  if (known !== undefined) return known;
  if (application_names.size >= names_kept) application_names.clear();
  application_names.set(key, 'Application extension (code 255)');
  chain_data(block, 11).then((data) => {
    const text = new TextDecoder().decode(data).replace(/[\u0000-\u001f\u007f]/g, '.');
    application_names.set(key, `Application extension ${JSON.stringify(text)} (code 255)`);
    if (view && view.blocks.count > block.index) list.draw();
  });
  return application_names.get(key);
}

// The report's own words for a warning or the stop, on one line.
function report_words(block) {
  const [from, to] = report_span(block);
  const text = view.report.decoder.decode(view.report.bytes(from, Math.min(to, from + 200)));
  if (text === '') return '…';
  return text.replace(/^\s*\?\s*--\s*/, '').replace(/\s+/g, ' ').trim();
}

// The bytes of the report that a block's messages take: up to where the next block's begin.
// Blocks without lines of their own (a terminator, a run of stray bytes) take none; the last
// block with lines takes the rest of the report.
function report_span(block) {
  const from = block.report_from;
  let next = block.index + 1;
  for (; next < view.blocks.count && next < block.index + 64; next += 1) {
    const to = view.blocks.wide(next, 5);
    if (to > from) return [from, to];
  }
  return [from, view.done && next === view.blocks.count ? view.report.size : from];
}

function fill_block_row(row, index) {
  const block = block_at(index);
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
  name.textContent = block_name(block);
  const size = document.createElement('span');
  size.className = 'length';
  size.textContent = block.kind === kind.warning ? ''
    : block.kind === kind.stop ? `at ${hex_text(block.offset + block.length)}`
    : `${number_text(block.length)} B`;
  row.replaceChildren(place, name, size);
}

function select(index, keep_address = true) {
  if (!view || index < 0 || index >= view.blocks.count) return;
  view.selected = index;
  list.scroll_to(index);
  list.draw();
  elements.blocks.setAttribute('aria-activedescendant', `block-row-${index}`);
  const block = block_at(index);
  if (keep_address) history.replaceState(null, '', `#offset=${hex_text(block.offset)}`);
  show_detail(block, dump_start(block, block.offset));
  mark_report(block);
}

function move_selection(event) {
  if (!view || view.blocks.count === 0) return;
  const page = Math.max(1, list.visible() - 1);
  const steps = {
    ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page,
    Home: -Infinity, End: Infinity,
  };
  if (!(event.key in steps)) {
    if (event.key === 'Enter' && view.selected === -1) select(list.first);
    return;
  }
  event.preventDefault();
  const from = view.selected === -1 ? list.first - 1 : view.selected;
  select(Math.max(0, Math.min(view.blocks.count - 1, from + steps[event.key])));
}

// ---- one block: its facts, its text, its colours, its bytes

// Where the dump of `block` starts to show `at`: the row holding it, within the block.
function dump_start(block, at) {
  if (block.length === 0 || block.kind === kind.stop) {
    // A warning or the stop is a place (the stop's, where the file ended): the bytes around
    // it, up to the end of the file.
    const place = block.offset + block.length;
    return Math.max(0, Math.floor((place - dump_bytes / 2) / 16) * 16);
  }
  return Math.max(block.offset, Math.floor(at / 16) * 16);
}

function dump_range(block, from) {
  const end = block.length === 0 || block.kind === kind.stop
    ? Math.min(file.size, from + dump_bytes)
    : Math.min(block.offset + block.length, file.size, from + dump_bytes);
  return [from, Math.max(from, end)];
}

function add_fact(term, value) {
  const dt = document.createElement('dt');
  dt.textContent = term;
  const dd = document.createElement('dd');
  dd.textContent = value;
  elements.detail_facts.append(dt, dd);
}

function show_detail(block, from) {
  elements.detail.hidden = false;
  elements.detail.dataset.index = String(block.index);
  elements.detail_title.textContent = block_name(block);
  elements.detail_facts.replaceChildren();
  add_fact('Offset', `${hex_text(block.offset)} (${number_text(block.offset)})`);
  if (block.kind === kind.stop) {
    add_fact('Stopped at', `${hex_text(block.offset + block.length)}, the end of the file`);
  } else if (block.kind !== kind.warning) {
    add_fact('Length', `${number_text(block.length)} bytes`);
  }
  if (block.kind === kind.image) show_image_facts(block);
  if (block.kind === kind.extension) add_fact('Data bytes', number_text(block.figure));
  if ((block.kind === kind.image || block.kind === kind.extension) && (block.flags & 1)) {
    add_fact('Ends', 'where the file ends');
  }
  show_block_text(block);
  show_local_table(block);
  elements.hex.dataset.index = '';
  show_dump(block, from);
}

function image_figures_of(block) {
  // The images' records are in file order, as their blocks are: a search by block index.
  const { images } = view;
  let low = 0;
  let high = images.count - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const at = images.word(middle, 0);
    if (at === block.index) return middle;
    if (at < block.index) low = middle + 1;
    else high = middle - 1;
  }
  return -1;
}

function show_image_facts(block) {
  const image = image_figures_of(block);
  if (image === -1) return;
  const size = view.images.word(image, 4);
  const flags = view.images.word(image, 5);
  add_fact('Size', `${size & 0xFFFF} × ${size >>> 16} pixels`);
  add_fact('Data bytes', `${number_text(view.images.wide(image, 1))} out of possible ` +
    `${number_text(view.images.word(image, 3))}`);
  add_fact('LZW code size', String(flags >>> 8));
  add_fact('Interlaced', flags & 1 ? 'yes' : 'no');
}

function show_local_table(block) {
  elements.local_table.hidden = true;
  let table = null;
  if (block.kind === kind.local_table) table = block;
  else if (block.kind === kind.image && block.index + 1 < view.blocks.count) {
    const next = block_at(block.index + 1);
    if (next.kind === kind.local_table) table = next;
  }
  if (table === null) return;
  const chosen = view.selected;
  show_swatches(table, elements.local_swatches, elements.local_value).then(() => {
    if (view.selected === chosen) elements.local_table.hidden = false;
  });
}

// The text an extension holds, read from its data sub-blocks (a length byte, then that many
// bytes, until a length of 0) for no more than is shown: a comment's text, an application's
// identifier and authentication code, a plain text's characters after its 12-byte header.
async function chain_data(block, wanted) {
  const end = Math.min(block.offset + block.length, file.size);
  const bytes = await file_bytes(block.offset + 2,
                                 Math.min(end, block.offset + 2 + wanted + wanted / 128 + 2));
  const data = new Uint8Array(Math.min(wanted, bytes.length));
  let got = 0;
  for (let at = 0; at < bytes.length && got < data.length;) {
    const length = bytes[at];
    if (length === 0) break;
    const part = bytes.subarray(at + 1, at + 1 + length).subarray(0, data.length - got);
    data.set(part, got);
    got += part.length;
    at += 1 + length;
  }
  return data.subarray(0, got);
}

async function show_block_text(block) {
  elements.detail_text.hidden = true;
  const texts = { 0xFE: 'Comment', 0xFF: 'Identifier and authentication code', 0x01: 'Text' };
  const is_extension = block.kind === kind.extension && block.detail in texts;
  if (!is_extension && block.kind !== kind.signature) return;
  const chosen = view.selected;
  let data;
  let title;
  let whole;
  if (block.kind === kind.signature) {
    data = await file_bytes(0, block.figure);
    title = 'Version text';
    whole = block.figure;
  } else {
    const skip = block.detail === 0x01 ? 12 : 0;
    const limit = block.detail === 0xFF ? 11 : skip + 4 * text_characters;
    data = (await chain_data(block, limit)).subarray(skip);
    title = texts[block.detail];
    whole = block.detail === 0xFF ? Math.min(11, block.figure) : Math.max(0, block.figure - skip);
  }
  if (view.selected !== chosen) return;
  const text = new TextDecoder().decode(data);
  const cut = [...text.slice(0, 2 * text_characters)].slice(0, text_characters).join('');
  elements.detail_text_title.textContent = title;
  elements.detail_text_body.textContent = cut;
  elements.detail_text_note.textContent = cut.length < text.length || data.length < whole
    ? `The first ${number_text(cut.length)} characters of ${number_text(whole)} bytes.`
    : `${number_text(whole)} bytes.`;
  elements.detail_text.hidden = false;
}

async function show_dump(block, from) {
  view.dump_from = from;
  const [start, wanted] = dump_range(block, from);
  const chosen = view.selected;
  const bytes = await file_bytes(start, wanted);
  if (view.selected !== chosen) return;
  const end = start + bytes.length;
  const place = block.length === 0 || block.kind === kind.stop
    ? block.offset + block.length : -1;
  const lines = [];
  for (let row = Math.floor(start / 16) * 16; row < end; row += 16) {
    const line = document.createElement('span');
    line.className = 'hex-row';
    let hex = '';
    let text = '';
    for (let at = row; at < row + 16; at += 1) {
      const shown = at >= start && at < end;
      const byte = shown ? bytes[at - start] : 0;
      hex += (shown ? byte.toString(16).padStart(2, '0') : '  ') + (at % 16 === 7 ? '  ' : ' ');
      text += shown ? (byte >= 0x20 && byte < 0x7F ? String.fromCharCode(byte) : '.') : ' ';
    }
    line.textContent = `${row.toString(16).padStart(8, '0')}  ${hex} |${text}|\n`;
    if (place >= row && place < row + 16) line.classList.add('place');
    lines.push(line);
  }
  elements.hex.replaceChildren(...lines);
  elements.hex.dataset.from = String(start);
  elements.hex.dataset.to = String(end);
  elements.hex.dataset.index = String(block.index);
  const whole = block.length === 0 || block.kind === kind.stop ? null
    : Math.min(block.offset + block.length, file.size);
  elements.hex_note.textContent = view.unreadable ? 'The file can no longer be read.'
    : bytes.length === 0 ? 'No bytes.'
    : `${hex_text(start)} to ${hex_text(end - 1)}` +
      (whole !== null && (start > block.offset || end < whole)
        ? `, of the block's ${number_text(block.length)}` : '') +
      (end === file.size ? ', the end of the file' : '');
  elements.hex_back.disabled = whole === null || start <= block.offset;
  elements.hex_next.disabled = whole === null || end >= whole;
}

function page_dump(direction) {
  if (!view || view.selected === -1) return;
  const block = block_at(view.selected);
  const from = Math.max(block.offset, view.dump_from + direction * dump_bytes);
  show_dump(block, from);
}

// ---- the report, a screenful of lines at a time

function fill_report_line(row, line) {
  row.textContent = line < view.lines ? view.report.line_text(line) : '';
  row.classList.toggle('marked', line >= view.marked[0] && line <= view.marked[1]);
  row.dataset.line = String(line);
}

function mark_report(block) {
  const { report } = view;
  if (report.size === 0) return;
  const [from, to] = report_span(block);
  const at = Math.min(from, report.size - 1);
  // Messages start with a line break, which ends the line before them.
  const first = report.line_of(at) + (report.bytes(at, at + 1)[0] === 10 ? 1 : 0);
  const last = to > from ? report.line_of(to - 1) : first - 1;
  view.marked = [first, last];
  report_view.scroll_to(Math.min(first, Math.max(0, view.lines - 1)));
  report_view.draw();
  elements.report.dataset.marked = `${first}-${last}`;
}

// ---- the chart

// The images whose data was measured to the end of its chain: those with a `Total bytes` line.
function measured_images() {
  const measured = [];
  for (let image = 0; image < view.images.count; image += 1) {
    if (view.images.word(image, 5) & 4) measured.push(image);
  }
  return measured;
}

function draw_chart() {
  const { images } = view;
  const measured = measured_images();
  const count = measured.length;
  elements.chart_box.hidden = count === 0;
  const svg = elements.chart;
  svg.replaceChildren();
  if (count === 0) return;
  const group_size = Math.ceil(count / chart_bars);
  const bars = [];
  for (let first = 0; first < count; first += group_size) {
    let chosen = measured[first];
    let worst = -1;
    for (let nth = first; nth < Math.min(count, first + group_size); nth += 1) {
      const image = measured[nth];
      const ratio = images.wide(image, 1) / Math.max(1, images.word(image, 3));
      if (ratio > worst) {
        worst = ratio;
        chosen = image;
      }
    }
    bars.push({ first, last: Math.min(count, first + group_size) - 1, image: chosen });
  }
  let top = 1;
  for (const bar of bars) {
    top = Math.max(top, images.wide(bar.image, 1), images.word(bar.image, 3));
  }
  const width = Math.max(320, bars.length * 12);
  const height = 160;
  const step = width / bars.length;
  const space = 'http://www.w3.org/2000/svg';
  svg.setAttribute('viewBox', `0 0 ${width} ${height + 4}`);
  svg.setAttribute('width', String(width));
  svg.setAttribute('height', String(height + 4));
  for (const bar of bars) {
    const data = images.wide(bar.image, 1);
    const possible = images.word(bar.image, 3);
    const block = block_at(images.word(bar.image, 0));
    const number = block.figure;
    const link = document.createElementNS(space, 'a');
    link.setAttribute('href', `#offset=${hex_text(block.offset)}`);
    const label = (group_size > 1 ? `Images ${bar.first + 1} to ${bar.last + 1}, largest ` +
      `against its estimate: image ${number}` : `Image ${number}`) +
      `: ${number_text(data)} data bytes out of possible ${number_text(possible)}`;
    link.setAttribute('aria-label', label);
    link.classList.add('bar');
    if (data > possible) link.classList.add('over');
    link.dataset.image = String(number);
    link.dataset.offset = String(block.offset);
    link.dataset.dataBytes = String(data);
    link.dataset.possibleBytes = String(possible);
    const title = document.createElementNS(space, 'title');
    title.textContent = label;
    const x = (bars.indexOf(bar) * step);
    const scale = (value) => Math.max(value > 0 ? 1 : 0, (value / top) * height);
    const estimate = document.createElementNS(space, 'rect');
    estimate.classList.add('estimate');
    estimate.setAttribute('x', (x + step * 0.1).toFixed(1));
    estimate.setAttribute('width', (step * 0.8).toFixed(1));
    estimate.setAttribute('y', (height - scale(possible) + 2).toFixed(1));
    estimate.setAttribute('height', scale(possible).toFixed(1));
    const filled = document.createElementNS(space, 'rect');
    filled.classList.add('data');
    filled.setAttribute('x', (x + step * 0.25).toFixed(1));
    filled.setAttribute('width', (step * 0.5).toFixed(1));
    filled.setAttribute('y', (height - scale(data) + 2).toFixed(1));
    filled.setAttribute('height', scale(data).toFixed(1));
    link.append(title, estimate, filled);
    svg.append(link);
  }
  const over = count_over(measured);
  elements.chart_note.textContent = `For each ${group_size > 1 ? `group of ${group_size} ` +
    `images, the one whose data is largest against its estimate` : 'image'}: its compressed ` +
    `data bytes (filled) against the packed size of its pixels (outlined); ${number_text(over)} ` +
    `of ${number_text(count)} measured images hold more data than the estimate (marked). ` +
    `Each bar ` +
    `leads to its image's block.`;
}

function count_over(measured) {
  let over = 0;
  for (const image of measured) {
    if (view.images.wide(image, 1) > view.images.word(image, 3)) over += 1;
  }
  return over;
}

// ---- jumping to an offset

function parse_offset(text) {
  const trimmed = text.trim();
  if (/^0x[0-9a-f]+$/i.test(trimmed)) return parseInt(trimmed.slice(2), 16);
  if (/^[0-9]+$/.test(trimmed)) return Number(trimmed);
  return null;
}

function offset_in_address() {
  const match = /^#offset=([^&]*)$/.exec(location.hash);
  return match ? parse_offset(decodeURIComponent(match[1])) : null;
}

// The block that holds `at`: of the blocks that start at or before it, the one that starts
// last and still holds it (a local table before its image); warnings and the stop hold none.
function block_holding(at) {
  const { blocks } = view;
  let low = 0;
  let high = blocks.count - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (blocks.wide(middle, 1) <= at) low = middle;
    else high = middle - 1;
  }
  let best = -1;
  for (let index = Math.min(blocks.count - 1, low + 8); index >= Math.max(0, low - 16); index -= 1) {
    const block = block_at(index);
    if (block.kind === kind.warning || block.kind === kind.stop) continue;
    if (block.offset <= at && at < block.offset + block.length &&
        (best === -1 || block.offset > block_at(best).offset)) best = index;
  }
  return best;
}

function jump_to(at, keep_address = true) {
  if (!view) return;
  elements.jump_offset.value = hex_text(at);
  const index = block_holding(at);
  if (index === -1) {
    view.pending_offset = view.done ? null : at;
    elements.jump_note.textContent = view.done
      ? (at >= file.size ? `Past the end of the file (${number_text(file.size)} bytes).`
        : 'No block holds that offset.')
      : 'Not scanned yet.';
    return;
  }
  view.pending_offset = null;
  elements.jump_note.textContent = '';
  const block = block_at(index);
  if (keep_address) history.replaceState(null, '', `#offset=${hex_text(at)}`);
  view.selected = index;
  list.scroll_to(index);
  list.draw();
  elements.blocks.setAttribute('aria-activedescendant', `block-row-${index}`);
  show_detail(block, dump_start(block, at));
  mark_report(block);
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
const report_view = new scroller(elements.report, 'report-line', fill_report_line);

elements.blocks.addEventListener('click', (event) => {
  const row = event.target.closest('.block-row');
  if (row) select(Number(row.dataset.index));
});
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
  list.draw();
  report_view.draw();
});
elements.hex_back.addEventListener('click', () => page_dump(-1));
elements.hex_next.addEventListener('click', () => page_dump(1));
elements.input.addEventListener('change', () => choose(elements.input.files));
for (const radio of document.querySelectorAll('input[name="option"]')) {
  radio.addEventListener('change', scan);
}
elements.copy.addEventListener('click', copy_report);
elements.save.addEventListener('click', prepare_save);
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
