// The page in a real browser: headless Chromium, driven by puppeteer-core, loads the built site
// from a loopback server started here, and every report it shows is held against the native
// program's report of the same file, byte for byte, and its status against the exit status.
//
//   QUARVEL_SITE        the built site (build/wasm/web)
//   QUARVEL_NATIVE      the native program (build/release/quarvel)
//   QUARVEL_SCREENSHOT  where the screenshot goes (build/wasm/screenshot.png)
//   QUARVEL_BIG_MIB     the size of the generated large file in MiB (1024)
//   CHROMIUM            the browser (/usr/bin/chromium)
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { click, gce, gif as fixture_gif, image as fixture_image, launch, root, scroll_box, serve,
  site, sub_blocks, wait_for_still } from './harness.mjs';

const native = path.resolve(process.env.QUARVEL_NATIVE || path.join(root, 'build/release/quarvel'));
const screenshot = path.resolve(
  process.env.QUARVEL_SCREENSHOT || path.join(root, 'build/wasm/screenshot.png'));
const big_mib = Number(process.env.QUARVEL_BIG_MIB || 1024);
const examples = path.join(root, 'examples');
const corpus = path.resolve(root, '../shared/corpus');

// A fixed sample of the corpus: every exit status of a scan, empty and non-GIF files, cut
// ones, animations, interlaced pictures, and the two with the longest reports (over 1 MB).
const corpus_sample = [
  'drewnoakes+metadata-extractor-images__gif_ImageTestSuite_d5a0175c07418852152ef33a886a5029.gif',
  'image-rs+image-gif__benches_photo.gif',
  'drewnoakes+metadata-extractor-images__gif_ImageTestSuite_243d9798466d64aba0acaa41f980bea6.gif',
  'image-rs+image-gif__tests_samples_moon_impact.gif',
  'image-rs+image-gif__tests_crashtest_issue-96-small-codesize-2.gif',
  'image-rs+image-gif__tests_stall_issue-101-infinite-empty-loop.gif',
  'python-pillow+Pillow__Tests_images_decompression_bomb.gif',
  'python-pillow+Pillow__Tests_images_zero_width.gif',
  'robert-ancell+pygif__test-suite_image-zero-size.gif',
  'drewnoakes+metadata-extractor-images__gif_ImageTestSuite_55abb3cc464305dd554171c3d44cb61f.gif',
  'image-rs+image-gif__tests_crashtest_issue-96-small-codesize.gif',
  'aosp-mirror+platform_external_giflib__doc_whatsinagif_sample_1_trans_blue.gif',
  'robert-ancell+pygif__test-suite_loop-animexts.gif',
  'robert-ancell+pygif__test-suite_depth4.gif',
  'peterdn+gif-test-suite__gifs_static_nontransparent.gif',
  'peterdn+gif-test-suite__gifs_animated_loop_variable_delay.gif',
  'robert-ancell+pygif__test-suite_interlace.gif',
  'python-pillow+Pillow__Tests_images_no_palette_with_transparency.gif',
  'image-rs+image-gif__tests_samples_sample_big.gif',
  'drewnoakes+metadata-extractor-images__gif_ImageTestSuite_e6aa0c45a13dd7fc94f7b5451bd89bf4.gif',
];

const options = ['-h', '-d', '-p'];
const suffixes = { '-h': 'hex', '-d': 'dec', '-p': 'pct' };
const timeout_ms = 120_000;
const number_text = (value) => value.toLocaleString('en');

let server;
let browser;
let page;
let origin;
let scratch;
const problems = [];  // console errors, page errors and failed requests, from any test
let compared = 0;

function native_report(file, option) {
  const run = spawnSync(native, [option, file],
                        { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 30 });
  assert.ifError(run.error);
  return { bytes: run.stdout, status: run.status, errors: run.stderr.toString() };
}

function watch(target, where) {
  target.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warn') {
      problems.push(`${where} console ${message.type()}: ${message.text()}`);
    }
  });
}

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'quarvel_web.wasm')), `no site built in ${site}`);
  assert.ok(fs.existsSync(native), `no native program at ${native}`);
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvel-web-'));
  ({ server, origin } = await serve());
  browser = await launch(fs.mkdtempSync(path.join(scratch, 'profile-')));
  page = await browser.newPage();
  page.setDefaultTimeout(timeout_ms);
  watch(page, 'page');
  page.on('workercreated', (worker) => watch(worker, 'worker'));
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  await page.setViewport({ width: 1000, height: 900 });
  await page.goto(`${origin}/`, { waitUntil: 'load' });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

// The number of the last scan that ended, then a wait for the next one to end.
const scans_ended = () => page.$eval('#result', (r) => Number(r.dataset.scan || 0));

async function wait_for_scan(ended_before) {
  await page.waitForFunction(
    (n) => {
      const result = document.getElementById('result');
      return Number(result.dataset.scan || 0) > n && result.dataset.state !== 'scanning';
    },
    { timeout: timeout_ms, polling: 20 }, ended_before);
}

async function pick(file) {
  const ended = await scans_ended();
  const input = await page.$('#file');
  // Picking the file already picked changes nothing, and the browser says nothing of it.
  await input.evaluate((element) => { element.value = ''; });
  await input.uploadFile(file);
  await wait_for_scan(ended);
  await wait_for_still(page);
}

async function choose_notation(option) {
  const ended = await scans_ended();
  await click(page, `input[name="option"][value="${option}"]`);
  await wait_for_scan(ended);
}

const checked_option = () => page.$eval('input[name="option"]:checked', (input) => input.value);

