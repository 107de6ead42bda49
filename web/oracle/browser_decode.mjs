// What each browser shows of a GIF: Debian's Chromium and Firefox ESR, driven by puppeteer-core,
// decode files with WebCodecs' ImageDecoder in one page each, files in a loop, and tell for each
// whether it opens, its frames, each frame's duration, its repetition count and frame 0's size.
//
// ImageDecoder needs a secure context; a page served from 127.0.0.1 is one, about:blank is not.
// The server listens on loopback alone, on a port the system picks.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import puppeteer from 'puppeteer-core';

export const browsers = {
  chromium: process.env.CHROMIUM || '/usr/bin/chromium',
  firefox: process.env.FIREFOX || '/usr/bin/firefox-esr',
};

// A decode that neither resolves nor rejects would hang the run: each file gets this long in
// the page, far more than any file of the corpus needs, and a file that takes it fails loudly.
export const file_timeout_ms = 20_000;

const page_html = `<!doctype html><meta charset="utf-8"><title>decode</title>
<script>
// Decodes frames in order and stops at the first that fails, so that the work is bounded by
// the file's frames and not by a clock. A frame whose data ends early is taken as far as it
// goes (completeFramesOnly false), as a browser draws it.
// With digests, each frame's pixels as drawn are hashed too (FNV-1a over RGBA), so that two
// files can be held to show the same pictures; it costs a canvas a frame, so it is asked for.
function digest(image) {
  const canvas = new OffscreenCanvas(image.displayWidth, image.displayHeight);
  const context = canvas.getContext('2d');
  context.drawImage(image, 0, 0);
  const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
  let hash = 0x811C9DC5;
  for (let i = 0; i < data.length; i += 1) hash = Math.imul(hash ^ data[i], 0x01000193);
  return (hash >>> 0).toString(16);
}

async function decode_gif(url, timeout_ms, digests) {
  const shown = { opens: false, frame_count: 0, repetition_count: null, durations_us: [],
    failed_frame: null, width: null, height: null, error: null };
  if (digests) shown.digests = [];
  const bytes = await (await fetch(url)).arrayBuffer();
  let decoder;
  try {
    decoder = new ImageDecoder({ data: bytes, type: 'image/gif' });
  } catch (e) {
    shown.error = 'constructor: ' + e.name;
    return shown;
  }
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error('timeout')), timeout_ms);
  });
  try {
    await Promise.race([decoder.tracks.ready, late]);
    await Promise.race([decoder.completed, late]);
    const track = decoder.tracks.selectedTrack;
    shown.frame_count = track ? track.frameCount : 0;
    // Infinity does not survive the way back to Node.js as a number.
    const count = track ? track.repetitionCount : null;
    shown.repetition_count = count === Infinity ? 'Infinity' : count;
    for (let index = 0; index < shown.frame_count; index += 1) {
      let result;
      try {
        const decoded = decoder.decode({ frameIndex: index, completeFramesOnly: false });
        result = await Promise.race([decoded, late]);
      } catch (e) {
        if (e.message === 'timeout') throw e;
        shown.failed_frame = index;
        shown.frame_error = e.name;
        break;
      }
      const image = result.image;
      shown.durations_us.push(image.duration);
      if (digests) shown.digests.push(digest(image));
      if (index === 0) {
        shown.width = image.displayWidth;
        shown.height = image.displayHeight;
        shown.opens = true;
      }
      image.close();
    }
  } catch (e) {
    if (e.message === 'timeout') shown.timeout = true;
    shown.error = shown.error || e.name + ': ' + e.message;
  } finally {
    clearTimeout(timer);
    decoder.close();
  }
  return shown;
}
</script>`;

// Serves the page and the files: `files` maps a name to its bytes (a Buffer) or to a path.
async function serve(files) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname.slice(1));
    if (name === '') {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(page_html);
      return;
    }
    const file = files.get(name);
    if (file === undefined) {
      response.writeHead(404).end();
      return;
    }
    const body = Buffer.isBuffer(file) ? file : fs.readFileSync(file);
    response.writeHead(200, { 'Content-Type': 'image/gif', 'Cache-Control': 'no-store' }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, origin: `http://127.0.0.1:${server.address().port}/` };
}

// A browser that starts slowly on a loaded machine is waited for, far past puppeteer's 30 s.
const launch_timeout_ms = 180_000;

function launch(which, profile) {
  if (which === 'firefox') {
    return puppeteer.launch({ browser: 'firefox', executablePath: browsers.firefox,
      headless: true, userDataDir: profile, timeout: launch_timeout_ms });
  }
  const args = [
    '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
  ];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: browsers.chromium, headless: true, args,
    userDataDir: profile, timeout: launch_timeout_ms });
}

// Decodes every file in one browser; returns a Map of name to what it shows.
async function decode_in(which, names, origin, digests) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `quarvel-${which}-`));
  let browser;
  try {
    browser = await launch(which, profile);
    const page = await browser.newPage();
    await page.goto(origin);
    const secure = await page.evaluate(() => window.isSecureContext && 'ImageDecoder' in window);
    if (!secure) throw new Error(`${which}: no ImageDecoder in a page from ${origin}`);
    const shown = new Map();
    for (const name of names) {
      const result = await page.evaluate((url, ms, hash) => decode_gif(url, ms, hash),
        origin + encodeURIComponent(name), file_timeout_ms, digests);
      if (result.timeout) throw new Error(`${which}: ${name} took more than ${file_timeout_ms} ms`);
      shown.set(name, result);
    }
    return shown;
  } finally {
    await browser?.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// `files` maps a name to its bytes or path. Both browsers decode at once, each in its own page.
// Returns { chromium: Map, firefox: Map }; with `digests`, each file's shown has its frames'.
export async function decode_all(files, { digests = false } = {}) {
  const { server, origin } = await serve(files);
  try {
    const names = [...files.keys()];
    const [chromium, firefox] = await Promise.all([
      decode_in('chromium', names, origin, digests),
      decode_in('firefox', names, origin, digests)]);
    return { chromium, firefox };
  } finally {
    await new Promise((resolve) => server.close(resolve));
  }
}

// The corpus beside the project, as name to path; empty where it is absent.
export function corpus_files(root) {
  const folder = path.resolve(root, '../shared/corpus');
  const files = new Map();
  if (!fs.existsSync(folder)) return files;
  for (const name of fs.readdirSync(folder).sort()) {
    if (name.toLowerCase().endsWith('.gif')) files.set(`corpus/${name}`, path.join(folder, name));
  }
  return files;
}
