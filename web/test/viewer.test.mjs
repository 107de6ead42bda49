// The viewer at a desktop's size and a phone's: the field tree and the hex pane choosing each
// other, the frames strip as the browser composes the frames, and what a person tripped over
// on the earlier page, each held against files built here byte by byte.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import zlib from 'node:zlib';

import { blocks_of, click, examples, gce, gif, image, launch, pick, scans_ended, scroll_box, site,
  sub_blocks, timeout_ms, wait_for_detail, wait_for_scan, watch } from './harness.mjs';

const sizes = [
  { name: 'desktop', width: 1280, height: 900 },
  { name: 'phone', width: 390, height: 844, isMobile: true, hasTouch: true },
];
const kind = { image: 4, extension: 5, local_table: 3, stop: 9, terminator: 7, signature: 0 };

let browser;
let scratch;
let served;
const problems = [];
const pages = new Map();

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'quarvel_web.wasm')), `no site built in ${site}`);
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvel-viewer-'));
  served = await (await import('./harness.mjs')).serve();
  browser = await launch(fs.mkdtempSync(path.join(scratch, 'profile-')));
  for (const size of sizes) {
    const page = await browser.newPage();
    watch(page, problems);
    page.setDefaultTimeout(timeout_ms);
    await page.setViewport(size);
    await page.goto(`${served.origin}/`, { waitUntil: 'load' });
    pages.set(size.name, page);
  }
});