// What the page shows and what its save link holds. The report is drawn a screenful at a
// time: the lines drawn are given with their numbers, and the whole comes from the Blob that
// the save link names.
function shown() {
  return page.evaluate(async () => {
    const save = document.getElementById('save');
    let saved = null;
    if (save.getAttribute('aria-disabled') === 'false') {
      // What a click on the link saves.
      quarvel.prepare_save();
      if (!save.href.startsWith('blob:')) return { state: 'the save link has no Blob' };
      const bytes = new Uint8Array(await quarvel.report_blob().arrayBuffer());
      let binary = '';
      for (let at = 0; at < bytes.length; at += 0x8000) {
        binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
      }
      saved = btoa(binary);
    }
    await quarvel.settled();
    const text = (id) => document.getElementById(id).textContent;
    const errors = document.getElementById('errors');
    const lines = [...document.querySelectorAll('#report .report-line')]
      .map((row) => [Number(row.dataset.line), row.textContent]);
    return {
      state: document.getElementById('result').dataset.state, lines,
      line_count: quarvel.view.lines, errors: errors.hidden ? '' : errors.textContent,
      status: text('status'), meaning: text('meaning'), name: text('file-name'),
      size: text('file-size'), save_name: save.download, saved,
    };
  });
}

// The lines of a report as the page counts them: each ended by a line break or the end.
function report_lines(text) {
  const lines = text.split('\n');
  if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

// The status table of the page, as a map from status to meaning.
const meanings = async () => new Map(await page.$$eval('#status-table tr', (rows) =>
  rows.map((row) => [Number(row.cells[0].textContent), row.cells[1].textContent])));

async function expect_same_as_native(file, option, shown_name) {
  const expected = native_report(file, option);
  const got = await shown();
  const what = `${path.basename(file)} ${option}`;
  assert.equal(got.state, 'done', what);
  assert.ok(Buffer.from(got.saved, 'base64').equals(expected.bytes), `saved report of ${what}`);
  const lines = report_lines(new TextDecoder().decode(expected.bytes));
  assert.equal(got.line_count, lines.length, `lines of ${what}`);
  assert.ok(got.lines.length > 0 || lines.length === 0, `no lines drawn for ${what}`);
  for (const [number, text] of got.lines) {
    if (number < lines.length) assert.equal(text, lines[number], `line ${number} of ${what}`);
  }
  assert.equal(got.status, String(expected.status), `status of ${what}`);
  assert.equal(expected.errors, '', `${native} ${option} ${file}`);
  assert.equal(got.errors, '', `errors shown for ${what}`);
  assert.equal(got.meaning, (await meanings()).get(expected.status), `meaning of ${what}`);
  const stem = shown_name.replace(/\.gif$/i, '');
  assert.equal(got.save_name, `${stem}.${suffixes[option]}.txt`, `saved name of ${what}`);
  assert.equal(got.name, shown_name);
  assert.ok(got.size.startsWith(`${fs.statSync(file).size.toLocaleString('en')} bytes`), got.size);
  compared += 1;
}

// Each file is picked once and reported in the notation already chosen; choosing each of the
// other two reports the same file again.
async function report_in_every_notation(file) {
  await pick(file);
  const first = await checked_option();
  await expect_same_as_native(file, first, path.basename(file));
  for (const option of options.filter((o) => o !== first)) {
    await choose_notation(option);
    await expect_same_as_native(file, option, path.basename(file));
  }
}

test('every example is reported as the native program reports it, in each notation', async () => {
  const files = fs.readdirSync(examples).filter((name) => name.endsWith('.gif')).sort();
  assert.ok(files.length >= 5, `examples in ${examples}: ${files}`);
  for (const name of files) await report_in_every_notation(path.join(examples, name));
});

test('a fixed sample of the corpus is reported as the native program reports it', async (t) => {
  if (!fs.existsSync(corpus)) {
    t.skip(`no corpus at ${corpus}`);
    return;
  }
  for (const name of corpus_sample) await report_in_every_notation(path.join(corpus, name));
});

// Small files made here, dropped on the page rather than picked: every exit status of a scan.
test('a dropped file is reported, whatever its status', async () => {
  const screen = [...Buffer.from('GIF89a'), 2, 0, 2, 0, 0x00, 0, 0];  // 2 x 2, no table
  const image = [0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x00, 2];  // at 0,0, 2 x 2, code size 2
  const fixtures = [
    { name: 'empty.gif', bytes: [] },
    { name: 'bitmap.bmp', bytes: [...Buffer.from('BM')] },
    { name: 'whole.GIF', bytes: [...screen, ...image, 2, 0x44, 0x01, 0, 0x3B] },
    { name: 'cut in a sub-block.gif', bytes: [...screen, ...image, 2, 0x44] },
    { name: 'cut before a length.gif', bytes: [...screen, ...image, 2, 0x44, 0x01] },
    { name: 'no terminator.gif', bytes: [...screen, 0x21, 0xFE, 1, 0x41, 0] },
    // A version of bytes that are no text, to be saved as they are: é, 0xFF, CR.
    {
      name: 'odd version.gif',
      bytes: [0x47, 0xC3, 0xA9, 0xFF, 0x0D, 0x61, ...screen.slice(6), 0x3B],
    },
  ];
  for (const { name, bytes } of fixtures) {
    const file = path.join(scratch, name);
    fs.writeFileSync(file, Buffer.from(bytes));
    const ended = await scans_ended();
    await page.evaluate((file_name, content) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(content)], file_name));
      document.getElementById('drop').dispatchEvent(
        new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, name, bytes);
    await wait_for_scan(ended);
    await expect_same_as_native(file, await checked_option(), name);
  }
});

test('the notation can be changed from the keyboard', async () => {
  const file = path.join(examples, 'animation.gif');
  await pick(file);
  if (await checked_option() !== '-h') await choose_notation('-h');
  await page.focus('input[name="option"][value="-h"]');
  for (const option of ['-d', '-p', '-h']) {
    const ended = await scans_ended();
    await page.keyboard.press('ArrowDown');
    await wait_for_scan(ended);
    assert.equal(await checked_option(), option);
    await expect_same_as_native(file, option, 'animation.gif');
  }
});

