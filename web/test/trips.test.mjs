// What a person tripped over on the viewer, at a desktop's size and a phone's, each held
// against a file built here byte by byte: where the field tree scrolls to, how a broken image
// is told before it is chosen.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { blocks_of, click, image, launch, pick, serve, site, sub_blocks, timeout_ms,
  wait_for_detail, watch } from './harness.mjs';

const sizes = [
  { name: 'desktop', width: 1280, height: 900 },
  { name: 'phone', width: 390, height: 844, isMobile: true, hasTouch: true },
];
const kind = { image: 4 };

let browser;
let scratch;
let served;
const problems = [];
const pages = new Map();

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'quarvel_web.wasm')), `no site built in ${site}`);
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvel-trips-'));
  served = await serve();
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

// Saved where the test runs leave their screenshots, to be looked at.
async function screenshot(page, name) {
  const where = process.env.QUARVEL_TRIPS_SHOTS;
  if (where) await page.screenshot({ path: path.join(where, `${name}.png`) });
}

// A file of a 4 x 4 screen and two colours, the given blocks, and its terminator.
function gif(parts) {
  return Buffer.concat([
    Buffer.from('GIF89a'), Buffer.from([4, 0, 4, 0, 0x80, 0, 0]), Buffer.from([0, 0, 0, 255, 255, 255]),
    ...parts, Buffer.from([0x3B]),
  ]);
}

// An image whose data is `pieces` full sub-blocks of 0xFF: with a code size of 2 its first
// code, 7, is one the table does not hold yet, so the data is broken from its first byte.
function broken_image(pieces) {
  return Buffer.concat([Buffer.from([0x2C, 0, 0, 0, 0, 4, 0, 4, 0, 0, 2]),
    sub_blocks(Buffer.alloc(255 * pieces, 0xFF))]);
}

// An image of 4 x 4 pixels, whole.
const whole_image = () => image(0, 0, 4, 4, new Array(16).fill(1), { min_size: 2 });

// The offset of the first byte of sub-block `n` (from 1) of an image of full sub-blocks.
const sub_block_at = (image_offset, n) => image_offset + 11 + (n - 1) * 256;

async function go_to(page, at, index) {
  await click(page, '#jump-offset', { count: 3 });
  await page.keyboard.type(`0x${at.toString(16)}`);
  await page.keyboard.press('Enter');
  await wait_for_detail(page, index);
}

// The tree's scroll, and where its chosen item lies against the tree's box.
const tree_view = (page) => page.$eval('#tree', (tree) => {
  const box = tree.getBoundingClientRect();
  const item = tree.querySelector('.field[aria-selected="true"]');
  const seen = item ? item.getBoundingClientRect() : null;
  return {
    top: tree.scrollTop, scrolls: tree.scrollHeight > tree.clientHeight,
    chosen: item?.querySelector('.field-name').textContent ?? null,
    in_view: seen ? seen.top >= box.top - 1 && seen.bottom <= box.bottom + 1 : null,
  };
});

