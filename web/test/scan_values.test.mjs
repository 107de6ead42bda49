// The values the page's fields show are the scan's: for every file of the corpus, each field
// of the header, the screen, every image descriptor and every known extension held against
// quarvel-json's object of the same file; and files cut inside the screen or an image
// descriptor, where the scan reads each missing byte as 0xFF and a reading of the bytes would
// find none.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { gce, gif, image, launch, pick, root, serve, site, sub_blocks, timeout_ms, watch }
  from './harness.mjs';

const json_command = process.env.QUARVEL_JSON;
const corpus = path.join(root, '../shared/corpus');
// The page keeps 8,000 bytes of a text; quarvel-json is asked for as many.
const text_limit = 8000;
// Of a file of many blocks, the fields of this many are read.
const blocks_read = 400;

let browser;
let page;
let served;
let scratch;
const problems = [];

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'quarvel_web.wasm')), `no site built in ${site}`);
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvel-values-'));
  served = await serve();
  browser = await launch(fs.mkdtempSync(path.join(scratch, 'profile-')));
  page = await browser.newPage();
  watch(page, problems);
  page.setDefaultTimeout(timeout_ms);
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(`${served.origin}/`, { waitUntil: 'load' });
});

after(async () => {
  await browser?.close();
  served?.server.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

function object_of(file) {
  const run = spawnSync(json_command, [`--text-limit=${text_limit}`, file]);
  assert.ok(run.stdout.length > 0, `quarvel-json wrote nothing for ${file}: ${run.stderr}`);
  return JSON.parse(run.stdout.toString());
}

// The blocks the page lists, with the fields of the first `blocks_read` of the kinds below,
// each field as [name, value or text].
const shown_blocks = (limit) => page.evaluate(async (most) => {
  const kinds = new Set([0, 1, 4, 5]);
  const blocks = [];
  for (let index = 0; index < quarvel.view.blocks.count && blocks.length < most; index += 1) {
    const block = quarvel.block_at(index);
    if (!kinds.has(block.kind)) continue;
    const fields = await quarvel.fields(index);
    blocks.push({
      kind: block.kind, offset: block.offset, detail: block.detail,
      fields: fields.map((f) => [f.name, f.text ?? f.value, f.loop]),
    });
  }
  return {
    blocks, version: document.getElementById('version').textContent,
    screen: document.getElementById('screen').textContent,
  };
}, limit);

// quarvel-json gives null for a field whose bytes the file lacks, where the page places none.
const pixels = (n) => (n === null ? null : `${n.toLocaleString('en')} pixel${n === 1 ? '' : 's'}`);
const decimal = (n) => (n === null ? null : String(n));
const when = (value, check) => (value === null ? null : check);
// The words after a packed byte's picture of its bits.
const after_bits = (value) => value.replace(/^[01.]{8}: /, '');
const has_replacement = (text) => text.includes('\uFFFD');

// What quarvel-json says of the fields of `block`, as [name, the value shown] (a function of
// the value where the page words it further); none for a block it has no object for, nor for
// a field it gives as null.
function expected_fields(block, object) {
  return given_fields(block, object).filter(([, value]) => value !== null);
}

function given_fields(block, object) {
  const { screen } = object;
  if (block.kind === 0) {
    return object.version.length === 6 && !has_replacement(object.version)
      ? [['Signature', JSON.stringify(object.version.slice(0, 3))], ['Version', object.version.slice(3)]]
      : [];
  }
  if (block.kind === 1) {
    return [
      ['Screen width', pixels(screen.width)], ['Screen height', pixels(screen.height)],
      ['Global table flag', when(screen.global_color_table,
        (v) => after_bits(v) === (screen.global_color_table ? 'present' : 'absent'))],
      ['Colour resolution', when(screen.color_resolution,
        (v) => after_bits(v).endsWith(`: ${screen.color_resolution} bits a primary colour`))],
      ['Background colour index', decimal(screen.background)],
      // null: no ratio given, or a byte the file lacks.
      ['Pixel aspect ratio', object.bytes < 13 ? null : (v) => (screen.pixel_aspect_ratio === null
        ? !v.includes('width to height') : v.includes(`width to height ${screen.pixel_aspect_ratio.toFixed(4)}`))],
    ];
  }
  if (block.kind === 4) {
    const descriptor = object.images.find((i) => i.offset === block.offset);
    if (!descriptor) return [];
    return [
      ['Left', pixels(descriptor.left)], ['Top', pixels(descriptor.top)],
      ['Width', pixels(descriptor.width)], ['Height', pixels(descriptor.height)],
      ['Interlaced', when(descriptor.interlaced,
        (v) => after_bits(v) === (descriptor.interlaced ? 'yes' : 'no'))],
      ['Local table flag', when(descriptor.local_color_table,
        (v) => after_bits(v) === (descriptor.local_color_table ? 'present' : 'absent'))],
      ['LZW minimum code size', descriptor.lzw_min_code_size === null ? null
        : `${descriptor.lzw_min_code_size} bits`],
    ];
  }
  const extension = object.extensions.find((e) => e.offset === block.offset);
  if (!extension) return [];
  if (extension.kind === 'graphic_control' && extension.control) {
    const { control } = extension;
    return [
      ['Delay time', (v) => v.startsWith(`${(control.delay_cs / 100).toFixed(2)} s (`)],
      ['Disposal method', (v) => v.slice(3, 6) === control.disposal.toString(2).padStart(3, '0')],
      ['User input', (v) => after_bits(v) === (control.user_input ? 'waits for input' : 'not waited for')],
      ['Transparent colour', (v) => after_bits(v) === (control.transparent_index === null ? 'none' : 'given')],
      ['Transparent colour index', (v) => control.transparent_index === null || v === String(control.transparent_index)],
    ];
  }
  if (extension.kind === 'application' && extension.application) {
    const { identifier, auth_code } = extension.application;
    return has_replacement(identifier + auth_code) ? []
      : [['Application identifier', identifier], ['Authentication code', auth_code]];
  }
  const text = extension.text !== undefined && !has_replacement(extension.text)
    ? [[extension.kind === 'comment' ? 'Comment text' : 'Text', extension.text]] : [];
  if (extension.kind === 'plain_text' && extension.plain_text) {
    const grid = extension.plain_text;
    return [...text, ['Text grid left', pixels(grid.left)], ['Text grid top', pixels(grid.top)],
      ['Text grid width', pixels(grid.width)], ['Text grid height', pixels(grid.height)],
      ['Cell width', pixels(grid.cell_width)], ['Cell height', pixels(grid.cell_height)],
      ['Text foreground colour index', decimal(grid.foreground)],
      ['Text background colour index', decimal(grid.background)]];
  }
  return text;
}

// Each expected field against the field of that name; the count of fields held.
function hold(file, shown, object) {
  let held = 0;
  for (const block of shown.blocks) {
    for (const [name, expected] of expected_fields(block, object)) {
      const field = block.fields.find(([n]) => n === name);
      assert.ok(field, `${file}: block at ${block.offset}: no field ${name} in ` +
        `${block.fields.map(([n]) => n).join(', ')}`);
      if (typeof expected === 'function') {
        assert.ok(expected(field[1]), `${file}: block at ${block.offset}: ${name} is ${field[1]}`);
      } else {
        assert.equal(field[1], expected, `${file}: block at ${block.offset}: ${name}`);
      }
      held += 1;
    }
  }
  return held;
}

test('every field of the corpus\'s files is the value quarvel-json gives', { timeout: 900_000 }, async (t) => {
  if (!json_command) return t.skip('QUARVEL_JSON names no quarvel-json to hold the page against');
  if (!fs.existsSync(corpus)) return t.skip(`no corpus beside the project (${corpus})`);
  const files = fs.readdirSync(corpus).filter((name) => /\.gif$/i.test(name)).sort();
  assert.ok(files.length > 100, `only ${files.length} files in the corpus`);
  let held = 0;
  const kinds = new Set();
  for (const name of files) {
    const file = path.join(corpus, name);
    const object = object_of(file);
    if (object.status === 1 || object.error) continue;
    await pick(page, file);
    const shown = await shown_blocks(blocks_read);
    if (object.version && !has_replacement(object.version)) assert.equal(shown.version, object.version, name);
    held += hold(name, shown, object);
    for (const extension of object.extensions) kinds.add(extension.kind);
  }
  // The corpus holds every kind, so that none of the cases above went untried.
  for (const k of ['graphic_control', 'application', 'comment', 'plain_text']) {
    assert.ok(kinds.has(k), `no ${k} in the corpus`);
  }
  assert.ok(held > 1000, `only ${held} fields held`);
});

// One file with a field of each kind: a loop count, a control, an image, a comment, a plain text.
function whole_gif() {
  const palette = [0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255];
  const plain = Buffer.concat([Buffer.from([0x21, 0x01, 12, 1, 0, 2, 0, 20, 0, 8, 0, 4, 8, 1, 0]),
    sub_blocks(Buffer.from('plain words'))]);
  return gif(3, 2, palette, [
    gce(1, 7, 2), image(1, 0, 2, 2, [1, 2, 3, 0]),
    Buffer.from([0x21, 0xFE]), sub_blocks(Buffer.from('a comment, é and ✓')), plain,
  ], { loop: 4 });
}

test('a file cut inside the screen or an image descriptor: the scan\'s values, 0xFF for a missing byte', async (t) => {
  if (!json_command) return t.skip('QUARVEL_JSON names no quarvel-json to hold the page against');
  const whole = whole_gif();
  const descriptor = whole.indexOf(Buffer.from([0x2C, 1, 0, 0, 0, 2, 0, 2, 0]));
  assert.ok(descriptor > 0);
  // Cut after: the screen's width's first byte, its height's, its flags; the image's left's
  // first byte, its width's, its height's, its flags; and the whole file.
  const cuts = [7, 9, 11, descriptor + 2, descriptor + 6, descriptor + 8, descriptor + 10, whole.length];
  for (const cut of cuts) {
    const file = path.join(scratch, `cut-${cut}.gif`);
    fs.writeFileSync(file, whole.subarray(0, cut));
    const object = object_of(file);
    await pick(page, file);
    const shown = await shown_blocks(blocks_read);
    // The screen at a glance, as the scan read it: each byte past the cut 0xFF.
    const held = (at) => (at < cut ? whole[at] : 0xFF);
    const word = (at) => held(at) | held(at + 1) << 8;
    assert.equal(shown.screen, `${word(6)} × ${word(8)} pixels`, `cut at ${cut}`);
    // Every field the page places is on bytes the file holds, with quarvel-json's value.
    for (const block of shown.blocks) {
      const expected = new Map(expected_fields(block, object));
      for (const [name, value] of block.fields) {
        if (!expected.has(name)) continue;
        const want = expected.get(name);
        assert.ok(typeof want === 'function' ? want(value) : value === want,
                  `cut at ${cut}: block at ${block.offset}: ${name} is ${value}, not ${want}`);
      }
    }
    // The image's size in its facts is the scan's, past the cut too.
    const image_object = object.images[0];
    if (cut > descriptor) {
      const index = await page.evaluate((at) => {
        for (let i = 0; i < quarvel.view.blocks.count; i += 1) {
          if (quarvel.block_at(i).offset === at && quarvel.block_at(i).kind === 4) return i;
        }
        return -1;
      }, descriptor);
      await page.evaluate((i) => quarvel.select(i), index);
      await page.waitForFunction((i) => document.getElementById('detail').dataset.ready === String(i),
                                 { polling: 20 }, index);
      const size = await page.$eval('#detail-facts', (facts) => {
        const terms = [...facts.querySelectorAll('dt')];
        return terms.find((dt) => dt.textContent === 'Size')?.nextElementSibling.textContent;
      });
      assert.equal(size, `${word(descriptor + 5)} × ${word(descriptor + 7)} pixels`, `cut at ${cut}`);
      // Where the file holds the whole field, quarvel-json has the same.
      if (cut >= descriptor + 9) assert.equal(image_object.height, word(descriptor + 7));
    }
  }
});

test('no console errors, page errors or failed requests while the values were read', () => {
  assert.deepEqual(problems, []);
});