// A picked file that changes on disk can no longer be read through its File. The scan meets a
// read error, as the program would at a failing disk, and the page goes on working.
test('a file that can no longer be read is a read error, not the end of the page', async () => {
  const file = path.join(scratch, 'changing.gif');
  fs.copyFileSync(path.join(examples, 'animation.gif'), file);
  await pick(file);
  await expect_same_as_native(file, await checked_option(), 'changing.gif');
  fs.writeFileSync(file, 'GIF89a, and then something else altogether');
  const ended = await scans_ended();
  await click(page, 'input[name="option"]:not(:checked)');
  await wait_for_scan(ended);
  const got = await shown();
  assert.equal(got.state, 'done', `the scan did not run: ${got.meaning}`);
  const saved = Buffer.from(got.saved, 'base64').toString('latin1');
  assert.ok(!saved.includes('Image #'), saved);
  // A read error has a status of its own, and the line the program writes on standard error
  // is shown.
  assert.equal(got.status, '6', got.meaning);
  assert.match(got.errors, /^quarvel: \/picked\/changing\.gif: read error/, got.errors);
  await report_in_every_notation(path.join(examples, 'still.gif'));
});

// ---- the viewer: blocks, bytes, colours and the chart, held against the file and the report

const kind = {
  signature: 0, screen: 1, global_table: 2, local_table: 3, image: 4, extension: 5, stray: 6,
  terminator: 7, warning: 8, stop: 9,
};

// Every block record the page holds, read out as the page reads it.
const page_blocks = () => page.evaluate(() => {
  const all = [];
  for (let index = 0; index < quarvel.view.blocks.count; index += 1) all.push(quarvel.block_at(index));
  return all;
});

// Selects block `index` as a click on its row does, scrolled into view first, and waits for
// its bytes.
async function select_block(index) {
  await page.evaluate((i) => quarvel.list.scroll_to(i), index);
  await click(page, `#block-row-${index}`);
  return wait_for_dump(index);
}

async function wait_for_dump(index) {
  await page.waitForFunction(
    (i) => quarvel.view.selected === i && document.getElementById('detail').dataset.ready === String(i),
    { timeout: timeout_ms, polling: 20 }, index);
  return page.evaluate(async () => {
    await quarvel.settled();
    const hex = document.getElementById('hex');
    const marked = [...document.querySelectorAll('#report .report-line.marked')]
      .map((row) => [Number(row.dataset.line), row.textContent]);
    return {
      from: Number(hex.dataset.from), to: Number(hex.dataset.to), text: hex.textContent,
      bytes: [...hex.querySelectorAll('.b')].map((cell) => parseInt(cell.textContent, 16)),
      marked, marked_range: document.getElementById('report').dataset.marked,
      hash: location.hash,
    };
  });
}

// The colour tables of a decimal report, in order: each a list of "r,g,b".
function report_tables(text) {
  const tables = [];
  let table = null;
  for (const line of text.split('\n')) {
    if (line.startsWith('Color definitions')) {
      table = [];
      tables.push(table);
    } else if (table && /^\s*\d+ -/.test(line)) {
      for (const [, r, g, b] of line.matchAll(/\d+ -\s+(\d+)\s+(\d+)\s+(\d+)/g)) {
        table.push(`${r},${g},${b}`);
      }
    } else table = null;
  }
  return tables;
}