for (const size of sizes) {
  test(`${size.name}: a field chosen is in view in the tree, and a new block's tree starts at its top`, async () => {
    const page = await front(size);
    await pick(page, write('many.gif', gif([broken_image(70), broken_image(70)])));
    const images = (await blocks_of(page)).filter((b) => b.kind === kind.image);
    assert.equal(images.length, 2);
    // Far down the first image's tree, and again further, then back up.
    for (const n of [54, 66, 20, 3]) {
      await go_to(page, sub_block_at(images[0].offset, n) + 10, images[0].index);
      const view = await tree_view(page);
      assert.equal(view.chosen, `Sub-block ${n}`);
      assert.ok(view.scrolls && view.in_view, `sub-block ${n}: ${JSON.stringify(view)}`);
    }
    await go_to(page, sub_block_at(images[0].offset, 60), images[0].index);
    await screenshot(page, `tree-${size.name}`);
    // The other image chosen from its row: its tree from the top.
    await click(page, `#block-row-${images[1].index}`);
    await wait_for_detail(page, images[1].index);
    assert.deepEqual(await tree_view(page), { top: 0, scrolls: true, chosen: null, in_view: null });
    // A field of the other image near the top, after the tree was scrolled far down: the
    // field is in view and so is the tree's top.
    await go_to(page, sub_block_at(images[0].offset, 60), images[0].index);
    await go_to(page, images[1].offset + 5, images[1].index);
    assert.deepEqual(await tree_view(page), { top: 0, scrolls: true, chosen: 'Width', in_view: true });
  });

  test(`${size.name}: an image whose data is broken is told in the facts and marked on its row before it is chosen`, async () => {
    const page = await front(size);
    await pick(page, write('broken.gif', gif([whole_image(), broken_image(55), whole_image()])));
    const images = (await blocks_of(page)).filter((b) => b.kind === kind.image);
    // Two: the fault, and what the browsers do with the frames after it.
    const facts = await page.$eval('#facts', (dl) => dl.innerText);
    assert.match(facts, /Findings\s+2 findings, their blocks marked ⚠ in the list/);
    const marks = await page.$$eval('#blocks .block-row', (rows) => rows.map((row) => ({
      index: Number(row.dataset.index), mark: row.querySelector('.finding-mark')?.textContent ?? '',
      title: row.querySelector('.finding-mark')?.title ?? '',
    })).filter((row) => row.mark !== ''));
    assert.equal(marks.length, 1, JSON.stringify(marks));
    assert.equal(marks[0].index, images[1].index);
    assert.equal(marks[0].mark, '⚠');
    assert.match(marks[0].title, /^2 findings: /);
    await screenshot(page, `findings-${size.name}`);
    // A file with none says so, and marks no row.
    await pick(page, write('whole.gif', gif([whole_image(), whole_image()])));
    assert.match(await page.$eval('#facts', (dl) => dl.innerText), /Findings\s+none/);
    assert.equal(await page.$$eval('#blocks .finding-mark', (all) => all.length), 0);
  });
}

// A text's bytes: a comment, and a plain text after its grid's 12 bytes, each of 300
// characters in two sub-blocks (255 and 45). Where the text's sub-blocks start in the block.
const texts = [
  { name: 'comment', field: 'Comment text', head: Buffer.from([0x21, 0xFE]) },
  { name: 'plain text', field: 'Text',
    head: Buffer.from([0x21, 0x01, 12, 0, 0, 0, 0, 4, 0, 4, 0, 4, 4, 1, 0]) },
];
const text_300 = Buffer.from('The quick brown fox jumps over the lazy dog. '.repeat(7).slice(0, 300));

for (const size of sizes) {
  test(`${size.name}: a text's field marks the data bytes of its sub-blocks, and a byte of them chooses it`, async () => {
    const page = await front(size);
    for (const { name, field, head } of texts) {
      await pick(page, write('text.gif', gif([whole_image(), head, sub_blocks(text_300)])));
      const block = (await blocks_of(page)).find((b) => b.kind === 5);
      await page.evaluate((i) => quarvel.select(i), block.index);
      await wait_for_detail(page, block.index);
      const first = block.offset + head.length;  // the first sub-block's length byte
      const data = [...Array(255).keys()].map((k) => first + 1 + k)
        .concat([...Array(45).keys()].map((k) => first + 257 + k));
      const item = await page.$$eval('#tree .field', (items, wanted) =>
        items.findIndex((i) => i.querySelector('.field-name').textContent === wanted), field);
      assert.ok(item >= 0, `${name}: no field ${field}`);
      await click(page, `#tree .field:nth-child(${item + 1})`);
      await page.waitForFunction((n) => document.querySelectorAll('#hex .b.chosen').length === n,
        { polling: 'mutation' }, data.length);
      assert.deepEqual(await page.$$eval('#hex .b.chosen', (cells) => cells.map((c) => Number(c.dataset.at))),
        data, name);
      if (name === 'comment') await screenshot(page, `comment-${size.name}`);
      // A byte of the text, in either sub-block, chooses the text; a length byte its sub-block.
      for (const [at, wanted] of [[first + 1 + 100, field], [first + 256, 'Sub-block 2'],
        [first + 257 + 44, field], [first, 'Sub-block 1']]) {
        await click(page, `#hex .b[data-at="${at}"]`);
        await page.waitForFunction((a) => document.querySelector('#hex .b.target')?.dataset.at === String(a),
          { polling: 'mutation' }, at);
        assert.equal(await page.$eval('#tree .field[aria-selected="true"] .field-name', (n) => n.textContent),
          wanted, `${name}: byte ${at - block.offset} of the block`);
      }
    }
  });
}

