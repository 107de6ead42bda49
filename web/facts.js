// The facts the scan read from the blocks' bytes, out of the records quarvel_web.cpp sends: the
// header's, an image descriptor's, and what its meaning decoder (meaning/meaning.h) read from
// the extensions. The page shows these values and reads no field's value from the file again.
// A Graphic Control comes packed in one word, the same in an image's record (the control that
// applies to it) and in its own extension's record.

// Words of an extension's facts record, beside the block and image records (blocks.js).
export const extension_words = 9;

// The application kinds, as the scan numbers them (application_kind).
export const application_kind = { other: 0, looping: 1, xmp: 2, icc: 3 };

// A Graphic Control's word: its flags byte | its delay in hundredths << 8 | its transparent
// index << 24, the fields as the scan split them.
export function control_of(word) {
  const flags = word & 0xFF;
  return {
    flags, disposal: (flags >> 2) & 7, user_input: (flags & 2) !== 0,
    transparent: (flags & 1) !== 0, delay: (word >>> 8) & 0xFFFF, transparent_index: word >>> 24,
  };
}

// The index of the record of block `index` among `records` whose word 0 is their block's
// index, in file order as the blocks are; -1 for none.
export function record_of(records, index) {
  let low = 0;
  let high = records.count - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const at = records.word(middle, 0);
    if (at === index) return middle;
    if (at < index) low = middle + 1;
    else high = middle - 1;
  }
  return -1;
}

// The signature and the screen as the scan read them, from the worker's message: the version
// (up to its first zero byte, as the report shows it) and the signature bytes as text, the
// screen's fields, and how many of the 13 bytes the file holds.
export function header_of({ version, signature, ...fields }) {
  const decoder = new TextDecoder();
  return { ...fields, version: decoder.decode(version), signature };
}

// An image descriptor's fields from image record `image`, and its LZW code size: as the scan
// read them, 0xFF where the file ends first (`held`: the descriptor's bytes after its ',' that
// the file holds).
export function image_facts(images, image) {
  const size = images.word(image, 4);
  const place = images.word(image, 13);
  const flags = images.word(image, 14);
  return {
    left: place & 0xFFFF, top: place >>> 16, width: size & 0xFFFF, height: size >>> 16,
    flags: flags & 0xFF, held: (flags >>> 8) & 0xFF,
    code_size: (images.word(image, 5) >>> 8) & 0xFF,
  };
}

// The bytes of `words`, four a word, the first the lowest; `count` of them.
function word_bytes(words, count) {
  const bytes = new Uint8Array(count);
  for (let at = 0; at < count; at += 1) bytes[at] = (words[at >> 2] >>> (8 * (at & 3))) & 0xFF;
  return bytes;
}

// The scan's facts of an extension `block` (with its `index`, `offset` and `detail`, its
// code), or null when the scan told none of it. A comment's or a plain text's text is where
// `text` says among the scan's texts (texts.js): `at`, the `kept` bytes, the `length` of all.
export function extension_facts(extensions, block) {
  const at = extensions ? record_of(extensions, block.index) : -1;
  if (at === -1) return null;
  const word = (n) => extensions.word(at, n);
  switch (block.detail) {
    case 0xF9:
      return { complete: (word(2) & 1) !== 0, size: (word(2) >>> 8) & 0xFF, ...control_of(word(1)) };
    case 0xFF:
      return {
        kind: (word(1) >>> 20) & 0xF, buffer_size: word(2),
        loop_count: (word(1) & 0x10000) !== 0 ? word(1) & 0xFFFF : null,
        loop_at: (word(1) & 0x10000) !== 0 ? block.offset + word(3) : null,
        buffer_given: (word(1) & 0x20000) !== 0,
        // The identifier and the code as their bytes, when the scan read them.
        size: word(4) & 0xFF, identified: (word(4) & 0x100) !== 0,
        identifier: word_bytes([word(5), word(6)], 8), auth_code: word_bytes([word(7)], 3),
      };
    case 0xFE:
      return { text: text_of(word) };
    case 0x01:
      return {
        grid_given: word(4) === 1,
        left: word(1) & 0xFFFF, top: word(1) >>> 16, width: word(2) & 0xFFFF,
        height: word(2) >>> 16, cell_width: word(3) & 0xFF, cell_height: (word(3) >>> 8) & 0xFF,
        foreground: (word(3) >>> 16) & 0xFF, background: word(3) >>> 24, text: text_of(word),
      };
    default: return null;
  }
}

const text_of = (word) => ({ at: word(5) + word(6) * 4294967296, kept: word(7), length: word(8) });