// The first line of the report's text for each kind of block.
const first_words = new Map([
  [kind.signature, /^Version: /], [kind.screen, /^Screen Width: /],
  [kind.global_table, /^Color definitions /], [kind.local_table, /^Bits per pixel: /],
  [kind.image, /^Image # /], [kind.extension, /^GIF extension seen, code : +\d+$/],
  [kind.warning, /^\? -- /], [kind.stop, /^\? -- /],
]);

function quarvel_json(file) {
  const json = process.env.QUARVEL_JSON;
  if (!json) return null;
  const run = spawnSync(json, [file], { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 28 });
  assert.ifError(run.error);
  return JSON.parse(run.stdout.toString());
}

// Picks `file` in decimal and holds every part of the viewer against the file's bytes, the
// native report and, when QUARVEL_JSON names it, quarvel-json's record of the same file.
async function check_viewer(file, t) {
  await pick(file);
  if (await checked_option() !== '-d') await choose_notation('-d');
  const bytes = fs.readFileSync(file);
  const native = native_report(file, '-d');
  const text = new TextDecoder().decode(native.bytes);
  const lines = report_lines(text);
  const blocks = await page_blocks();
  const what = path.basename(file);
  const of_kind = (k) => blocks.filter((b) => b.kind === k);

  // The blocks lie where the file says they do, in file order, and cover it up to the stop.
  for (const block of blocks) {
    const at = block.offset;
    if (block.kind === kind.image) assert.equal(bytes[at], 0x2C, `${what}: image at ${at}`);
    if (block.kind === kind.extension) {
      assert.equal(bytes[at], 0x21, `${what}: extension at ${at}`);
      assert.equal(bytes[at + 1], block.detail, `${what}: extension code at ${at}`);
    }
    if (block.kind === kind.terminator) assert.equal(bytes[at], 0x3B, `${what}: ; at ${at}`);
    assert.ok(block.offset + block.length <= bytes.length, `${what}: block past the end`);
  }
  const outer = blocks.filter((b) => ![kind.warning, kind.stop, kind.local_table].includes(b.kind));
  let end = 0;
  for (const block of outer) {
    assert.equal(block.offset, end, `${what}: a gap or overlap before ${block.offset}`);
    end = block.offset + block.length;
  }
  if (native.status <= 3 && bytes.length > 0 && bytes[0] === 0x47) {
    assert.equal(end, bytes.length, `${what}: the blocks end before the file`);
  }
  assert.equal(of_kind(kind.image).length, lines.filter((l) => l.startsWith('Image # ')).length);
  assert.deepEqual(of_kind(kind.extension).map((b) => b.detail),
                   [...text.matchAll(/GIF extension seen, code : +(\d+)/g)].map((m) => Number(m[1])),
                   `${what}: extension codes`);
  assert.equal(of_kind(kind.warning).length + of_kind(kind.stop).length,
               lines.filter((l) => l.startsWith('? -- ')).length, `${what}: warnings`);
  assert.equal(of_kind(kind.stop).length, native.status >= 1 && native.status <= 3 ? 1 : 0);

  const json = quarvel_json(file);
  if (json) {
    assert.equal(json.status, native.status, `${what}: quarvel-json's status`);
    assert.deepEqual(of_kind(kind.image).map((b) => b.offset),
                     (json.images || []).map((image) => image.offset), `${what}: image offsets`);
    assert.deepEqual(of_kind(kind.extension).map((b) => [b.offset, b.detail]),
                     (json.extensions || []).map((e) => [e.offset, e.code]),
                     `${what}: extension offsets`);
    assert.equal(of_kind(kind.terminator).length > 0, Boolean(json.terminator), what);
  } else if (!process.env.QUARVEL_JSON) t.diagnostic('no QUARVEL_JSON: offsets held against the file');

  // The chart: one bar for each image with a Total bytes line, with that line's figures.
  const totals = [...text.matchAll(/Total bytes: +(\d+) out of possible +(\d+)/g)]
    .map((m) => [Number(m[1]), Number(m[2])]);
  const bars = await page.$$eval('#chart .bar', (all) => all.map((bar) =>
    [Number(bar.dataset.dataBytes), Number(bar.dataset.possibleBytes), Number(bar.dataset.offset),
     bar.getAttribute('role'), Number(bar.dataset.image)]));
  // Up to 300 images, a bar each; beyond, a bar for each group, of one image of the group.
  if (totals.length <= 300) {
    assert.deepEqual(bars.map(([data, possible]) => [data, possible]), totals, `${what}: chart`);
  } else {
    assert.equal(bars.length, Math.ceil(totals.length / Math.ceil(totals.length / 300)), what);
    // Only the last image can lack its line: the k-th line is image k's.
    for (const [data, possible, , , image] of bars) {
      assert.deepEqual([data, possible], totals[image - 1], `${what}: the bar of image ${image}`);
    }
  }
  for (const [, , offset, role] of bars) {
    assert.equal(role, 'option');
    assert.ok(of_kind(kind.image).some((b) => b.offset === offset), `${what}: bar at ${offset}`);
  }

  // The swatches: the global table's, and each local table's once its block is selected.
  const tables = report_tables(text);
  const swatches = (box) => page.$$eval(`#${box} .swatch`, (all) => all.map((s) => s.dataset.rgb));
  if (of_kind(kind.global_table).length > 0) {
    await page.waitForFunction(() => !document.getElementById('global-table').hidden);
    assert.deepEqual(await swatches('global-swatches'), tables[0], `${what}: global table`);
  }

  // Selecting a block: its bytes and its lines in the report. A file of many blocks is
  // sampled: the first ones, the last ones and every local table, warning and stop.
  const sample = blocks.filter((b, i) => i < 8 || i >= blocks.length - 3 ||
                               [kind.local_table, kind.warning, kind.stop].includes(b.kind));
  for (const block of sample.slice(0, 24)) {
    const where = `${what} block ${block.index} (kind ${block.kind}) at ${block.offset}`;
    const dump = await select_block(block.index).catch((error) => {
      throw new Error(`${where}: ${error.message}`);
    });
    // A place rather than bytes (a warning, the stop, a table wholly past the end of the
    // file): the bytes around it.
    if (block.kind === kind.warning || block.kind === kind.stop || block.length === 0) {
      assert.ok(dump.from <= block.offset + block.length && dump.to >= Math.min(bytes.length,
                block.offset + block.length), `${where}: its place is not shown`);
    } else {
      assert.equal(dump.from, block.offset, where);
      assert.equal(dump.to, Math.min(block.offset + block.length, block.offset + 1024), where);
    }
    assert.ok(Buffer.from(dump.bytes).equals(bytes.subarray(dump.from, dump.to)), `${where}: bytes`);
    assert.equal(dump.hash, `#offset=0x${block.offset.toString(16).toUpperCase()}`, where);
    // The screen's reserved bit is told among the screen's lines, which are marked for it.
    const words = block.kind === kind.warning && block.detail === 0 ? /^(\? -- |Screen Width: )/
      : first_words.get(block.kind);
    if (words) {
      const [first] = dump.marked_range.split('-').map(Number);
      assert.match(lines[first], words, `${where}: marked line ${first}`);
      assert.ok(dump.marked.length > 0 && dump.marked[0][1] === lines[dump.marked[0][0]], where);
    }
    if (block.kind === kind.local_table) {
      // The report lists the global table first, if there is one, then the local ones.
      const nth = of_kind(kind.global_table).length +
        of_kind(kind.local_table).findIndex((b) => b.index === block.index);
      await page.waitForFunction(() => !document.getElementById('local-table').hidden);
      assert.deepEqual(await swatches('local-swatches'), tables[nth], `${where}: table`);
    }
  }
  return { blocks, bytes, native };
}

test('the viewer: blocks, bytes, colours and chart agree with the file and the report',
  async (t) => {
    const files = fs.readdirSync(examples).filter((name) => name.endsWith('.gif')).sort()
      .map((name) => path.join(examples, name));
    if (fs.existsSync(corpus)) files.push(...corpus_sample.map((name) => path.join(corpus, name)));
    for (const file of files) await check_viewer(file, t);
  });

test('a file cut inside an image: the list ends where the scan stopped, at the end', async (t) => {
  const file = path.join(examples, 'truncated.gif');
  const { blocks, bytes } = await check_viewer(file, t);
  const last = blocks[blocks.length - 1];
  assert.equal(last.kind, kind.stop);
  assert.equal(last.offset + last.length, bytes.length);
  assert.equal(last.length, 0, 'the stop is a place: where the file ends');
  const dump = await select_block(last.index);
  assert.equal(dump.to, bytes.length);
  assert.ok(Buffer.from(dump.bytes).equals(bytes.subarray(dump.from)));
  // Its figure is the block it stopped in, which ends where the file does.
  const stopped_in = blocks.find((b) => b.kind === kind.image && b.offset === last.figure);
  assert.ok(stopped_in && stopped_in.offset + stopped_in.length === bytes.length);
});

// A GIF of one comment, in sub-blocks of at most 255 bytes.
function comment_gif(comment) {
  const parts = [Buffer.from('GIF89a'), Buffer.from([1, 0, 1, 0, 0, 0, 0, 0x21, 0xFE])];
  for (let at = 0; at < comment.length; at += 255) {
    const piece = comment.subarray(at, at + 255);
    parts.push(Buffer.from([piece.length]), piece);
  }
  parts.push(Buffer.from([0, 0x3B]));
  return Buffer.concat(parts);
}

test('text from the file is shown as text, cut, with its full size', async (t) => {
  const hostile = '<img src=x onerror="window.ran=1"><script>window.ran=2</script>' +
    '<a href="https://example.invalid/">link</a>';
  const cases = [
    { name: 'markup.gif', comment: Buffer.from(hostile), shown: hostile },
    { name: 'long comment.gif', comment: Buffer.alloc(1 << 20, 'long '), shown: null },
  ];
  for (const { name, comment, shown: expected } of cases) {
    const file = path.join(scratch, name);
    fs.writeFileSync(file, comment_gif(comment));
    await pick(file);
    await expect_same_as_native(file, await checked_option(), name);
    const started = Date.now();
    await select_block(2);  // after the header and the screen
    await page.waitForFunction(() => !document.getElementById('detail-text').hidden);
    const got = await page.evaluate(() => {
      const body = document.getElementById('detail-text-body');
      return {
        text: body.textContent, children: body.childElementCount,
        note: document.getElementById('detail-text-note').textContent,
        ran: window.ran, images: document.querySelectorAll('img').length,
      };
    });
    t.diagnostic(`${name}: its text shown ${Date.now() - started} ms after the click`);
    assert.equal(got.children, 0, 'the comment made elements');
    assert.equal(got.ran, undefined, 'the comment ran');
    assert.equal(got.images, 1, 'an image element beside the picture');
    if (expected !== null) {
      assert.equal(got.text, expected);
      assert.match(got.note, new RegExp(`^${comment.length} bytes`));
    } else {
      assert.equal(got.text, comment.toString().slice(0, 2000));
      assert.equal(got.note, `The first 2,000 characters of ${(1 << 20).toLocaleString('en')} bytes.`);
    }
  }
});

test('the page\'s policy runs no script but its own and fetches nothing', async () => {
  const before = problems.length;
  // The browser tells the console of each refusal, as it should: those lines are this test's.
  const told = (directive) => problems.slice(before).some((line) => line.includes(directive));
  const console_told = new Promise((resolve) => {
    const listen = () => {
      if (!told('script-src') || !told('connect-src')) return;
      page.off('console', listen);
      resolve();
    };
    page.on('console', listen);
  });
  const got = await page.evaluate(async () => {
    const refused = [];
    let both_told;
    const told = new Promise((resolve) => { both_told = resolve; });
    const listen = (event) => {
      refused.push(event.effectiveDirective);
      if (refused.length === 2) both_told();
    };
    document.addEventListener('securitypolicyviolation', listen);
    const script = document.createElement('script');
    script.textContent = 'window.ran = 1;';
    document.body.append(script);
    let fetched = 'fetched';
    try {
      await fetch('index.html');
    } catch {
      fetched = 'refused';
    }
    // The events of both refusals come as tasks of their own.
    await told;
    document.removeEventListener('securitypolicyviolation', listen);
    script.remove();
    return { ran: window.ran === undefined ? 'no' : 'yes', fetched, refused: refused.sort() };
  });
  assert.deepEqual(got, { ran: 'no', fetched: 'refused',
                          refused: ['connect-src', 'script-src-elem'] });
  await console_told;
  const own = problems.splice(before);
  assert.ok(own.length >= 2, own.join('\n'));
  for (const line of own) assert.match(line, /Content Security Policy|index\.html/, line);
});

test('the viewer is used from the keyboard, and an offset in the address is kept', async () => {
  const file = path.join(examples, 'animation.gif');
  await pick(file);
  const blocks = await page_blocks();
  // An application extension is named by its identifier and authentication code.
  const application = blocks.find((b) => b.kind === kind.extension && b.detail === 0xFF);
  const identifier = fs.readFileSync(file).subarray(application.offset + 3, application.offset + 14);
  await page.waitForFunction((i, name) =>
    document.getElementById(`block-row-${i}`).textContent.includes(name),
  {}, application.index, `Application extension "${identifier}"`);
  await page.focus('#blocks');
  await page.keyboard.press('Home');
  await wait_for_dump(0);
  await page.keyboard.press('ArrowDown');
  await wait_for_dump(1);
  await page.keyboard.press('End');
  const last = await wait_for_dump(blocks.length - 1);
  assert.equal(last.hash, `#offset=0x${blocks[blocks.length - 1].offset.toString(16).toUpperCase()}`);
  const active = await page.$eval('#blocks', (list) => {
    const row = document.getElementById(list.getAttribute('aria-activedescendant'));
    return row && [row.getAttribute('role'), row.getAttribute('aria-selected')];
  });
  assert.deepEqual(active, ['option', 'true']);

  // A swatch tells its index and value on focus: Tab reaches the first, the arrows the rest.
  await page.waitForSelector('#global-swatches .swatch');
  await page.focus('#global-swatches .swatch[data-index="0"]');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.match(await page.$eval('#global-swatch-value', (p) => p.textContent),
               /^Colour 2: (80, 80, 80|128, 128, 128|50 %, 50 %, 50 %)$/);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.index), '2');

  // An offset typed in the field, decimal or hexadecimal, selects the block that holds it.
  const image = blocks.find((b) => b.kind === kind.image);
  for (const typed of [String(image.offset + 3), `0x${(image.offset + 3).toString(16)}`]) {
    await click(page, '#jump-offset', { count: 3 });
    await page.keyboard.type(typed);
    await page.keyboard.press('Enter');
    const dump = await wait_for_dump(image.index);
    assert.equal(dump.hash, `#offset=0x${(image.offset + 3).toString(16).toUpperCase()}`);
  }
  // So does a chart bar.
  await page.evaluate(() => quarvel.list.scroll_to(0));
  await click(page, '#chart .bar');
  await wait_for_dump(image.index);

  // A shared link: the page opened at #offset=... shows that block once the file is scanned.
  const table = blocks.find((b) => b.kind === kind.local_table);
  await page.goto('about:blank');
  await page.goto(`${origin}/#offset=${table.offset + 1}`, { waitUntil: 'load' });
  await pick(file);
  await wait_for_dump(table.index);
  await page.goto(`${origin}/`, { waitUntil: 'load' });
});