for (const size of sizes) {
  test(`${size.name}: a long file name keeps the page within the screen's width`, async () => {
    const page = await front(size);
    // No hyphen or space where a line could break.
    const name = `${'Screenshot_from_the_phone_camera_roll_'.repeat(3)}20270104_120000.gif`;
    await pick(page, write(name, gif([whole_image()])));
    await page.waitForFunction((n) => document.getElementById('save').textContent === `Save as ${n}.hex.txt`,
      { polling: 'mutation' }, name.replace(/\.gif$/, ''));
    await page.evaluate(() => document.getElementById('save').scrollIntoView());
    const widths = await page.evaluate(() => {
      // What reaches past the screen, but for what a pane scrolls sideways within itself.
      const clipped = (e) => {
        for (let up = e.parentElement; up && up !== document.body; up = up.parentElement) {
          if (getComputedStyle(up).overflowX !== 'visible') return true;
        }
        return false;
      };
      const wide = [...document.querySelectorAll('body *')].filter((e) => e.getClientRects().length > 0 &&
        e.getBoundingClientRect().right > window.innerWidth + 0.5 && !clipped(e))
        .map((e) => e.id || e.className || e.tagName);
      return { page: document.documentElement.scrollWidth, screen: window.innerWidth, wide };
    });
    if (size.name === 'phone') await screenshot(page, 'long-name-phone');
    assert.deepEqual(widths, { page: size.width, screen: size.width, wide: [] });
  });
}

// What each row in view shows: its offset's and its name's places across, and whether the
// whole name can be read in the row or from its title.
const rows_shown = (page) => page.$$eval('#blocks .block-row', (rows) => rows.map((row) => {
  const offset = row.querySelector('.offset');
  const name = row.querySelector('.name');
  return {
    offset: offset.textContent, offset_right: offset.getBoundingClientRect().right,
    offset_cut: offset.scrollWidth > offset.clientWidth + 0.5,
    name_left: name.getBoundingClientRect().left, name: name.textContent,
    readable: name.scrollWidth <= name.clientWidth + 0.5 || row.title.includes(name.textContent),
  };
}));

for (const size of sizes) {
  test(`${size.name}: a row's name can be read whole, and a long offset stays clear of it`, async () => {
    const page = await front(size);
    // A comment of 16 MiB puts the blocks after it at offsets of seven hexadecimal digits.
    const big = Buffer.concat([Buffer.from([0x21, 0xFE]), sub_blocks(Buffer.alloc(16 << 20, 0x41))]);
    const control = Buffer.from([0x21, 0xF9, 4, 0, 10, 0, 0, 0]);
    await pick(page, write('far.gif', gif([control, whole_image(), big, control, whole_image()])));
    const blocks = await blocks_of(page);
    const last = blocks.filter((b) => b.kind === kind.image).at(-1);
    assert.ok(last.offset >= 0x1000000, `the last image is at ${last.offset}`);
    const check = async (where) => {
      const rows = await rows_shown(page);
      assert.ok(rows.length > 0, where);
      for (const row of rows) {
        assert.ok(!row.offset_cut && row.offset_right <= row.name_left, `${where}: ${JSON.stringify(row)}`);
        assert.ok(row.readable, `${where}: the name of ${row.offset} cannot be read whole`);
      }
      return rows;
    };
    const top = await check('the top');
    assert.ok(top.some((row) => row.name.startsWith('Header')), JSON.stringify(top));
    await page.evaluate((i) => quarvel.select(i), last.index);
    await wait_for_detail(page, last.index);
    const bottom = await check('the end');
    assert.ok(bottom.some((row) => row.offset === `0x${last.offset.toString(16).toUpperCase()}`),
      JSON.stringify(bottom));
    await page.$eval('#blocks', (list) => list.scrollIntoView());
    await screenshot(page, `rows-${size.name}`);
  });
}

// The widths of the viewer's three panes.
const pane_widths = (page) => page.evaluate(() => Object.fromEntries(['blocks-box', 'detail', 'hex-box']
  .map((id) => [id, Math.round(document.getElementById(id).getBoundingClientRect().width)])));