after(async () => {
  await browser?.close();
  served?.server.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

// The page of a size, in front: a tab behind has its timers held back.
async function front(size) {
  const page = pages.get(size.name);
  await page.bringToFront();
  return page;
}

function write(name, bytes) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// Four colours: black, red, green, blue.
const palette = [0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255];

// A file with a field of every kind: a loop count, a graphic control with a transparent
// colour, an image with a local table, a comment of markup, a plain text.
function fields_gif() {
  const plain = Buffer.concat([Buffer.from([0x21, 0x01, 12, 0, 0, 0, 0, 2, 0, 1, 0, 8, 8, 1, 0]),
    sub_blocks(Buffer.from('hi'))]);
  return gif(2, 1, palette, [
    gce(2, 1, 3), image(0, 0, 2, 1, [1, 2], { local: [9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6] }),
    Buffer.from([0x21, 0xFE]), sub_blocks(Buffer.from('<b>bold</b>')), plain,
  ], { loop: 2 });
}

const tree_items = (page) => page.$$eval('#tree .field', (items) => items.map((item) => ({
  name: item.querySelector('.field-name').textContent,
  value: item.querySelector('.field-value').textContent,
  from: Number(item.dataset.from), to: Number(item.dataset.to),
  chosen: item.getAttribute('aria-selected') === 'true',
})));

const chosen_bytes = (page) => page.$$eval('#hex .b.chosen', (cells) => cells.map((c) => Number(c.dataset.at)));

async function choose_block(page, index) {
  await page.evaluate((i) => quarvel.select(i), index);
  await wait_for_detail(page, index);
}

// Waits for byte `at` to be chosen as a person sees it: its field chosen in the tree, the
// byte marked in the hex pane drawn for that choice.
function wait_for_byte(page, at, field) {
  return page.waitForFunction((a, name) =>
    document.querySelector('#tree .field[aria-selected="true"] .field-name')?.textContent === name &&
    document.querySelector('#hex .b.target')?.dataset.at === String(a) &&
    document.querySelector(`#hex .b[data-at="${a}"]`)?.classList.contains('cursor'),
  { polling: 'mutation' }, at, field);
}

for (const size of sizes) {
  test(`${size.name}: the field tree and the hex pane choose each other`, async () => {
    const page = await front(size);
    const file = write('fields.gif', fields_gif());
    await pick(page, file);
    const blocks = await blocks_of(page);
    const control = blocks.find((b) => b.kind === kind.extension && b.detail === 0xF9);
    await choose_block(page, control.index);
    const items = await tree_items(page);
    const item = (name) => items.find((i) => i.name === name);
    assert.equal(item('Disposal method').value, '...010..: restore to background');
    assert.equal(item('Delay time').value, '0.01 s (1 hundredth); browsers play it as 100 ms');
    assert.equal(item('Transparent colour index').value, '3');
    // The transparent colour's swatch, from the global table: blue.
    assert.equal(await page.$eval('#tree .chip', (chip) => chip.style.backgroundColor), 'rgb(0, 0, 255)');
    // A field chosen marks its bytes.
    await click(page, `#tree .field:nth-child(${items.indexOf(item('Delay time')) + 1})`);
    await page.waitForFunction(() => document.querySelectorAll('#hex .b.chosen').length === 2);
    assert.deepEqual(await chosen_bytes(page), [control.offset + 4, control.offset + 5]);
    // A byte chosen chooses its field, as its character does.
    await click(page, `#hex .b[data-at="${control.offset + 6}"]`);
    await wait_for_byte(page, control.offset + 6, 'Transparent colour index');
    await click(page, `#hex .c[data-at="${control.offset + 3}"]`);
    await wait_for_byte(page, control.offset + 3, 'Packed flags');
    assert.equal(await page.evaluate(() => location.hash), `#offset=0x${(control.offset + 3).toString(16).toUpperCase()}`);

    // The loop count in words; the screen's flags bit by bit; the aspect byte.
    const application = blocks.find((b) => b.kind === kind.extension && b.detail === 0xFF);
    await choose_block(page, application.index);
    assert.equal((await tree_items(page)).find((i) => i.name === 'Loop count').value,
                 'plays 3 times (loop count 2: 2 repeats after the first)');
    await choose_block(page, 1);
    const screen = await tree_items(page);
    assert.equal(screen.find((i) => i.name === 'Colour resolution').value, '.111....: 7: 8 bits a primary colour');
    assert.equal(screen.find((i) => i.name === 'Pixel aspect ratio').value, '0: no aspect ratio given (square pixels)');
    // Comments and plain text are text, never markup.
    const comment = blocks.find((b) => b.kind === kind.extension && b.detail === 0xFE);
    await choose_block(page, comment.index);
    assert.equal((await tree_items(page)).find((i) => i.name === 'Comment text').value, '"<b>bold</b>"');
    assert.equal(await page.$$eval('#tree b, #detail-text-body b', (all) => all.length), 0);

    // A row chosen brings the detail into view (below the list on a phone, beside it on a
    // desktop); the tree's arrow keys move its choice.
    await page.evaluate(() => window.scrollTo(0, 0));
    await click(page, `#block-row-${application.index}`);
    await wait_for_detail(page, application.index);
    const top = await page.$eval('#detail', (d) => d.getBoundingClientRect().top);
    assert.ok(top >= -1 && top <= size.height / 2, `the detail is at ${top}`);
    await page.focus('#tree');
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown');
    const second = await page.$eval('#tree .field[aria-selected="true"]', (item) => item.dataset.field);
    assert.equal(second, '1');

    // An offset typed in: its byte marked, its field chosen, the block's start and the byte
    // both in view.
    const picture = blocks.find((b) => b.kind === kind.image);
    const byte = picture.offset + 24;  // in the first sub-block of its data
    await click(page, '#jump-offset', { count: 3 });
    await page.keyboard.type(String(byte));
    await page.keyboard.press('Enter');
    await wait_for_detail(page, picture.index);
    const marked = await page.evaluate(() => {
      const hex = document.getElementById('hex');
      const view = hex.getBoundingClientRect();
      const seen = (cell) => {
        const box = cell.getBoundingClientRect();
        return box.top >= view.top && box.bottom <= view.bottom;
      };
      const target = hex.querySelector('.b.target');
      const first = hex.querySelector('.b');
      return { target: Number(target.dataset.at), seen: seen(target) && seen(first),
               first: Number(first.dataset.at),
               field: document.querySelector('#tree .field[aria-selected="true"] .field-name').textContent };
    });
    assert.deepEqual(marked, { target: byte, seen: true, first: picture.offset, field: 'Sub-block 1' });

    // The hex pane: 16 bytes a row on a desktop, 8 on a phone, its characters in view.
    const pane = await page.$eval('#hex', (hex) => {
      const box = hex.getBoundingClientRect();
      const text = [...hex.querySelectorAll('.hex-text')].map((t) => t.getBoundingClientRect().right);
      return { per_row: Number(hex.dataset.perRow), right: box.right, text: Math.max(...text),
               wide: hex.scrollWidth - hex.clientWidth };
    });
    assert.equal(pane.per_row, size.width > 500 ? 16 : 8);
    assert.ok(pane.text <= pane.right && pane.wide <= 1, JSON.stringify(pane));
    // Each top-level field its tone.
    const tones = await page.$$eval('#hex .b', (cells) => cells.map((c) => c.className.match(/t(\d)/)[1]));
    assert.ok(new Set(tones).size >= 3, tones.join());
  });

  test(`${size.name}: the frames strip shows the frames as composed, with each disposal`, async () => {
    const page = await front(size);
    // 2 x 1 pixels. Frame 1 fills both red and is left; frame 2 puts green at x 0 and is
    // restored to the previous; frame 3 puts blue at x 1 and is restored to background; frame 4
    // puts green at x 0.
    const file = write('disposals.gif', gif(2, 1, palette, [
      gce(1, 0), image(0, 0, 2, 1, [1, 1]), gce(3, 1), image(0, 0, 1, 1, [2]),
      gce(2, 5), image(1, 0, 1, 1, [3]), gce(0, 10), image(0, 0, 1, 1, [2]),
    ], { loop: 0 }));
    await pick(page, file);
    await page.waitForFunction(() => document.getElementById('frames').dataset.ready !== '' &&
      document.querySelectorAll('#frames .frame').length === 4);
    const frames = await page.$$eval('#frames .frame', (all) => all.map((frame) => {
      const canvas = frame.querySelector('canvas');
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      return { caption: frame.querySelector('figcaption').textContent, pixels: [...pixels], block: Number(frame.dataset.block) };
    }));
    const red = [255, 0, 0, 255];
    const green = [0, 255, 0, 255];
    const blue = [0, 0, 255, 255];
    const clear = [0, 0, 0, 0];
    assert.deepEqual(frames.map((f) => f.pixels), [[...red, ...red], [...green, ...red],
      [...red, ...blue], [...green, ...clear]]);
    assert.deepEqual(frames.map((f) => f.caption), [
      '1: 100 ms (delay 0), left in place', '2: 100 ms (delay 1), restore to previous',
      '3: 50 ms, restore to background', '4: 100 ms, no disposal given: left in place']);
    assert.equal(await page.$eval('#frames-note', (n) => n.textContent),
                 '4 frames, 350 ms a loop as browsers play it (a delay of 0 or 1 hundredth is ' +
                 'played as 100 ms); loops for ever (loop count 0).');
    // Choosing a frame chooses its image.
    await click(page, '#frames .frame:nth-child(3)');
    await wait_for_detail(page, frames[2].block);
    const chosen = await page.evaluate(() => quarvel.block_at(quarvel.view.selected));
    assert.equal(chosen.kind, kind.image);
    assert.equal(chosen.figure, 3);
  });
}

// Several loop counts in one file: the scan counts the one Chromium plays, held against what
// Chromium's own ImageDecoder reports once it has read the whole file.
test('the loop count the scan counts is the one Chromium plays', async () => {
  const page = await front(sizes[0]);
  const netscape = (...sub) => Buffer.concat([Buffer.from([0x21, 0xFF, 11]), Buffer.from('NETSCAPE2.0'),
    ...sub.map((count) => Buffer.from([3, 1, count & 0xFF, count >> 8])), Buffer.from([0])]);
  const frames = [gce(0, 10), image(0, 0, 1, 1, [1]), gce(0, 10), image(0, 0, 1, 1, [2])];
  const cases = [
    ['three then five', [netscape(3), netscape(5)]],
    ['five then three', [netscape(5), netscape(3)]],
    ['for ever then three', [netscape(0), netscape(3)]],
    ['three then for ever', [netscape(3), netscape(0)]],
    ['three and five in one block', [netscape(3, 5)]],
    ['one loop count after the first frame', [frames[0], frames[1], netscape(7)]],
  ];
  for (const [name, parts] of cases) {
    const bytes = gif(1, 1, palette, parts.length === 3 ? [...parts, frames[2], frames[3]]
      : [...parts, ...frames]);
    await pick(page, write('loops.gif', bytes));
    const { ours, chromium } = await page.evaluate(async (data) => {
      const decoder = new ImageDecoder({ data: Uint8Array.from(data), type: 'image/gif' });
      await decoder.tracks.ready;
      await decoder.completed;
      const repetitions = decoder.tracks.selectedTrack.repetitionCount;
      decoder.close();
      const { animation } = quarvel.view;
      return { ours: animation.loop_given ? animation.loop_count : null,
        chromium: repetitions === Infinity ? 0 : repetitions };
    }, [...bytes]);
    assert.equal(ours, chromium, name);
  }
});

// Which Graphic Control applies to which image: the strip shows each frame with the delay of
// the control the scan gave its image (the one rule of meaning/meaning.h, the table of
// testing/control_cases.h), held against the delays Chromium's own ImageDecoder plays for the
// frames it shows. Chromium ends a file at a control that is not 4 bytes and closed, and at
// the terminator; the delays of the images after are the rule's alone.
test('the frames strip gives each frame the delay of the control Chromium plays it with', async (t) => {
  const page = await front(sizes[0]);
  const pixel = (colour) => image(0, 0, 1, 1, [colour]);
  const plain = Buffer.from([0x21, 0x01, 12, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 2, 0x41, 0x42, 0]);
  const comment = Buffer.from([0x21, 0xFE, 2, 0x68, 0x69, 0]);
  const application = Buffer.concat([Buffer.from([0x21, 0xFF, 11]), Buffer.from('XXXXXXXX1.0'),
    Buffer.from([1, 0, 0])]);
  const unknown = Buffer.from([0x21, 0x02, 2, 0x3F, 0x3F, 0]);
  const short = Buffer.from([0x21, 0xF9, 3, 0, 20, 0, 0]);
  const empty = Buffer.from([0x21, 0xF9, 0]);
  const five = Buffer.from([0x21, 0xF9, 5, 0, 50, 0, 0, 0, 0]);
  const more = Buffer.from([0x21, 0xF9, 4, 0, 50, 0, 0, 2, 9, 9, 0]);
  const trailer = Buffer.from([0x3B]);
  const cases = [
    ['each image its own control', [gce(0, 50), pixel(1), gce(0, 70), pixel(2)], [50, 70]],
    ['nothing carries over to the image after', [gce(0, 50), pixel(1), pixel(2)], [50, 0]],
    ['a second control replaces the first', [gce(0, 50), gce(0, 70), pixel(1), pixel(2)], [70, 0]],
    ['a plain text takes none: the image after it does', [gce(0, 50), plain, pixel(1), pixel(2)],
      [50, 0]],
    ['across two plain texts', [pixel(1), gce(0, 50), plain, plain, pixel(2), pixel(3)], [0, 50, 0]],
    ['across a comment, an application and an unknown extension',
      [gce(0, 50), comment, application, unknown, pixel(1), pixel(2)], [50, 0]],
    ['a control after a plain text replaces the one before it',
      [pixel(1), gce(0, 50), plain, gce(0, 70), pixel(2), pixel(3)], [0, 70, 0]],
    ['a control of 3 bytes after a whole one', [pixel(1), gce(0, 50), short, pixel(2), pixel(3)],
      [0, 0, 0]],
    ['an empty control after a whole one', [pixel(1), gce(0, 50), empty, pixel(2), pixel(3)],
      [0, 0, 0]],
    ['a control of 5 bytes', [pixel(1), five, pixel(2), pixel(3)], [0, 50, 0]],
    ['a control with a second sub-block', [pixel(1), more, pixel(2), pixel(3)], [0, 50, 0],
      'Chromium plays one frame of it, the playback stage three'],
    ['a control after the last image', [pixel(1), gce(0, 50), pixel(2), gce(0, 70)], [0, 50]],
    ['a control before the terminator', [pixel(1), gce(0, 50), trailer, pixel(2)], [0, 0]],
  ];
  for (const [name, parts, delays, todo] of cases) {
    // A case where the playback and Chromium are known to part is reported, not failed.
    await t.test(name, { todo }, async () => {
      const bytes = gif(1, 1, palette, parts);
      await pick(page, write('controls.gif', bytes));
      // The strip of this scan's file drawn, or none for a file that plays one frame.
      await page.waitForFunction(() => document.getElementById('frames-box').hidden ||
        document.getElementById('frames').dataset.ready === document.getElementById('result').dataset.scan,
      { polling: 20 });
      const { strip, chromium, note } = await page.evaluate(async (data) => {
        const decoder = new ImageDecoder({ data: Uint8Array.from(data), type: 'image/gif' });
        await decoder.tracks.ready;
        await decoder.completed.catch(() => {});
        const played = [];
        for (let index = 0; index < decoder.tracks.selectedTrack.frameCount; index += 1) {
          const { image: frame } = await decoder.decode({ frameIndex: index });
          played.push(frame.duration / 10000);
          frame.close();
        }
        decoder.close();
        // A hidden strip still holds the frames of the file before.
        const strip_shown = !document.getElementById('frames-box').hidden;
        return {
          chromium: played, note: document.getElementById('frames-note').textContent,
          strip: strip_shown ? [...document.querySelectorAll('#frames .frame figcaption')]
            .map((caption) => caption.textContent) : [],
        };
      }, [...bytes]);
      // "2: 500 ms, ..." or "1: 100 ms (delay 0), ...": the delay in hundredths.
      const shown = strip.map((caption) => {
        const told = caption.match(/\(delay (\d+)\)/);
        return told ? Number(told[1]) : Number(caption.match(/^\d+: ([\d,]+) ms/)[1].replace(/,/g, '')) / 10;
      });
      assert.deepEqual(chromium, delays.slice(0, chromium.length), `${name}: Chromium plays other delays`);
      // The strip shows the frames Chromium plays, a strip of two or more.
      assert.equal(shown.length, chromium.length < 2 ? 0 : chromium.length, `${name}: ${strip}`);
      assert.deepEqual(shown, delays.slice(0, shown.length), `${name}: the strip shows ${strip}`);
      // The loop's length above the strip is the scan's playback of the same frames.
      if (shown.length > 0) {
        const ms = shown.reduce((sum, delay) => sum + (delay <= 1 ? 100 : delay * 10), 0);
        const time = ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${ms} ms`;
        assert.ok(note.startsWith(`${shown.length} frames, ${time} a loop`), `${name}: ${note}`);
      }
    });
  }
});

// The mends, each where it was seen.
for (const size of sizes) {
  test(`${size.name}: the rows, the report's lines, the chart and the swatches`, async () => {
    const page = await front(size);
    const animation = path.join(examples, 'animation.gif');
    await pick(page, animation);
    // The list's last row and the report's last line are wholly in view at the bottom.
    const bottoms = {};
    for (const id of ['blocks', 'report']) {
      await scroll_box(page, `#${id}`, 1);
      bottoms[id] = await page.$eval(`#${id}`, (box) => {
        const rows = [...box.querySelectorAll('.rows > div')];
        const last = rows[rows.length - 1];
        const view = box.getBoundingClientRect();
        return { last: last.getBoundingClientRect().bottom, view: view.top + box.clientTop + box.clientHeight,
                 index: Number(last.dataset.index ?? last.dataset.line), text: last.textContent };
      });
    }
    assert.ok(bottoms.blocks.last <= bottoms.blocks.view + 0.5, JSON.stringify(bottoms.blocks));
    assert.ok(bottoms.report.last <= bottoms.report.view + 0.5, JSON.stringify(bottoms.report));
    // "1 byte", not "1 bytes": the terminator.
    const blocks = await blocks_of(page);
    const terminator = blocks.find((b) => b.kind === kind.terminator);
    assert.equal(await page.$eval(`#block-row-${terminator.index} .length`, (l) => l.textContent), '1 byte');
    // The version's size follows its text.
    await choose_block(page, 0);
    assert.deepEqual(await page.$$eval('#detail-text > *', (all) => all.map((e) => e.id)),
                     ['detail-text-title', 'detail-text-body', 'detail-text-note']);
    assert.equal(await page.$eval('#detail-text-note', (n) => n.textContent), '6 bytes in all.');

    // An image with a local table: its own lines, the table's lines the table's.
    const image_block = blocks.find((b) => b.kind === kind.image && blocks[b.index + 1]?.kind === kind.local_table);
    const marked = async (index) => {
      await choose_block(page, index);
      const [first, last] = (await page.$eval('#report', (r) => r.dataset.marked)).split('-').map(Number);
      return page.evaluate(async (a, b) => {
        const out = [];
        for (let line = a; line <= b; line += 1) {
          await quarvel.view.report.load_lines(line, line);
          out.push(quarvel.view.report.line_text(line));
        }
        return out;
      }, first, last);
    };
    const image_lines = await marked(image_block.index);
    assert.match(image_lines[0], /^Image # +2$/);
    assert.ok(image_lines.some((l) => l.startsWith('Total bytes:')), image_lines.join('\n'));
    const table_lines = await marked(image_block.index + 1);
    assert.match(table_lines[0], /^Bits per pixel: /);
    assert.ok(!table_lines.some((l) => l.startsWith('LZW min code size') || l.startsWith('Image #')),
              table_lines.join('\n'));

    // The chart: one Tab stop; a click above a bar's filled part chooses its image, and the
    // detail is brought into view.
    assert.deepEqual(await page.$$eval('#chart-box [tabindex], #chart-box a', (all) => all.map((e) => e.id)), ['chart']);
    await choose_block(page, 0);
    const hit = await page.$eval('#chart .bar:nth-of-type(2) .hit', (rect) => ({
      width: rect.getBoundingClientRect().width, block: Number(rect.parentNode.dataset.block),
    }));
    await click(page, '#chart .bar:nth-of-type(2) .hit', { offset: { x: hit.width / 2, y: 3 } });
    await wait_for_detail(page, hit.block);
    const detail_top = await page.$eval('#detail', (d) => d.getBoundingClientRect().top);
    assert.ok(detail_top >= -1 && detail_top < size.height, `the detail is at ${detail_top}`);
    // The arrows move among the bars, Enter chooses.
    await page.$eval('#chart', (svg) => svg.focus());
    await page.keyboard.press('Home');
    await page.keyboard.press('Enter');
    await wait_for_detail(page, blocks.find((b) => b.kind === kind.image).index);

    // The swatches: down moves by the swatches in a row as drawn, once they are.
    await page.waitForSelector('#global-swatches .swatch');
    const down = await page.evaluate(async () => {
      const cells = [...document.querySelectorAll('#global-swatches .swatch')];
      return cells.filter((c) => c.offsetTop === cells[0].offsetTop).length;
    });
    const colours = await page.$$eval('#global-swatches .swatch', (all) => all.length);
    await page.focus('#global-swatches .swatch[data-index="0"]');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => Number(document.activeElement.dataset.index)),
                 Math.min(down, colours - 1));
  });

  test(`${size.name}: a cut file, a file that is no GIF, the same file picked again`, async () => {
    const page = await front(size);
    const cut = path.join(examples, 'truncated.gif');
    await pick(page, cut);
    const bytes = fs.readFileSync(cut);
    const blocks = await blocks_of(page);
    const offsets = blocks.map((b) => b.offset);
    assert.deepEqual(offsets, [...offsets].sort((a, b) => a - b), 'rows out of file order');
    const stop = blocks[blocks.length - 1];
    assert.equal(stop.kind, kind.stop);
    assert.equal(stop.offset, bytes.length);
    // Its row is named in the report's own words (the report beside the example), once they
    // have come.
    const words = fs.readFileSync(path.join(examples, 'truncated.hex.txt'), 'utf8').trim()
      .split('\n').pop().replace(/^\? -- /, '');
    await page.waitForFunction((i, w) => document.querySelector(`#block-row-${i} .name`)?.textContent
      === `Stop: ${w}`, {}, stop.index, words).catch(async () => {
      assert.fail(await page.$eval(`#block-row-${stop.index} .name`, (n) => n.textContent));
    });
    await page.evaluate(() => quarvel.list.scroll_to(quarvel.view.blocks.count - 1));
    await click(page, `#block-row-${stop.index}`);
    await wait_for_detail(page, stop.index);
    // The stop's row is drawn whole, and the cut is marked after the last byte.
    const row = await page.$eval(`#block-row-${stop.index}`, (r) => {
      const box = r.getBoundingClientRect();
      const list = r.closest('#blocks').getBoundingClientRect();
      return { height: box.height, top: box.top - list.top, bottom: list.bottom - box.bottom };
    });
    assert.ok(row.height > 15 && row.top >= 0 && row.bottom >= 0, JSON.stringify(row));
    assert.equal(await page.$$eval('#hex .cut', (all) => all.length), 1);
    assert.match(await page.$eval('#detail-facts', (f) => f.textContent), /the end of the file, within the block at/);
    // Picked again, the same file is scanned again.
    const ended = await scans_ended(page);
    await (await page.$('#file')).uploadFile(cut);
    await wait_for_scan(page, ended);

    // A PNG named .gif: no picture, and the stop at its first byte, not the end.
    const png = (() => {
      const chunk = (type, data) => {
        const body = Buffer.concat([Buffer.from(type), data]);
        const length = Buffer.alloc(4);
        length.writeUInt32BE(data.length);
        const crc = Buffer.alloc(4);
        crc.writeUInt32BE(zlib.crc32 ? zlib.crc32(body) : 0);
        return Buffer.concat([length, body, crc]);
      };
      const header = Buffer.alloc(13);
      header.writeUInt32BE(10, 0);
      header.writeUInt32BE(10, 4);
      header.set([8, 2, 0, 0, 0], 8);
      const rows = Buffer.alloc(10 * 31);
      return Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]),
        chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
    })();
    await pick(page, write('picture.gif', png));
    assert.equal(await page.$eval('#status', (s) => s.textContent), '1');
    assert.equal(await page.$eval('#picture', (p) => getComputedStyle(p).display), 'none');
    assert.equal(await page.$eval('#picture-note', (n) => n.textContent), 'Not a GIF file: no picture is shown.');
    const stop_row = (await blocks_of(page)).find((b) => b.kind === kind.stop);
    await choose_block(page, stop_row.index);
    assert.match(await page.$eval('#detail-facts', (f) => f.textContent), /^Stopped at0x0: the file does not start with G/);
  });
}

// An animation of `frames` frames of one pixel: 2 * frames + 4 blocks, too many rows for the
// browser's tallest element, so that the list scrolls in proportion.
function frames_gif(frames) {
  const frame = [0x21, 0xF9, 4, 0, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00, 2, 2, 0x4C, 0x01, 0];
  const run = Buffer.alloc(frames * frame.length);
  for (let i = 0; i < frames; i += 1) run.set(frame, i * frame.length);
  return Buffer.concat([Buffer.from('GIF89a'), Buffer.from([1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255]),
    run, Buffer.from([0x3B])]);
}

for (const size of sizes) {
  test(`${size.name}: a list of 400,004 rows: the wheel, the end, a change of notation`, async () => {
    const page = await front(size);
    const file = write('many.gif', frames_gif(200_000));
    await pick(page, file);
    const count = await page.evaluate(() => quarvel.view.blocks.count);
    assert.equal(count, 400_004);
    // A wheel step moves the list by its own pixels, not by that many times the proportion.
    const box = await page.$eval('#blocks', (list) => {
      list.scrollIntoView({ block: 'center' });
      const rect = list.getBoundingClientRect();
      return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
    });
    await page.mouse.move(box.x, box.y);
    for (const step of [10, 100]) {
      const before = await page.evaluate(() => quarvel.list.position);
      await page.mouse.wheel({ deltaY: step });
      await page.waitForFunction((b) => quarvel.list.position !== b, {}, before);
      const moved = await page.evaluate((b) => quarvel.list.position - b, before);
      assert.ok(Math.abs(moved - step) <= 1, `a wheel step of ${step} px moved ${moved} px`);
    }
    // At the end, the last row is the terminator, and no row is drawn past it.
    await page.focus('#blocks');
    await page.keyboard.press('End');
    await wait_for_detail(page, count - 1);
    const rows = await page.$$eval('#blocks .block-row', (all) => all.map((row) =>
      [Number(row.dataset.index), row.querySelector('.name').textContent]));
    assert.deepEqual(rows[rows.length - 1], [count - 1, 'Terminator']);
    assert.ok(rows.every(([index]) => index < count));
    // The picture is held back for so many images: no broken image, and a note that says
    // why, which goes as soon as another file is dropped.
    assert.equal(await page.$eval('#picture', (p) => getComputedStyle(p).display), 'none');
    assert.match(await page.$eval('#picture-note', (n) => n.textContent), /^The picture is not shown by itself/);
    const dropped = await scans_ended(page);
    const during = await page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array([0x47, 0x49, 0x46])], 'other.gif'));
      document.getElementById('drop').dispatchEvent(
        new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      return document.getElementById('picture-note').textContent;
    });
    assert.equal(during, '');
    await wait_for_scan(page, dropped);
    await pick(page, file);
    assert.equal(await page.evaluate(() => quarvel.view.blocks.count), count);
    // A change of notation writes the one colour table again: the blocks are those of the
    // scan before, not of a scan again.
    await page.evaluate(() => { quarvel.view.kept = true; });
    const ended = await scans_ended(page);
    await click(page, 'input[name="option"]:not(:checked)');
    await wait_for_scan(page, ended);
    assert.equal(await page.evaluate(() => quarvel.view.kept), true);
    const first_line = await page.evaluate(async () => {
      const text = await quarvel.report_blob().slice(0, 400).text();
      return text.split('\n').find((line) => line.startsWith('Color definitions'));
    });
    assert.match(first_line, /^Color definitions in (decimal|percentage|hexadecimal)/);
  });
}