// The resident memory of Chromium's renderers, where the page and its worker run.
function renderer_resident_bytes() {
  const browser_pid = browser.process().pid;
  const parents = new Map();
  const renderers = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      const command = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      if (command.includes('--type=renderer')) renderers.push(Number(entry));
    } catch {
      // The process ended while it was looked at.
    }
  }
  const from_this_browser = (pid) => {
    for (let at = pid; at > 1; at = parents.get(at)) if (at === browser_pid) return true;
    return false;
  };
  let total = 0;
  for (const pid of renderers.filter(from_this_browser)) {
    try {
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      total += Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]) * 1024;
    } catch {
      // As above.
    }
  }
  return total;
}

// One image whose data is `mib` MiB of full sub-blocks, written in pieces: the file is never
// held in memory here either.
function write_big_gif(file, mib) {
  const block = Buffer.alloc(256 * 4096, 0x5A);
  for (let at = 0; at < block.length; at += 256) block[at] = 255;
  const descriptor = fs.openSync(file, 'w');
  fs.writeSync(descriptor, Buffer.from([
    ...Buffer.from('GIF89a'), 0x00, 0x10, 0x00, 0x10, 0x00, 0, 0,
    0x2C, 0, 0, 0, 0, 0x00, 0x10, 0x00, 0x10, 0x00, 8]));
  for (let i = 0; i < mib; i += 1) fs.writeSync(descriptor, block);
  fs.writeSync(descriptor, Buffer.from([0, 0x3B]));
  fs.closeSync(descriptor);
}