for (const size of sizes) {
  test(`${size.name}: a cut file opens on its stop, and the panes keep their widths while a scan runs, at its end and whichever row is chosen`, async () => {
    const page = await front(size);
    // Cut inside its second image's data: the list ends with the stop.
    const whole = gif([whole_image(), broken_image(3)]);
    const file = write('cut.gif', whole.subarray(0, whole.length - 300));
    // The list's width as its first rows are drawn, before the scan's end is told.
    await page.evaluate(() => {
      window.first_rows = null;
      const list = document.getElementById('blocks');
      const seen = new MutationObserver(() => {
        if (window.first_rows || !list.querySelector('.block-row')) return;
        window.first_rows = { state: document.getElementById('result').dataset.state,
          width: Math.round(document.getElementById('blocks-box').getBoundingClientRect().width) };
        seen.disconnect();
      });
      seen.observe(list, { childList: true, subtree: true });
    });
    await pick(page, file);
    const first = await page.evaluate(() => window.first_rows);
    const blocks = await blocks_of(page);
    const stop = blocks.at(-1);
    assert.equal(stop.kind, 9);
    // It opens on its stop, which its detail tells.
    await wait_for_detail(page, stop.index);
    assert.match(await page.$eval('#detail-title', (h) => h.textContent), /^Stop: /);
    const widths = {};
    for (const block of [blocks[0], stop, blocks.find((b) => b.kind === kind.image)]) {
      await page.evaluate((i) => quarvel.select(i), block.index);
      await wait_for_detail(page, block.index);
      widths[block.index] = await pane_widths(page);
      if (block === stop) await screenshot(page, `stop-${size.name}`);
    }
    const all = Object.values(widths);
    for (const each of all) assert.deepEqual(each, all[0], JSON.stringify(widths));
    assert.deepEqual(first, { state: 'scanning', width: all[0]['blocks-box'] });
  });
}

// The chosen block's facts as term: value.
const detail_facts = (page) => page.$eval('#detail-facts', (dl) => Object.fromEntries(
  [...dl.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent])));

// An XMP packet as applications write it: its identifier's sub-block, then the packet as
// data with the 257-byte "magic trailer" that lets a reader skip it as sub-blocks.
function xmp_block(packet) {
  const trailer = Buffer.from([1, ...[...Array(256).keys()].map((k) => 255 - k), 0]);
  return Buffer.concat([Buffer.from([0x21, 0xFF, 11]), Buffer.from('XMP DataXMP'), packet, trailer]);
}
const packet = Buffer.from('<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">' +
  '<rdf:RDF/></x:xmpmeta><?xpacket end="r"?>');

for (const size of sizes) {
  test(`${size.name}: the facts and the tree give the same figures, grouped in thousands`, async () => {
    const page = await front(size);
    const lead = gif([whole_image()]).length - 1;  // the header, screen, table and an image
    const cases = [
      // Cut in the second sub-block of its data, after 212 of its 255 bytes: the data its
      // two sub-blocks declare, and no estimate.
      { name: 'cut image', bytes: gif([whole_image(), broken_image(3)]).subarray(0, lead + 11 + 256 + 213),
        kind: kind.image, facts: { 'Data bytes': '510 as its sub-blocks\' lengths declare them, the file ending within the data' } },
      // A comment of 45 characters in a sub-block of 100, cut after them.
      { name: 'cut comment', bytes: Buffer.concat([gif([whole_image()]).subarray(0, lead),
        Buffer.from([0x21, 0xFE, 100]), Buffer.from('a comment whose sub-block the file cuts short')]),
      kind: 5, facts: { 'Data bytes': '45 before the file ends, within the block' },
      note: '45 characters, where the file ends within the block.' },
      // The identifier's 11 bytes beside the data of the sub-blocks the tree lists after it.
      { name: 'XMP', bytes: gif([xmp_block(packet), whole_image()]), kind: 5, tree: true },
    ];
    for (const each of cases) {
      await pick(page, write(`${each.name}.gif`, each.bytes));
      const block = (await blocks_of(page)).find((b) => b.kind === each.kind && b.offset >= lead - (each.name === 'XMP' ? lead - 19 : 0));
      await page.evaluate((i) => quarvel.select(i), block.index);
      await wait_for_detail(page, block.index);
      const facts = await detail_facts(page);
      for (const [term, value] of Object.entries(each.facts ?? {})) assert.equal(facts[term], value, each.name);
      if (each.tree) {
        const head = await page.$$eval('#tree .field', (items) => items.map((i) => i.textContent)
          .find((t) => t.startsWith('Application data sub-blocks')));
        const data = Number(head.match(/, ([\d,]+) data bytes/)[1].replace(/,/g, ''));
        assert.equal(facts['Data bytes'], `${(11 + data).toLocaleString('en')}, the identifier's sub-block's among them`, head);
      }
      if (each.note) assert.equal(await page.$eval('#detail-text-note', (p) => p.textContent), each.note, each.name);
      if (each.name === 'cut comment') await screenshot(page, `cut-comment-${size.name}`);
    }
    // 10,000 frames of 2 s: 20,000 s a loop, and the chart's bars each a group of images.
    const frames = [];
    for (let k = 0; k < 10000; k += 1) frames.push(Buffer.from([0x21, 0xF9, 4, 0, 200, 0, 0, 0]), whole_image());
    await pick(page, write('long.gif', gif(frames)));
    const playback = await page.$eval('#playback', (dd) => dd.textContent);
    assert.match(playback, /as 10,000 frames, 20,000\.00 s a loop/);
    const chart = await page.$eval('#chart-note', (p) => p.textContent);
    assert.match(chart, /^For each group of \d{1,3}(,\d{3})* images/);
    assert.doesNotMatch(chart, /\d{4}/, chart);
  });
}

