// The facts the scan's meaning decoder read from the extensions' bytes (meaning/meaning.h), out
// of the records quarvel_web.cpp sends: the page shows these values and reads no field's
// value from the file again. A Graphic Control comes packed in one word, the same in an
// image's record (the control that applies to it) and in its own extension's record.

// Words of an extension's facts record, beside the block and image records (blocks.js).
export const extension_words = 5;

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

// The scan's facts of an extension `block` (with its `index`, `offset` and `detail`, its
// code), or null when the scan told none of it.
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
      };
    case 0x01:
      return {
        grid_given: word(4) === 1,
        left: word(1) & 0xFFFF, top: word(1) >>> 16, width: word(2) & 0xFFFF,
        height: word(2) >>> 16, cell_width: word(3) & 0xFF, cell_height: (word(3) >>> 8) & 0xFF,
        foreground: (word(3) >>> 16) & 0xFF, background: word(3) >>> 24,
      };
    default: return null;
  }
}
