// What the browser tests share: the built site served from loopback, headless Chromium driven
// by puppeteer-core, a file picked and its scan waited for, and GIF fixtures built byte by byte.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import puppeteer from 'puppeteer-core';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = path.resolve(process.env.QUARVEL_SITE || path.join(root, 'build/wasm/web'));
export const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
export const examples = path.join(root, 'examples');
export const timeout_ms = 120_000;

const types = {
  '.html': 'text/html; charset=utf-8', '.css': 'text/css', '.js': 'text/javascript',
  '.wasm': 'application/wasm',
};

export async function serve() {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(site, name.endsWith('/') ? `${name}index.html` : name);
    if (!file.startsWith(site + path.sep) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

export function launch(profile) {
  const args = [
    '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
  ];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: chromium, headless: true, args, userDataDir: profile });
}

// Console errors, page errors and failed requests go to `problems`.
export function watch(page, problems) {
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warn') {
      problems.push(`console ${message.type()}: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
}

// A click as a person makes it, on the element `selector` names once it is drawn, in view and
// still: found and clicked in one go, and found again if it was drawn anew before the click.
// `options` are puppeteer's (count, offset).
export function click(page, selector, options = {}) {
  return page.locator(selector).setTimeout(timeout_ms).click(options);
}

// Scrolls the element `selector` names to `fraction` of the way down, as its scroll bar would,
// and returns once the page has been told of the scroll and drawn what it shows there.
export function scroll_box(page, selector, fraction) {
  return page.$eval(selector, async (box, f) => {
    const told = new Promise((resolve) => box.addEventListener('scroll', resolve, { once: true }));
    const before = box.scrollTop;
    box.scrollTop = f * (box.scrollHeight - box.clientHeight);
    if (box.scrollTop !== before) await told;
    await quarvel.settled();
  }, fraction);
}

export const scans_ended = (page) => page.$eval('#result', (r) => Number(r.dataset.scan || 0));

export async function wait_for_scan(page, ended_before) {
  await page.waitForFunction((n) => {
    const result = document.getElementById('result');
    return Number(result.dataset.scan || 0) > n && result.dataset.state !== 'scanning';
  }, { timeout: timeout_ms, polling: 20 }, ended_before);
}

// Waits for what comes in after a scan's end and moves the rest of the page: the picture
// loaded (or told why it is not shown) and the strip of its frames drawn.
export async function wait_for_still(page) {
  await page.waitForFunction(() => document.getElementById('picture-note').textContent !==
    'Loading the picture…' && (document.getElementById('frames-box').hidden ||
    document.getElementById('frames').dataset.ready !== ''),
  { timeout: timeout_ms, polling: 'mutation' });
}

export async function pick(page, file) {
  const ended = await scans_ended(page);
  await (await page.$('#file')).uploadFile(file);
  await wait_for_scan(page, ended);
  await wait_for_still(page);
}

// Waits for block `index` to be shown in full: its fields, its bytes, its lines marked.
export async function wait_for_detail(page, index) {
  await page.waitForFunction((i) => quarvel.view.selected === i &&
    document.getElementById('detail').dataset.ready === String(i),
  { timeout: timeout_ms, polling: 20 }, index);
  await page.evaluate(() => quarvel.settled());
}

export const blocks_of = (page) => page.evaluate(() => {
  const all = [];
  for (let index = 0; index < quarvel.view.blocks.count; index += 1) all.push(quarvel.block_at(index));
  return all;
});

// ---- GIF fixtures

export function sub_blocks(data) {
  const parts = [];
  for (let at = 0; at < data.length; at += 255) {
    const piece = data.subarray(at, at + 255);
    parts.push(Buffer.from([piece.length]), piece);
  }
  parts.push(Buffer.from([0]));
  return Buffer.concat(parts);
}

// GIF's LZW: codes of a growing width packed from the lowest bit, a clear code first and
// again when the table is full, the end code last.
export function lzw(pixels, min_size) {
  const clear = 1 << min_size;
  const bytes = [];
  let bits = 0;
  let held = 0;
  let size = min_size + 1;
  let next = clear + 2;
  let table = new Map();
  const put = (code) => {
    held |= code << bits;
    bits += size;
    for (; bits >= 8; bits -= 8, held >>= 8) bytes.push(held & 0xFF);
  };
  put(clear);
  let prefix = pixels[0];
  for (const pixel of pixels.subarray(1)) {
    const key = prefix * 256 + pixel;
    if (table.has(key)) {
      prefix = table.get(key);
      continue;
    }
    put(prefix);
    if (next === 4096) {
      put(clear);
      table = new Map();
      size = min_size + 1;
      next = clear + 2;
    } else {
      if (next >= 1 << size) size += 1;
      table.set(key, next);
      next += 1;
    }
    prefix = pixel;
  }
  put(prefix);
  put(clear + 1);
  if (bits > 0) bytes.push(held & 0xFF);
  return Buffer.from(bytes);
}

export const gce = (disposal, delay, transparent = null) => Buffer.from([0x21, 0xF9, 4,
  (disposal << 2) | (transparent === null ? 0 : 1), delay & 0xFF, delay >> 8, transparent ?? 0, 0]);

export function image(left, top, width, height, pixels, { local = null, min_size = 2 } = {}) {
  const flags = local ? 0x80 | (Math.log2(local.length / 3) - 1) : 0;
  return Buffer.concat([
    Buffer.from([0x2C, left, 0, top, 0, width, 0, height, 0, flags]),
    local ? Buffer.from(local) : Buffer.alloc(0),
    Buffer.from([min_size]), sub_blocks(lzw(Uint8Array.from(pixels), min_size)),
  ]);
}

export function gif(width, height, palette, parts, { loop = null } = {}) {
  const bits = Math.log2(palette.length / 3) - 1;
  return Buffer.concat([
    Buffer.from('GIF89a'), Buffer.from([width, 0, height, 0, 0x80 | 0x70 | bits, 0, 0]),
    Buffer.from(palette),
    loop === null ? Buffer.alloc(0)
      : Buffer.concat([Buffer.from([0x21, 0xFF, 11]), Buffer.from('NETSCAPE2.0'),
        Buffer.from([3, 1, loop & 0xFF, loop >> 8, 0])]),
    ...parts, Buffer.from([0x3B]),
  ]);
}

export function check(condition, message) { assert.ok(condition, message); }