// A person's click or scroll that comes as a pane is being drawn again. A press whose element
// is drawn anew before the release gets no click from Chromium; a click on the detail still
// on screen while it is drawn again, for this block or another, is the latest choice; a scroll
// that the page has not been told of yet when a piece of the scan redraws the list is kept.
for (const size of sizes) {
  test(`${size.name}: a click or a scroll that comes as a pane is drawn again is not lost`, async () => {
    const page = await front(size);
    await pick(page, write('fields.gif', fields_gif()));
    const blocks = await blocks_of(page);
    const control = blocks.find((b) => b.kind === kind.extension && b.detail === 0xF9);
    const comment = blocks.find((b) => b.kind === kind.extension && b.detail === 0xFE);
    await choose_block(page, control.index);
    const items = await tree_items(page);
    const [delay, flags] = ['Delay time', 'Packed flags'].map((name) => items.findIndex((i) => i.name === name));
    const byte = `#hex .b[data-at="${control.offset + 6}"]`;
    const pressed_cases = [
      {
        name: 'a byte, the hex pane drawn for a field chosen meanwhile',
        press: byte,
        redraw: async () => {
          await page.evaluate((i) => quarvel.tree.choose(i), delay);
          await page.waitForFunction(() => document.querySelectorAll('#hex .b.chosen').length === 2);
        },
        chosen: () => wait_for_byte(page, control.offset + 6, 'Transparent colour index'),
      },
      {
        name: 'a row, the list drawn as a piece of the scan draws it',
        press: `#block-row-${comment.index} .name`,
        redraw: () => page.evaluate(() => quarvel.list.draw()),
        chosen: () => wait_for_detail(page, comment.index),
      },
      {
        name: 'a field, the block shown again as a change of notation shows it',
        press: `#tree .field:nth-child(${flags + 1}) .field-name`,
        redraw: async () => {
          await page.evaluate((i) => quarvel.select(i, { bring: false }), control.index);
          await wait_for_detail(page, control.index);
        },
        chosen: () => page.waitForFunction((f) =>
          document.querySelector('#tree .field[aria-selected="true"]')?.dataset.field === String(f) &&
          document.querySelectorAll('#hex .b.chosen').length === 1, { polling: 'mutation' }, flags),
      },
    ];
    for (const { name, press, redraw, chosen } of pressed_cases) {
      await choose_block(page, control.index);
      await page.locator(press).hover();
      await page.$eval(press, (element) => { element.dataset.pressed = 'yes'; });
      await page.mouse.down();
      await redraw();
      assert.equal(await page.$$eval('[data-pressed]', (all) => all.length), 0,
                   `${name}: the pressed element was not drawn anew`);
      await page.mouse.up();
      await chosen();
    }

    // A click on a byte of the detail on screen, as it is being drawn again: for this block
    // (the same block shown again), then for another one (chosen just before).
    for (const [name, other] of [['the same block', control.index], ['another block', comment.index]]) {
      await choose_block(page, control.index);
      await page.evaluate((i, cell) => {
        quarvel.select(i, { bring: false });
        document.querySelector(cell).dispatchEvent(new MouseEvent('click', { bubbles: true }));
      }, other, byte);
      await wait_for_detail(page, control.index).catch(() => assert.fail(`${name}: another block shown`));
      await wait_for_byte(page, control.offset + 6, 'Transparent colour index');
    }

    // A scroll of the list or the report, then a piece of the scan before the page is told
    // of the scroll.
    await pick(page, write('many.gif', frames_gif(2000)));
    for (const [id, view] of [['blocks', 'list'], ['report', 'report_view']]) {
      const got = await page.$eval(`#${id}`, async (box, name) => {
        const told = new Promise((resolve) => box.addEventListener('scroll', resolve, { once: true }));
        const scroller = quarvel[name];
        const before = box.scrollTop;
        box.scrollTop = before + (box.scrollHeight - box.clientHeight) / 2;
        const top = box.scrollTop;
        scroller.set_count(scroller.count);
        if (box.scrollTop !== before) await told;
        return { before, top, now: box.scrollTop, first: scroller.first, row_px: scroller.row_px };
      }, view);
      assert.ok(got.top > got.before, `${id}: no scroll`);
      assert.equal(got.now, got.top, `${id}: put back from ${got.top} to ${got.now}`);
      assert.equal(got.first, Math.floor(got.top / got.row_px), `${id}: ${JSON.stringify(got)}`);
    }
  });
}