const wasm_memory_bytes = async () => {
  const [worker] = page.workers();
  return worker.evaluate(async () => (await ready).HEAPU8.length);
};

// The JavaScript heaps of the page and of its worker, where the File's slices pass through.
async function heap_bytes() {
  const [worker] = page.workers();
  const { usedSize } = await worker.client.send('Runtime.getHeapUsage');
  return (await page.metrics()).JSHeapUsedSize + usedSize;
}

// Calls `sample()` as the scan after `ended` starts, at each step of the progress the page
// shows, and once more as it ends.
async function while_scanning(ended, sample) {
  let text = null;
  for (;;) {
    await sample();
    const now = await (await page.waitForFunction((n, before) => {
      if (Number(document.getElementById('result').dataset.scan || 0) > n) return { ended: true };
      const shown = document.getElementById('progress-text').textContent;
      return shown !== before && { text: shown };
    }, { polling: 'mutation' }, ended, text)).jsonValue();
    if (now.ended) break;
    text = now.text;
  }
  await sample();
}

// The renderers' resident memory once the page's and the worker's heaps have been collected.
async function collected_resident_bytes() {
  const client = await page.createCDPSession();
  await client.send('HeapProfiler.collectGarbage');
  await client.detach();
  for (const worker of page.workers()) await worker.client.send('HeapProfiler.collectGarbage');
  return renderer_resident_bytes();
}

test('a large file is reported with progress, and memory does not grow with it', async (t) => {
  const small = path.join(examples, 'still.gif');
  await pick(small);
  await expect_same_as_native(small, await checked_option(), 'still.gif');
  const small_figures = {
    resident: renderer_resident_bytes(), wasm: await wasm_memory_bytes(),
    heap: await heap_bytes(),
  };

  const big = path.join(scratch, 'big.gif');
  write_big_gif(big, big_mib);
  const ended = await scans_ended();
  // Every step of the progress shown is seen, however quickly they come.
  await page.evaluate(() => {
    window.progress_seen = false;
    const line = document.getElementById('progress-line');
    const bar = document.getElementById('progress');
    new MutationObserver(() => {
      window.progress_seen ||= !line.hidden && bar.value > 0 && bar.value < 1;
    }).observe(document.getElementById('progress-text'), { childList: true, characterData: true, subtree: true });
  });
  const started = Date.now();
  await (await page.$('#file')).uploadFile(big);
  let peak_resident = 0;
  let peak_heap = 0;
  await while_scanning(ended, async () => {
    peak_resident = Math.max(peak_resident, renderer_resident_bytes());
    peak_heap = Math.max(peak_heap, await heap_bytes());
  });
  const seconds = (Date.now() - started) / 1000;
  const progress_seen = await page.evaluate(() => window.progress_seen);
  await expect_same_as_native(big, await checked_option(), 'big.gif');
  const wasm = await wasm_memory_bytes();
  // The list: the header, the screen and the image, whose first bytes are shown.
  const blocks = await page_blocks();
  assert.deepEqual(blocks.map((b) => b.kind), [kind.signature, kind.screen, kind.image,
                                               kind.terminator]);
  const dump = await select_block(2);
  const start = Buffer.alloc(1024);
  const descriptor = fs.openSync(big, 'r');
  fs.readSync(descriptor, start, 0, 1024, 13);
  fs.closeSync(descriptor);
  assert.ok(Buffer.from(dump.bytes).equals(start), 'the image\'s first bytes');
  const first_entry_ms = await page.$eval('#result', (r) => Number(r.dataset.firstEntryMs));
  fs.rmSync(big);

  const mib = (bytes) => (bytes / 1048576).toFixed(1);
  t.diagnostic(`${big_mib} MiB file reported in ${seconds.toFixed(1)} s, its first block ` +
               `listed after ${first_entry_ms} ms`);
  t.diagnostic(`renderers' resident memory: ${mib(small_figures.resident)} MiB after a 36-byte ` +
               `file, at most ${mib(peak_resident)} MiB during the large one`);
  t.diagnostic(`page and worker JS heaps: ${mib(small_figures.heap)} MiB, at most ` +
               `${mib(peak_heap)} MiB; ` +
               `wasm memory: ${mib(small_figures.wasm)} MiB, then ${mib(wasm)} MiB`);
  assert.ok(progress_seen, 'no progress was shown for the large file');
  assert.equal(wasm, small_figures.wasm, 'the module\'s memory grew');
  assert.ok(peak_heap - small_figures.heap < 16 * 1048576, 'the JavaScript heaps grew');
  // The slices read from the File are collected as they go: what stays resident meanwhile
  // rises and falls with the collector, some 200 MiB at most, whatever the size of the file.
  // Left to pile up, they took about half the size of the file.
  assert.ok(peak_resident - small_figures.resident < 256 * 1048576,
            `resident memory grew by ${mib(peak_resident - small_figures.resident)} MiB`);
});

