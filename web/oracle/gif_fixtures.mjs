// GIF files built byte by byte, one a case of what browsers do with a file that strays from the
// plain layout: each block is written here from its fields, and each image's LZW data by the
// small encoder below, so that a case differs from a plain file in the one place it names.
//
// A GIF is a header ("GIF87a" or "GIF89a"), a logical screen (width, height, flags,
// background, aspect), an optional global colour table, then blocks: '!' code sub-blocks
// (extensions), ',' descriptor [local table] code-size sub-blocks (images), ';' (the trailer).
// Sub-blocks are a length byte and that many bytes, ended by a length of 0.

const bytes = (...parts) => Buffer.concat(parts.map((part) =>
  (Buffer.isBuffer(part) ? part : typeof part === 'string' ? Buffer.from(part, 'latin1')
    : Buffer.from(part))));

const word = (value) => [value & 0xFF, (value >> 8) & 0xFF];

// Data cut into sub-blocks of at most 255 bytes, with the terminator.
export function sub_blocks(data) {
  const parts = [];
  for (let at = 0; at < data.length; at += 255) {
    const piece = data.subarray(at, at + 255);
    parts.push(Buffer.from([piece.length]), piece);
  }
  parts.push(Buffer.from([0]));
  return Buffer.concat(parts);
}

// GIF's LZW: a clear code first, codes from the lowest bit up, one bit wider each time the
// next entry needs it, up to 12 bits; a clear code again when the table is full. `end` false
// leaves the end code out; `codes` collects each code written, for the cases that cut the
// data at a chosen code.
export function lzw(pixels, min_size, { end = true } = {}) {
  const clear = 1 << min_size;
  const out = [];
  let held = 0;
  let bits = 0;
  let width = min_size + 1;
  let next = clear + 2;
  let table = new Map();
  const put = (code) => {
    held += code * 2 ** bits;
    bits += width;
    while (bits >= 8) {
      out.push(held % 256);
      held = Math.floor(held / 256);
      bits -= 8;
    }
  };
  put(clear);
  if (pixels.length === 0) {
    if (end) put(clear + 1);
    if (bits > 0) out.push(held);
    return Buffer.from(out);
  }
  let prefix = pixels[0];
  for (let i = 1; i < pixels.length; i += 1) {
    const key = prefix * 4096 + pixels[i];
    const known = table.get(key);
    if (known !== undefined) {
      prefix = known;
      continue;
    }
    put(prefix);
    // The decoder adds its entries one code behind: a code is written as wide as the decoder
    // will read it, so the width grows when the entry about to be added needs the next bit.
    if (next === 4096) {
      put(clear);
      table = new Map();
      width = min_size + 1;
      next = clear + 2;
    } else {
      if (next >= 1 << width) width += 1;
      table.set(key, next);
      next += 1;
    }
    prefix = pixels[i];
  }
  put(prefix);
  if (end) put(clear + 1);
  if (bits > 0) out.push(held);
  return Buffer.from(out);
}

// A palette of `count` colours (a power of 2 from 2 to 256), grey steps.
export const palette = (count) => {
  const entries = [];
  for (let i = 0; i < count; i += 1) {
    const level = Math.round((255 * i) / Math.max(1, count - 1));
    entries.push(level, (level * 3) & 0xFF, 255 - level);
  }
  return entries;
};

const table_bits = (colors) => Math.log2(colors) - 1;

// The header and logical screen, with a global table of `colors` colours (0: none).
export function header({ version = '89a', width = 8, height = 8, colors = 4,
  background = 0 } = {}) {
  const flags = colors ? 0x80 | 0x70 | table_bits(colors) : 0x70;
  return bytes('GIF', version, word(width), word(height), [flags, background, 0],
    colors ? palette(colors) : []);
}

// A Graphic Control: `size` other than 4 writes a first sub-block of that many bytes, the
// fields first and zeros after them.
export function control({ delay = 0, disposal = 0, transparent = null, size = 4,
  terminated = true } = {}) {
  const fields = [(disposal << 2) | (transparent === null ? 0 : 1), ...word(delay),
    transparent ?? 0];
  const body = Array.from({ length: size }, (_, i) => fields[i] ?? 0);
  return bytes([0x21, 0xF9, size], body, terminated ? [0] : []);
}

export const comment = (text) => bytes([0x21, 0xFE], sub_blocks(Buffer.from(text, 'latin1')));

// A plain text extension: a 12-byte block of its grid and cell, then its text.
export const plain_text = (text) => bytes([0x21, 0x01, 12, ...word(0), ...word(0), ...word(8),
  ...word(8), 8, 8, 1, 0], sub_blocks(Buffer.from(text, 'latin1')));