for (const size of sizes) {
  test(`${size.name}: the hex pane's keys move from the chosen field, each press counted`, async () => {
    const page = await front(size);
    await pick(page, write('keys.gif', gif([broken_image(8)])));
    const picture = (await blocks_of(page)).find((b) => b.kind === kind.image);
    await page.evaluate((i) => quarvel.select(i), picture.index);
    await wait_for_detail(page, picture.index);
    const item = await page.$$eval('#tree .field', (items) =>
      items.findIndex((i) => i.querySelector('.field-name').textContent === 'Height'));
    await click(page, `#tree .field:nth-child(${item + 1})`);
    const height = picture.offset + 7;
    await page.waitForFunction((a) => document.querySelector(`#hex .b[data-at="${a}"]`)?.classList.contains('chosen'),
      { polling: 'mutation' }, height);
    const per_row = await page.$eval('#hex', (hex) => Number(hex.dataset.perRow));
    // From the field's first byte, one to the right; then 30 rows down as fast as the keys go.
    await page.focus('#hex');
    await page.keyboard.press('ArrowRight');
    const wait_for_target = (at) => page.waitForFunction((a) => {
      const target = document.querySelector('#hex .b.target');
      return target?.dataset.at === String(a) && target.classList.contains('cursor');
    }, { polling: 'mutation' }, at);
    await wait_for_target(height + 1);
    for (let k = 0; k < 30; k += 1) await page.keyboard.press('ArrowDown');
    await wait_for_target(height + 1 + 30 * per_row);
    await screenshot(page, `keys-${size.name}`);
    for (let k = 0; k < 5; k += 1) await page.keyboard.press('ArrowLeft');
    await wait_for_target(height + 1 + 30 * per_row - 5);
    // The address names the byte chosen; then the field chosen after it, by its first byte.
    const address = (at) => `#offset=0x${at.toString(16).toUpperCase()}`;
    assert.equal(await page.evaluate(() => location.hash), address(height + 1 + 30 * per_row - 5));
    const width = await page.$$eval('#tree .field', (items) =>
      items.findIndex((i) => i.querySelector('.field-name').textContent === 'Width'));
    await click(page, `#tree .field:nth-child(${width + 1})`);
    await page.waitForFunction((a) => location.hash === a, { polling: 100 }, address(picture.offset + 5));
  });
}

for (const size of sizes) {
  test(`${size.name}: a file that is no GIF leaves no fact row empty`, async () => {
    const page = await front(size);
    for (const [name, bytes, version, screen] of [
      ['not a gif', Buffer.from('<html>not a picture</html>\n'), 'none: the file has no GIF header',
        'none: the file holds no logical screen'],
      ['a gif', gif([whole_image()]), 'GIF89a', '4 × 4 pixels'],
    ]) {
      await pick(page, write(`${name}.gif`, bytes));
      const facts = await page.$eval('#facts', (dl) => Object.fromEntries([...dl.querySelectorAll('dt')]
        .filter((dt) => dt.checkVisibility()).map((dt) => [dt.textContent, dt.nextElementSibling.textContent])));
      assert.equal(facts.Version, version, name);
      assert.equal(facts.Screen, screen, name);
      for (const [term, value] of Object.entries(facts)) assert.notEqual(value.trim(), '', `${name}: ${term}`);
    }
  });
}

test('no console errors, page errors or failed requests', () => {
  assert.deepEqual(problems, []);
});