// Comments of `bytes` bytes each, the text of comment k starting "comment k;", written in
// pieces: 4,000 of 9,000 bytes are 36 MB of texts, of which the page keeps 8,000 bytes each.
function write_comments_gif(file, comments, bytes) {
  const descriptor = fs.openSync(file, 'w');
  fs.writeSync(descriptor, Buffer.from([...Buffer.from('GIF89a'), 1, 0, 1, 0, 0, 0, 0]));
  for (let k = 0; k < comments; k += 1) {
    const text = Buffer.alloc(bytes, 0x2E);
    text.write(`comment ${k};`);
    fs.writeSync(descriptor, Buffer.concat([Buffer.from([0x21, 0xFE]), sub_blocks(text)]));
  }
  fs.writeSync(descriptor, Buffer.from([0x3B]));
  fs.closeSync(descriptor);
}

test('the texts of many long comments go by in chunks: the module\'s memory stays, each text is its own', async () => {
  const small = path.join(examples, 'still.gif');
  await pick(small);
  const before_wasm = await wasm_memory_bytes();
  const comments = 4000;
  const file = path.join(scratch, 'comments.gif');
  write_comments_gif(file, comments, 9000);
  await pick(file);
  assert.equal(await wasm_memory_bytes(), before_wasm, 'the module\'s memory grew with the texts');
  // Block 2 + k is comment k: its text is its own, kept to 8,000 bytes, wherever its chunk lay.
  for (const k of [0, 1, 1234, comments - 2, comments - 1]) {
    const text = await page.evaluate(async (index) => (await quarvel.fields(index))
      .find((f) => f.name === 'Comment text').text, 2 + k);
    assert.ok(text.startsWith(`comment ${k};.`), `comment ${k}: ${text.slice(0, 20)}`);
    assert.equal(text.length, 8000, `comment ${k}`);
  }
  fs.rmSync(file);
});

// An animation of `frames` frames of one pixel, each a graphic control extension and an image:
// with the header, the screen, the global table and the terminator, 2 * frames + 4 blocks.
// Block 3 + 2k, frame k's extension, is at 19 + 23k; block 4 + 2k, its image, 8 bytes on.
function write_frames_gif(file, frames) {
  const frame = [0x21, 0xF9, 4, 0, 0, 0, 0, 0,
                 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00, 2, 2, 0x4C, 0x01, 0];
  const descriptor = fs.openSync(file, 'w');
  fs.writeSync(descriptor, Buffer.from([...Buffer.from('GIF89a'), 1, 0, 1, 0, 0x80, 0, 0,
                                        0, 0, 0, 255, 255, 255]));
  const per_write = 10000;
  const run = Buffer.alloc(per_write * frame.length);
  for (let i = 0; i < per_write; i += 1) run.set(frame, i * frame.length);
  for (let done = 0; done < frames; done += per_write) {
    fs.writeSync(descriptor, run, 0, Math.min(per_write, frames - done) * frame.length);
  }
  fs.writeSync(descriptor, Buffer.from([0x3B]));
  fs.closeSync(descriptor);
}

const frame_block_offset = (index) => (index < 3 ? [0, 6, 13][index]
  : 19 + 23 * Math.floor((index - 3) / 2) + ((index - 3) % 2) * 8);

