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
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import puppeteer from 'puppeteer-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.resolve(process.env.QUARVEL_SITE || path.join(root, 'build/wasm/web'));
const native = path.resolve(process.env.QUARVEL_NATIVE || path.join(root, 'build/release/quarvel'));
const screenshot = path.resolve(
  process.env.QUARVEL_SCREENSHOT || path.join(root, 'build/wasm/screenshot.png'));
const big_mib = Number(process.env.QUARVEL_BIG_MIB || 1024);
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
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

const types = {
  '.html': 'text/html; charset=utf-8', '.css': 'text/css', '.js': 'text/javascript',
  '.wasm': 'application/wasm',
};

function serve(directory) {
  return http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(directory, name.endsWith('/') ? `${name}index.html` : name);
    if (!file.startsWith(directory + path.sep) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    fs.createReadStream(file).pipe(response);
  });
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
  server = serve(site);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  const args = [
    '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
  ];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: chromium, headless: true, args,
    userDataDir: fs.mkdtempSync(path.join(scratch, 'profile-')),
  });
  page = await browser.newPage();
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
}

async function choose_notation(option) {
  const ended = await scans_ended();
  await page.click(`input[name="option"][value="${option}"]`);
  await wait_for_scan(ended);
}

const checked_option = () => page.$eval('input[name="option"]:checked', (input) => input.value);

// What the page shows and what its save link holds.
function shown() {
  return page.evaluate(async () => {
    const save = document.getElementById('save');
    let saved = null;
    if (save.href) {
      const bytes = new Uint8Array(await (await fetch(save.href)).arrayBuffer());
      let binary = '';
      for (let at = 0; at < bytes.length; at += 0x8000) {
        binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
      }
      saved = btoa(binary);
    }
    const text = (id) => document.getElementById(id).textContent;
    const errors = document.getElementById('errors');
    return {
      state: document.getElementById('result').dataset.state, report: text('report'),
      errors: errors.hidden ? '' : errors.textContent,
      status: text('status'), meaning: text('meaning'), name: text('file-name'),
      size: text('file-size'), save_name: save.download, saved,
    };
  });
}

// The status table of the page, as a map from status to meaning.
const meanings = async () => new Map(await page.$$eval('#status-table tr', (rows) =>
  rows.map((row) => [Number(row.cells[0].textContent), row.cells[1].textContent])));

async function expect_same_as_native(file, option, shown_name) {
  const expected = native_report(file, option);
  const got = await shown();
  const what = `${path.basename(file)} ${option}`;
  assert.equal(got.state, 'done', what);
  assert.equal(got.report, new TextDecoder().decode(expected.bytes), `report of ${what}`);
  assert.ok(Buffer.from(got.saved, 'base64').equals(expected.bytes), `saved report of ${what}`);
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
  await page.click(`input[name="option"]:not(:checked)`);
  await wait_for_scan(ended);
  const got = await shown();
  assert.equal(got.state, 'done', `the scan did not run: ${got.meaning}`);
  assert.ok(!got.report.includes('Image #'), got.report);
  // A read error has a status of its own, and the line the program writes on standard error
  // is shown.
  assert.equal(got.status, '6', got.meaning);
  assert.match(got.errors, /^quarvel: \/picked\/changing\.gif: read error/, got.errors);
  await report_in_every_notation(path.join(examples, 'still.gif'));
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
  const started = Date.now();
  await (await page.$('#file')).uploadFile(big);
  let peak_resident = 0;
  let peak_heap = 0;
  let progress_seen = false;
  while (await scans_ended() === ended) {
    assert.ok(Date.now() - started < timeout_ms, 'the large file took too long');
    peak_resident = Math.max(peak_resident, renderer_resident_bytes());
    peak_heap = Math.max(peak_heap, await heap_bytes());
    const progress = await page.$eval('#progress-line', (line) => ({
      hidden: line.hidden, value: document.getElementById('progress').value,
    }));
    progress_seen ||= !progress.hidden && progress.value > 0 && progress.value < 1;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const seconds = (Date.now() - started) / 1000;
  await expect_same_as_native(big, await checked_option(), 'big.gif');
  const wasm = await wasm_memory_bytes();
  fs.rmSync(big);

  const mib = (bytes) => (bytes / 1048576).toFixed(1);
  t.diagnostic(`${big_mib} MiB file reported in ${seconds.toFixed(1)} s`);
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

test('a screenshot of a report is saved', async () => {
  const file = path.join(examples, 'animation.gif');
  await pick(file);
  if (await checked_option() !== '-h') await choose_notation('-h');
  await expect_same_as_native(file, '-h', 'animation.gif');
  fs.mkdirSync(path.dirname(screenshot), { recursive: true });
  await page.screenshot({ path: screenshot });
  assert.ok(fs.statSync(screenshot).size > 0);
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
