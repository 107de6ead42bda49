// The fixture builder's LZW encoder held to Pillow's decoder (Debian's python3-pil, in
// /usr/bin/python3): what the browsers are shown must be the pictures the cases say, or a
// browser's refusal would be the encoder's fault and not the case's.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { cases, header, image, trailer } from './gif_fixtures.mjs';

const python = '/usr/bin/python3';
const has_pillow = (() => {
  try {
    execFileSync(python, ['-c', 'import PIL.Image'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();

// A run of numbers that is the same every time: a linear congruential generator.
function noise(count, colors, seed) {
  let state = seed;
  return Uint8Array.from({ length: count }, () => {
    state = (state * 1103515245 + 12345) % 2 ** 31;
    return (state >> 16) % colors;
  });
}

// Each picture's first frame as Pillow decodes it: its palette indexes, in hex, one a line.
function pillow_pixels(files) {
  const script = `
import sys
from PIL import Image
for name in sys.argv[1:]:
    with Image.open(name) as picture:
        picture.load()
        print(picture.mode, picture.size[0], picture.size[1], picture.tobytes().hex())
`;
  return execFileSync(python, ['-c', script, ...files], { encoding: 'utf8', maxBuffer: 1 << 28 })
    .trim().split('\n');
}

const skip = !has_pillow && `no Pillow in ${python} (Debian's python3-pil)`;

test('the LZW encoder makes data that Pillow decodes to its pixels', { skip }, () => {
  // Code sizes from 2 to 11, pictures small and large enough to fill the table of 4,096 codes
  // many times over (noise) and to make long strings (few colours in runs).
  const pictures = [
    [2, 1, 1, Uint8Array.of(3)],
    [2, 8, 8, Uint8Array.from({ length: 64 }, (_, i) => i % 4)],
    [2, 300, 200, Uint8Array.from({ length: 60000 }, (_, i) => Math.floor(i / 97) % 4)],
    [3, 64, 64, noise(4096, 8, 1)],
    [8, 256, 128, noise(256 * 128, 256, 2)],
    [8, 200, 200, noise(40000, 3, 3)],
    [9, 64, 64, noise(4096, 256, 4)],
    [10, 40, 40, noise(1600, 16, 5)],
    [11, 100, 50, noise(5000, 256, 6)],
  ];
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvel-lzw-'));
  try {
    const files = pictures.map(([min_size, width, height, pixels], i) => {
      const file = path.join(folder, `${i}.gif`);
      fs.writeFileSync(file, Buffer.concat([header({ width, height, colors: 256 }),
        image({ width, height, min_size, pixels }), trailer]));
      return file;
    });
    const decoded = pillow_pixels(files);
    pictures.forEach(([min_size, width, height, pixels], i) => {
      assert.equal(decoded[i], `P ${width} ${height} ${Buffer.from(pixels).toString('hex')}`,
        `code size ${min_size}, ${width}x${height}`);
    });
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test('the cases are named once each', () => {
  const names = cases.map((c) => c.name);
  assert.deepEqual(names.filter((name, i) => names.indexOf(name) !== i), []);
  for (const c of cases) assert.ok(Buffer.isBuffer(c.bytes) && c.bytes.length > 6, c.name);
});