test('a file of 2,000,000 blocks is listed a screenful at a time, its memory bounded',
  async (t) => {
    const small = path.join(examples, 'still.gif');
    await pick(small);
    const before = { resident: renderer_resident_bytes(), heap: await heap_bytes() };
    const frames = 999_998;
    const count = 2 * frames + 4;
    const file = path.join(scratch, 'frames.gif');
    write_frames_gif(file, frames);
    const native = native_report(file, await checked_option());
    const ended = await scans_ended();
    const started = Date.now();
    await (await page.$('#file')).uploadFile(file);
    let peak_resident = 0;
    await while_scanning(ended, () => {
      peak_resident = Math.max(peak_resident, renderer_resident_bytes());
    });
    const seconds = (Date.now() - started) / 1000;
    const after_scan = renderer_resident_bytes();
    const collected = await collected_resident_bytes();
    const heap = await heap_bytes();
    const got = await page.evaluate(async () => {
      const digest = await crypto.subtle.digest('SHA-256', await quarvel.report_blob().arrayBuffer());
      return {
        count: quarvel.view.blocks.count, first_entry_ms: Number(result.dataset.firstEntryMs),
        status: document.getElementById('status').textContent, size: quarvel.report_blob().size,
        digest: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join(''),
        rows: document.querySelectorAll('#blocks .block-row').length,
        lines: document.querySelectorAll('#report .report-line').length,
      };
    });
    assert.equal(got.status, String(native.status));
    assert.equal(got.size, native.bytes.length);
    assert.equal(got.digest, (await import('node:crypto')).createHash('sha256')
      .update(native.bytes).digest('hex'), 'the report differs from the native one');
    assert.equal(got.count, count);
    assert.ok(got.rows < 60 && got.lines < 80, `${got.rows} rows and ${got.lines} lines drawn`);
    assert.match(await page.$eval('#picture-note', (note) => note.textContent),
                 /^The picture is not shown by itself for a file of over 10,000 images/);

    // Scrolled anywhere, the rows drawn are the blocks there; the one picked shows its bytes
    // and its lines.
    const bytes = fs.readFileSync(file);
    for (const fraction of [0.5, 0.999, 0.25]) {
      await scroll_box(page, '#blocks', fraction);
      const rows = await page.$$eval('#blocks .block-row', (all) => all.map((row) =>
        [Number(row.dataset.index), Number(row.dataset.offset)]));
      assert.ok(rows.length > 5, 'no rows drawn');
      const [index] = rows[0];
      assert.ok(Math.abs(index / count - fraction) < 0.01, `row ${index} at ${fraction}`);
      for (const [i, offset] of rows) assert.equal(offset, frame_block_offset(i), `row ${i}`);
      const pick_index = rows[3][0];
      await click(page, `#block-row-${pick_index}`);
      const dump = await wait_for_dump(pick_index);
      assert.equal(dump.from, frame_block_offset(pick_index));
      assert.ok(Buffer.from(dump.bytes).equals(bytes.subarray(dump.from, dump.to)));
      const [first] = dump.marked_range.split('-').map(Number);
      const line = await page.evaluate(async (n) => {
        await quarvel.view.report.load_lines(n, n);
        return quarvel.view.report.line_text(n);
      }, first);
      assert.match(line, pick_index % 2 === 0 ? /^Image # +\d+$/ : /^GIF extension seen/);
    }
    await page.focus('#blocks');
    await page.keyboard.press('End');
    await wait_for_dump(count - 1);
    fs.rmSync(file);

    const mib = (value) => (value / 1048576).toFixed(0);
    const records = count * 32 + frames * 52 + frames * 20;
    t.diagnostic(`${number_text(count)} blocks, a file of ${mib(bytes.length)} MiB and a ` +
                 `report of ${mib(got.size)} MiB: scanned and listed in ${seconds.toFixed(1)} s, ` +
                 `the first block listed after ${got.first_entry_ms} ms`);
    t.diagnostic(`renderers' resident memory: ${mib(before.resident)} MiB before, at most ` +
                 `${mib(peak_resident)} MiB; JS heaps ${mib(before.heap)} MiB, then ` +
                 `${mib(heap)} MiB; the report and the records are ${mib(got.size + records)} MiB; ` +
                 `${mib(after_scan)} MiB as the scan ended, ${mib(collected)} MiB once collected`);
    // What the page keeps is the records (136 MB here, 68 bytes a block), which it cannot do
    // without; the report (256 MiB) is in the browser's Blob store, not in the renderer; a
    // scan's own use besides is some 100 MiB whatever the file. The picture is not decoded for
    // a file of so many frames: the browser kept 300 MB for them.
    assert.ok(heap < 64 * 1048576, `the JavaScript heaps hold ${mib(heap)} MiB`);
    assert.ok(peak_resident - before.resident < records + 256 * 1048576,
              `resident memory grew by ${mib(peak_resident - before.resident)} MiB`);
  });

// The screenshots of the README and of the closing notes: an animation of four frames, one of
// each disposal, its third graphic control chosen and its delay's bytes marked.
test('screenshots of the viewer at a desktop\'s size and a phone\'s are saved', async () => {
  const palette = [0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255];
  const file = path.join(scratch, 'frames.gif');
  fs.writeFileSync(file, fixture_gif(2, 1, palette, [
    gce(1, 0), fixture_image(0, 0, 2, 1, [1, 1]), gce(3, 1), fixture_image(0, 0, 1, 1, [2]),
    gce(2, 5, 0), fixture_image(1, 0, 1, 1, [3], { local: [9, 9, 9, 200, 8, 8, 7, 7, 7, 6, 6, 6] }),
    gce(0, 10), fixture_image(0, 0, 1, 1, [2]),
    Buffer.from([0x21, 0xFE]), sub_blocks(Buffer.from('<b>made by the test</b>')),
  ], { loop: 2 }));
  fs.mkdirSync(path.dirname(screenshot), { recursive: true });
  // What is at the top of each: the frames on a desktop, with the list and the detail below;
  // the detail on a phone, where the list is above it.
  const shots = [[{ width: 1280, height: 900 }, screenshot, '#frames'],
    [{ width: 390, height: 844, isMobile: true, hasTouch: true }, screenshot.replace(/\.png$/, '-phone.png'),
      '#detail']];
  for (const [viewport, where, top] of shots) {
    await page.setViewport(viewport);
    await pick(file);
    if (await checked_option() !== '-h') await choose_notation('-h');
    await expect_same_as_native(file, '-h', 'frames.gif');
    await page.waitForFunction(() => document.querySelectorAll('#frames .frame').length === 4);
    const control = (await page_blocks()).filter((b) => b.kind === kind.extension && b.detail === 0xF9)[2];
    await select_block(control.index);
    await click(page, `#hex .b[data-at="${control.offset + 4}"]`);
    await page.waitForFunction((at) => document.querySelector('#hex .b.target')?.dataset.at === String(at) &&
      document.querySelectorAll('#hex .b.chosen').length === 2, {}, control.offset + 4);
    await page.$eval(top, (element) => element.scrollIntoView({ block: 'start' }));
    await page.screenshot({ path: where });
    assert.ok(fs.statSync(where).size > 0);
  }
  await page.setViewport({ width: 1000, height: 900 });
});

// Last but one: a change to a phone's viewport reloads the page.
test('a report fits a phone\'s width: only the report itself scrolls sideways', async () => {
  await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
  const file = path.join(examples, 'animation.gif');
  await pick(file);
  await expect_same_as_native(file, await checked_option(), 'animation.gif');
  const widths = await page.evaluate(() => ({
    page: document.documentElement.scrollWidth, window: window.innerWidth,
  }));
  assert.ok(widths.page <= widths.window,
            `the page is ${widths.page} px wide on a ${widths.window} px screen`);
});

test('no console errors, page errors or failed requests', () => {
  // A summary line for the log: how many reports were held against the native program's.
  console.log(`reports compared with the native program's: ${compared}`);
  assert.deepEqual(problems, []);
});
