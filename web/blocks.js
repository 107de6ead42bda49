// The block records the scan sends (see quarvel_web.cpp), read out one at a time, and what the
// list says of each: its name, and which block holds a given byte.
import { count_text, hex_text, number_text } from './format.js';
import { last_at_most } from './records.js';

// The kinds of block record, as quarvel_web.cpp numbers them, and the words of each record.
export const kind = {
  signature: 0, screen: 1, global_table: 2, local_table: 3, image: 4, extension: 5, stray: 6,
  terminator: 7, warning: 8, stop: 9,
};
export const block_words = 8;
export const image_words = 15;
// The scan's kinds of stop: the first is a file that is no GIF, the others a file cut short.
export const fatal = { not_gif: 0 };

export const extension_names = new Map([
  [0xF9, 'Graphic control extension'], [0xFE, 'Comment extension'],
  [0xFF, 'Application extension'], [0x01, 'Plain text extension'],
]);

// One block record, read out.
export function block_at(blocks, index) {
  const first = blocks.word(index, 0);
  return {
    index, kind: first & 0xFF, detail: (first >>> 8) & 0xFF, flags: first >>> 16,
    offset: blocks.wide(index, 1), length: blocks.wide(index, 3),
    report_from: blocks.wide(index, 5), figure: blocks.word(index, 7),
  };
}

// The LZW check's first fault in words, by its lzw_fault_kind.
const lzw_faults = [
  (f) => `the minimum code size is past 11: no code is read`,
  (f) => `code ${f.code} is past the next free entry of the table`,
  (f) => `code ${f.code} makes an index past the colour table`,
  () => 'a code makes pixels and the image has no colour table',
  (f) => `code ${f.code} makes pixels past the image's ${number_text(f.image_pixels)}`,
  () => 'the data ends before the image is full',
  () => 'the image is full and its data ends without an end code',
];

// The LZW check of image record `image`: null when the image was not checked.
export function lzw_of(images, image) {
  const check = images.word(image, 8);
  if ((check & 1) === 0) return null;
  const size = images.word(image, 4);
  const image_pixels = (size & 0xFFFF) * (size >>> 16);
  const fault_kind = (check >>> 4) & 0xF;
  const code = images.word(image, 11);
  const fault = fault_kind === 0 ? null : {
    kind: fault_kind - 1, bit: (check >>> 8) & 7, offset: images.wide(image, 9),
    code: code === 0xFFFFFFFF ? -1 : code, image_pixels,
  };
  if (fault) fault.text = (lzw_faults[fault.kind] || (() => `fault ${fault.kind}`))(fault);
  return { pixels: images.wide(image, 6), image_pixels, end_code: (check & 2) !== 0, fault };
}

export function lzw_text(lzw) {
  const made = `${count_text(lzw.pixels, 'pixel')} made of the image's ${number_text(lzw.image_pixels)}`;
  if (lzw.fault) {
    return `${made}; first fault at ${hex_text(lzw.fault.offset)}, bit ${lzw.fault.bit}: ${lzw.fault.text}`;
  }
  return `${made}, ${lzw.end_code ? 'then the end code: sound' : 'no end code'}`;
}

// A place rather than bytes: a warning, and the stop (the point where the input ended).
export const is_place = (block) => block.kind === kind.warning || block.kind === kind.stop;

// `words(block)`: the report's words for a warning or the stop; `application(block)`: an
// application extension's identifier, when known.
export function block_name(block, { words, application }) {
  switch (block.kind) {
    case kind.signature: return 'Header (signature and version)';
    case kind.screen: return 'Logical screen descriptor';
    case kind.global_table: return `Global colour table, ${count_text(1 << block.detail, 'colour')}`;
    case kind.local_table:
      return `Local colour table of image ${number_text(block.figure)}, ` +
        `${count_text(1 << block.detail, 'colour')}`;
    case kind.image: return `Image ${number_text(block.figure)}`;
    case kind.extension: {
      if (block.detail === 0xFF) {
        const name = application(block);
        return name === null ? 'Application extension (code 255)'
          : `Application extension ${JSON.stringify(name)} (code 255)`;
      }
      const name = extension_names.get(block.detail);
      return name ? `${name} (code ${block.detail})`
        : `Extension of unknown code ${block.detail} (${hex_text(block.detail)})`;
    }
    case kind.stray: return 'Unexpected bytes';
    case kind.terminator: return 'Terminator';
    case kind.warning: return `Warning: ${words(block)}`;
    case kind.stop: return `Stop: ${words(block)}`;
    default: return `Block of kind ${block.kind}`;
  }
}

// What the list shows in a row's last column.
export function length_text(block) {
  if (block.kind === kind.warning) return '';
  if (block.kind === kind.stop) return `at ${hex_text(block.offset)}`;
  return count_text(block.length, 'byte');
}

// The block that holds `at`: of the blocks that start at or before it, the one that starts
// last and still holds it (a local table within its image); warnings and the stop hold none.
export function block_holding(blocks, at) {
  if (blocks.count === 0) return -1;
  const low = last_at_most((i) => blocks.wide(i, 1), blocks.count, at);
  let best = -1;
  let best_offset = -1;
  for (let index = Math.min(blocks.count - 1, low + 8); index >= Math.max(0, low - 16); index -= 1) {
    const block = block_at(blocks, index);
    if (is_place(block)) continue;
    if (block.offset <= at && at < block.offset + block.length && block.offset > best_offset) {
      best = index;
      best_offset = block.offset;
    }
  }
  return best;
}

// The bytes of the report that a block's lines take. A colour table's are its own (their
// length is in its flags); an image's run past its local table's, up to the next block's;
// blocks without lines of their own (a terminator, stray bytes) take none; the last block
// with lines takes the rest of the report once it is complete.
export function report_span(blocks, block, report_size, done) {
  const from = block.report_from;
  if (block.kind === kind.global_table || block.kind === kind.local_table) {
    return [from, from + block.flags];
  }
  let next = block.index + 1;
  for (; next < blocks.count && next < block.index + 64; next += 1) {
    if (block.kind === kind.image && (blocks.word(next, 0) & 0xFF) === kind.local_table) continue;
    const to = blocks.wide(next, 5);
    if (to > from) return [from, to];
  }
  return [from, done && next === blocks.count ? report_size : from];
}