// An application block: its 11-byte identifier, then `blocks`, each a sub-block's bytes.
export const application = (identifier, blocks) => bytes([0x21, 0xFF, 11], identifier,
  ...blocks.map((block) => bytes([block.length], block)), [0]);

// The loop block browsers read: its first sub-block is 1 and the 16-bit count.
export const loop = (count, identifier = 'NETSCAPE2.0') =>
  application(identifier, [[1, ...word(count)]]);

// The pixels of a `width` x `height` image: a pattern over `colors` indexes, so that every
// image's data is more than one run.
export const pattern = (width, height, colors = 4, shift = 0) =>
  Uint8Array.from({ length: width * height }, (_, i) => (i + shift + Math.floor(i / 3)) % colors);

// An image: its descriptor, an optional local table of `local` colours, its code size and its
// data. `data` replaces the LZW data (its bytes before they are cut into sub-blocks), `chain`
// the whole chain of sub-blocks.
export function image({ left = 0, top = 0, width = 8, height = 8, local = 0, min_size = 2,
  pixels = null, data = null, chain = null, end = true, interlaced = false } = {}) {
  const flags = (local ? 0x80 | table_bits(local) : 0) | (interlaced ? 0x40 : 0);
  const lzw_data = data ?? lzw(pixels ?? pattern(width, height, Math.min(4, 1 << min_size)),
    min_size, { end });
  return bytes([0x2C], word(left), word(top), word(width), word(height), [flags],
    local ? palette(local) : [], [min_size], chain ?? sub_blocks(lzw_data));
}

export const trailer = Buffer.from([0x3B]);

// `count` frames of 8 x 8, each with a control of `delays[i]` hundredths (null: none).
const frames = (delays, options = {}) => delays.flatMap((delay, i) => [
  ...(delay === null ? [] : [control({ delay, ...options })]),
  image({ pixels: pattern(8, 8, 4, i) }),
]);

// Cuts `buffer` to its first `length` bytes.
const cut = (buffer, length) => buffer.subarray(0, length);

// LZW data whose codes stop after about half the image: an end code early.
const half_data = (width, height) =>
  lzw(pattern(width, height).subarray(0, (width * height) >> 1), 2);

// LZW data whose codes stop after about half the image without an end code: the data ends.
const half_data_unended = (width, height) =>
  lzw(pattern(width, height).subarray(0, (width * height) >> 1), 2, { end: false });

// LZW data with a code past the next free entry a few codes in: the first bytes of a valid
// stream, then all of its bits set, which is code 7 at 3 bits and 15 at 4.
const broken_data = (width, height) => {
  const good = lzw(pattern(width, height), 2);
  return bytes(good.subarray(0, 4), [0xFF, 0xFF, 0xFF], good.subarray(4));
};

const still = (version = '89a') => bytes(header({ version }), image(), trailer);
const animation = (parts, screen = {}) => bytes(header(screen), ...parts, trailer);