for (const size of sizes) {
  test(`${size.name}: the scan's findings are told with their block`, async () => {
    const page = await front(size);
    // An image of 4 x 1 pixels on a screen of 2 x 1.
    const file = write('outside.gif', gif(2, 1, palette, [image(0, 0, 4, 1, [1, 2, 3, 1])]));
    await pick(page, file);
    const picture = (await blocks_of(page)).find((b) => b.kind === kind.image);
    await choose_block(page, picture.index);
    const facts = await page.$$eval('#detail-facts dt', (terms) => terms.map((dt) =>
      [dt.textContent, dt.nextElementSibling.textContent]));
    const json = process.env.QUARVEL_JSON;
    const expected = json
      ? JSON.parse(spawnSync(json, [file]).stdout.toString()).findings.map((f) => ['Finding', f.text])
      : [['Finding', facts.find(([term]) => term === 'Finding')?.[1]]];
    assert.deepEqual(facts.filter(([term]) => term === 'Finding'), expected);
    assert.ok(expected.some(([, text]) => /past the logical screen/.test(text)), String(expected));
  });
}

for (const size of sizes) {
  test(`${size.name}: the LZW check of each image, its first fault marked and named`, async () => {
    const page = await front(size);
    // Two images of 2 x 1 pixels, code size 2 (3-bit codes, clear 4, end 5). The first is
    // sound; the second's codes are a clear, then 7, past the table's next free entry (6),
    // then the end: 100, 111, 101 from the lowest bit, the bytes 0x7C 0x01. Code 7 starts at
    // bit 3 of the first data byte, 12 bytes into the image.
    const bad = Buffer.from([0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x7C, 0x01, 0]);
    const file = write('lzw.gif', gif(2, 1, palette, [image(0, 0, 2, 1, [1, 2]), bad]));
    await pick(page, file);
    const images = (await blocks_of(page)).filter((b) => b.kind === kind.image);
    const facts = async () => Object.fromEntries(await page.$$eval('#detail-facts dt', (terms) =>
      terms.map((dt) => [dt.textContent, dt.nextElementSibling.textContent])));
    await choose_block(page, images[0].index);
    assert.equal((await facts())['LZW check'], '2 pixels made of the image\'s 2, then the end code: sound');
    await choose_block(page, images[1].index);
    const fault = images[1].offset + 12;
    const hex = `0x${fault.toString(16).toUpperCase()}`;
    assert.match((await facts())['LZW check'], new RegExp(`^0 pixels made of the image's 2; first fault at ${hex}, bit 3: LZW code 7 past the next free entry`));
    // Told once, with the check, not again among the findings (others of the block are).
    const findings = await page.$$eval('#detail-facts dt', (terms) => terms
      .filter((dt) => dt.textContent === 'Finding').map((dt) => dt.nextElementSibling.textContent));
    assert.ok(!findings.some((text) => /code 7/.test(text)), findings.join(' | '));
    const field = (await tree_items(page)).find((i) => i.name === 'First LZW fault');
    assert.deepEqual([field.from, field.to], [fault, fault + 1]);
    assert.match(field.value, new RegExp(`^bit 3 of ${hex}: LZW code 7`));
    assert.deepEqual(await page.$$eval('#hex .b.fault', (cells) => cells.map((c) => Number(c.dataset.at))), [fault]);
    // The byte chooses the fault before its sub-block.
    await click(page, `#hex .b[data-at="${fault}"]`);
    await wait_for_byte(page, fault, 'First LZW fault');
    const json = process.env.QUARVEL_JSON;
    if (json) {
      const record = JSON.parse(spawnSync(json, ['--verify', file]).stdout.toString());
      assert.equal(record.findings.filter((f) => f.offset === fault).length, 1);
      const of_block = (f) => f.offset >= images[1].offset && f.offset < images[1].offset + images[1].length;
      assert.deepEqual(findings, record.findings.filter((f) => of_block(f) && f.offset !== fault)
        .map((f) => f.text));
    }
  });
}

test('a page opened from a file says that it must be served, and how', async () => {
  const page = await browser.newPage();
  await page.goto(`file://${site}/index.html`, { waitUntil: 'load' });
  const note = await page.$eval('#served', (p) => ({ hidden: p.hidden, text: p.textContent }));
  assert.equal(note.hidden, false);
  assert.match(note.text, /python3 -m http\.server/);
  await page.close();
});

test('no console errors, page errors or failed requests', () => {
  assert.deepEqual(problems, []);
});