// Every case: its name (also its file name, with .gif), what it shows, and its bytes.
export const cases = [
  // The plain files the others differ from.
  ['plain_still_89a', 'one 8x8 image, GIF89a', still('89a')],
  ['plain_still_87a', 'one 8x8 image, GIF87a', still('87a')],
  ['plain_animation', 'three frames of 20 cs, loop for ever',
    animation([loop(0), ...frames([20, 20, 20])])],

  // Only GIF87a and GIF89a open.
  ['version_gif_9a', 'version "GIF-9a"', bytes('GIF-9a', still().subarray(6))],
  ['version_gif8_7f', 'version "GIF8\\x7f" and an "a"', bytes('GIF8\x7Fa', still().subarray(6))],
  ['version_89b', 'version "GIF89b"', still('89b')],

  // Cut in the header, before any image.
  ['cut_screen', 'file ends inside the logical screen', cut(still(), 9)],
  ['cut_global_table', 'file ends inside the global colour table', cut(still(), 13 + 7)],
  ['cut_extension_before_image', 'file ends inside a comment before the first image',
    cut(bytes(header(), comment('a comment'), image(), trailer), 25 + 6)],
  ['cut_image_descriptor', 'file ends inside the first image descriptor',
    cut(still(), 25 + 6)],

  // The trailer ends what browsers read.
  ['image_after_trailer', 'two frames, the second after the trailer',
    bytes(header(), loop(0), ...frames([20]), trailer, ...frames([20]), trailer)],
  ['content_after_trailer', 'a still, then a comment and an image after the trailer',
    bytes(still(), comment('after'), image(), trailer)],
  ['missing_trailer', 'two frames, no trailer', bytes(header(), ...frames([20, 30]))],
  ['stray_byte_between_frames', 'a zero byte between two frames ends the stream',
    bytes(header(), ...frames([20]), [0], ...frames([30]), trailer)],

  // Which control applies to which image.
  ['control_plain_text_image', 'control of 50 cs, plain text, image; then an image alone',
    animation([control({ delay: 50 }), plain_text('hi'), image(),
      image({ pixels: pattern(8, 8, 4, 1) })])],
  ['control_comment_application_image', 'control of 40 cs, comment, application, image',
    animation([control({ delay: 40 }), comment('c'), application('XMP DataXMP', [[1, 2, 3]]),
      image(), ...frames([30])])],
  ['two_controls_one_image', 'controls of 20 and 30 cs before one image, then an image alone',
    animation([control({ delay: 20 }), control({ delay: 30 }), image(),
      image({ pixels: pattern(8, 8, 4, 1) })])],
  ['delays_0_1_2_10_11', 'five frames of 0, 1, 2, 10 and 11 cs',
    animation([loop(0), ...frames([0, 1, 2, 10, 11])])],
  ['no_controls_animation', 'three frames without controls', animation(frames([null, null, null]))],
  ['control_size_5_before_image', 'a control of 5 bytes before the first image',
    animation([control({ delay: 20, size: 5 }), image(), ...frames([30])])],
  ['control_size_3_before_image', 'a control of 3 bytes before the first image',
    animation([control({ delay: 20, size: 3 }), image(), ...frames([30])])],
  ['control_unterminated_before_image', 'a control without its terminator before the first image',
    animation([control({ delay: 20, terminated: false }), image(), ...frames([30])])],
  ['control_size_5_after_image', 'a frame, a control of 5 bytes, then two frames',
    animation([...frames([20]), control({ delay: 30, size: 5 }), image(), ...frames([40])])],
  ['disposal_4', 'two frames with disposal method 4', animation(frames([20, 20], { disposal: 4 }))],

  // The canvas.
  ['first_image_taller', '32x32 screen, a first image of 32x58',
    bytes(header({ width: 32, height: 32 }), image({ width: 32, height: 58 }), trailer)],
  ['first_image_outside', '16x16 screen, a first 8x8 image at 20,20',
    bytes(header({ width: 16, height: 16 }), image({ left: 20, top: 20 }), trailer)],
  ['second_image_larger', '8x8 screen, a first 8x8 image, then a 16x16 one',
    animation([...frames([20]), control({ delay: 20 }), image({ width: 16, height: 16 })])],
  ['zero_screen', '0x0 screen, an 8x8 image',
    bytes(header({ width: 0, height: 0 }), image(), trailer)],
  ['zero_image_alone', 'one image of 0x0',
    bytes(header(), image({ width: 0, height: 0, pixels: new Uint8Array(0) }), trailer)],
  ['huge_screen', '65535x65535 screen, a 1x1 image',
    bytes(header({ width: 65535, height: 65535 }), image({ width: 1, height: 1 }), trailer)],
  // Chromium draws no canvas with a side past 32,767; neither browser one whose RGBA passes
  // 2 GiB (23,200 x 23,200 does, 23,000 x 23,000 opens in both).
  ['wide_32767', '32767x1 screen, a 1x1 image',
    bytes(header({ width: 32767, height: 1 }), image({ width: 1, height: 1 }), trailer)],
  ['wide_32768', '32768x1 screen, a 1x1 image',
    bytes(header({ width: 32768, height: 1 }), image({ width: 1, height: 1 }), trailer)],
  ['tall_first_image_32768', '1x1 screen, a first image of 1x32768',
    bytes(header({ width: 1, height: 1 }), image({ width: 1, height: 32768 }), trailer)],
  ['screen_rgba_past_2_gib', '23200x23200 screen, a 1x1 image',
    bytes(header({ width: 23200, height: 23200 }), image({ width: 1, height: 1 }), trailer)],

  // The images' data.
  ['lzw_broken', 'a code past the next free entry in the first frame of two',
    animation([control({ delay: 20 }), image({ data: broken_data(8, 8) }), ...frames([30])])],
  ['lzw_short', 'an end code after half the pixels of the first frame of two',
    animation([control({ delay: 20 }), image({ data: half_data(8, 8) }), ...frames([30])])],
  ['lzw_short_unended', 'codes that stop after half the first frame of two, no end code',
    animation([control({ delay: 20 }), image({ data: half_data_unended(8, 8) }), ...frames([30])])],
  ['lzw_short_unended_last', 'a frame, then one whose codes stop halfway, no end code',
    animation([...frames([20]), control({ delay: 30 }), image({ data: half_data_unended(8, 8) })])],
  // A frame drawn over a short one needs it whole in Chromium, unless it covers the canvas or
  // the short one is disposed of first.
  ['lzw_short_then_partial_frame', 'a 16x16 frame short of pixels, then an 8x8 frame over it',
    bytes(header({ width: 16, height: 16 }), control({ delay: 20 }),
      image({ width: 16, height: 16, data: half_data(16, 16) }), control({ delay: 30 }),
      image({ left: 8, top: 8 }), trailer)],
  ['lzw_short_disposed_then_partial_frame', 'the same, the short frame of disposal 2',
    bytes(header({ width: 16, height: 16 }), control({ delay: 20, disposal: 2 }),
      image({ width: 16, height: 16, data: half_data(16, 16) }), control({ delay: 30 }),
      image({ left: 8, top: 8 }), trailer)],
  ['lzw_cut_by_end_of_file', 'the last frame\'s data runs into the end of the file',
    cut(animation(frames([20, 30])), animation(frames([20, 30])).length - 12)],
  ['lzw_every_frame_broken', 'two frames, each with a broken code',
    animation([control({ delay: 20 }), image({ data: broken_data(8, 8) }),
      control({ delay: 30 }), image({ data: broken_data(8, 8) })])],
  ['code_size_9', 'LZW minimum code size 9', animation([control({ delay: 20 }),
    image({ min_size: 9 }), ...frames([30])])],
  ['code_size_10', 'LZW minimum code size 10', animation([control({ delay: 20 }),
    image({ min_size: 10 }), ...frames([30])])],
  ['code_size_11', 'LZW minimum code size 11', animation([control({ delay: 20 }),
    image({ min_size: 11 }), ...frames([30])])],
  ['code_size_12', 'LZW minimum code size 12: no code fits', animation([control({ delay: 20 }),
    image({ min_size: 12, data: Buffer.from([0, 0x10, 0x01, 0x10]) }), ...frames([30])])],
  ['code_size_9_second', 'three frames, the second of LZW minimum code size 9',
    animation([...frames([20]), control({ delay: 30 }), image({ min_size: 9 }), ...frames([40])])],
  ['code_size_13', 'LZW minimum code size 13, then a frame', animation([control({ delay: 20 }),
    image({ min_size: 13, data: Buffer.from([0, 0x10, 0x01, 0x10]) }), ...frames([30])])],
  ['code_size_255_second', 'three frames, the second of LZW minimum code size 255',
    animation([...frames([20]), control({ delay: 30 }),
      image({ min_size: 255, data: Buffer.from([0, 0x10, 0x01, 0x10]) }), ...frames([40])])],
  ['no_end_code', 'every pixel, no end code', bytes(header(), image({ end: false }), trailer)],
  ['too_many_pixels', 'data for 8x12 pixels in an 8x8 image',
    bytes(header(), image({ data: lzw(pattern(8, 12), 2) }), trailer)],
  ['index_past_table', 'index 3 in an image of a 2-colour table',
    bytes(header({ colors: 2 }), image({ pixels: pattern(8, 8, 4) }), trailer)],
  ['no_color_table', 'no global and no local colour table',
    bytes(header({ colors: 0 }), image(), trailer)],
  ['local_table_only', 'no global table, a local table of 4 colours',
    bytes(header({ colors: 0 }), image({ local: 4 }), trailer)],
  ['interlaced', 'an interlaced 8x8 image', bytes(header(), image({ interlaced: true }), trailer)],

  // The loop count.
  ['netscape_no_sub_block', 'three frames, NETSCAPE2.0 with no sub-block',
    animation([application('NETSCAPE2.0', []), ...frames([20, 20, 20])])],
  ['netscape_5_byte_sub_block', 'three frames, NETSCAPE2.0 with a 5-byte sub-block 1 5 0 0 0',
    animation([application('NETSCAPE2.0', [[1, 5, 0, 0, 0]]), ...frames([20, 20, 20])])],
  ['netscape_loop_3', 'three frames, loop 3', animation([loop(3), ...frames([20, 20, 20])])],
  ['netscape_sub_block_2', 'three frames, NETSCAPE2.0 sub-block starting 2',
    animation([application('NETSCAPE2.0', [[2, 3, 0]]), ...frames([20, 20, 20])])],
  ['animexts_loop_3', 'three frames, ANIMEXTS1.0 loop 3',
    animation([loop(3, 'ANIMEXTS1.0'), ...frames([20, 20, 20])])],
  ['loop_blocks_2_then_4', 'three frames, loop 2 then loop 4 before the first image',
    animation([loop(2), loop(4), ...frames([20, 20, 20])])],
  ['loop_after_first_image', 'a frame, loop 3, two frames',
    animation([...frames([20]), loop(3), ...frames([20, 20])])],
  ['loop_before_and_after_first_image', 'loop 2, a frame, loop 5, two frames',
    animation([loop(2), ...frames([20]), loop(5), ...frames([20, 20])])],
  ['still_with_loop', 'one image with loop 2', bytes(header(), loop(2), image(), trailer)],
].map(([name, about, data]) => ({ name, about, bytes: data }));
