// The fields of a block: what a GIF file holds at each offset of each kind of block, named,
// with its value in words and the bytes it takes. The layout is the format's own, fixed from
// the block's first byte.
//
// The values are the scan's (facts.js): the signature's and the screen's fields, an image
// descriptor's and its code size, and what its meaning decoder read from the extensions (a
// Graphic Control's fields, an application's identifier, loop count and buffer size, a plain
// text's grid, a comment's or a plain text's text, the aspect ratio). The bytes, read from the
// file, only place each field on its bytes: where the file ends, the lengths of sub-blocks,
// and which sub-block holds a loop count.
//
// A field is { name, value, from, to, level, tone, bits? }: `from` and `to` are file offsets
// (`to` past the last byte), `level` its depth in the tree (1 at the top), `tone` the colour
// its bytes take in the hex pane (fields side by side differ), `text` a value that is the
// file's own text (shown as text, never as markup).
import { kind } from './blocks.js';
import { application_kind } from './facts.js';
import { count_text, hex_text, number_text, printable } from './format.js';

// The sub-blocks listed for one chain; a longer chain ends with a field for the rest.
export const chain_listed = 512;

export const disposals = [
  'no disposal given: left in place', 'left in place', 'restore to background',
  'restore to previous',
];

export function disposal_text(method) {
  return method < disposals.length ? disposals[method] : `undefined method ${method}: left in place`;
}

// A frame's delay as browsers play it: less than 2 hundredths (0 or 1) is 100 ms.
export function played_ms(hundredths) { return hundredths <= 1 ? 100 : 10 * hundredths; }

export function delay_text(hundredths) {
  const seconds = `${(hundredths / 100).toFixed(2)} s (${count_text(hundredths, 'hundredth')})`;
  return hundredths <= 1 ? `${seconds}; browsers play it as 100 ms` : seconds;
}

// A loop count in words, as browsers play it: 0 loops for ever, N plays N + 1 times.
export function loop_text(count) {
  if (count === null) return 'plays once (no loop count)';
  if (count === 0) return 'loops for ever (loop count 0)';
  return `plays ${number_text(count + 1)} times (loop count ${number_text(count)}: ` +
    `${count_text(count, 'repeat')} after the first)`;
}

// The screen's aspect byte as the scan read it: { value, ratio_given, numerator } (over 64).
export function aspect_text({ value, ratio_given, numerator }) {
  if (ratio_given) return `${value}: width to height ${(numerator / 64).toFixed(4)} (${value} + 15) / 64`;
  if (value === 0) return '0: no aspect ratio given (square pixels)';
  return `${value}: reserved in a GIF87a file, no ratio`;
}

class builder {
  constructor(bytes, base) {
    this.bytes = bytes;
    this.base = base;  // the file offset of bytes[0]
    this.fields = [];
    this.tone = 0;
  }

  has(at, size) { return at - this.base + size <= this.bytes.length; }
  // A length byte, or a sub-block's ID: where the fields lie, not a value shown.
  byte(at) { return this.bytes[at - this.base]; }

  add(level, name, from, size, value, extra = {}) {
    const field = { name, value, from, to: from + size, level, tone: this.tone, ...extra };
    if (level === 1) {
      this.tone += 1;
      field.tone = this.tone;
    }
    this.fields.push(field);
    return field;
  }

  // A field of `size` bytes, or the point where the file ends instead of it; false then.
  fixed(level, name, at, size, value_of, extra = {}) {
    if (!this.has(at, size)) {
      this.end_of_data(level, at);
      return false;
    }
    this.add(level, name, at, size, value_of(), extra);
    return true;
  }

  end_of_data(level, at) {
    if (this.ended) return;
    this.ended = true;
    this.add(level, this.cut_note, at, 0, this.cut_value);
  }

  // The bits of the packed `byte`, the scan's, each a field of the same byte at `at`:
  // [name, mask, words(value)].
  bits(level, at, parts, byte) {
    for (const [name, mask, words] of parts) {
      let shift = 0;
      while (((mask >> shift) & 1) === 0) shift += 1;
      const value = (byte & mask) >> shift;
      const pattern = [...Array(8)].map((_, bit) => ((mask >> (7 - bit)) & 1
        ? String((byte >> (7 - bit)) & 1) : '.')).join('');
      this.add(level, name, at, 1, `${pattern}: ${words(value)}`, { mask });
    }
  }

  // A chain of data sub-blocks from `at`: each length with its offset, then the terminator.
  // Returns the offset past the chain, or null when it is not all in the bytes read.
  chain(level, at, name = 'Data sub-blocks') {
    const head = this.add(level, name, at, 0, '');
    let count = 0;
    let data = 0;
    for (;;) {
      if (!this.has(at, 1)) {
        head.to = at;
        head.value = `${count_text(count, 'sub-block')}, ${count_text(data, 'data byte')} so far`;
        this.end_of_data(level + 1, at);
        return null;
      }
      const length = this.byte(at);
      if (length === 0) {
        this.add(level + 1, 'Block terminator', at, 1, 'length 0: the chain ends');
        head.to = at + 1;
        head.value = `${count_text(count, 'sub-block')}, ${count_text(data, 'data byte')}`;
        return at + 1;
      }
      if (count === chain_listed) {
        head.to = this.base + this.bytes.length;
        head.value = `the first ${number_text(count)} sub-blocks listed, ` +
          `${count_text(data, 'data byte')} in them`;
        this.add(level + 1, 'Later sub-blocks', at, 0, `from ${hex_text(at)}, not listed`);
        return null;
      }
      const whole = this.has(at, 1 + length);
      this.add(level + 1, `Sub-block ${number_text(count + 1)}`, at, whole ? 1 + length
        : this.base + this.bytes.length - at,
      `length ${length} at ${hex_text(at)}, data ${hex_text(at + 1)} to ${hex_text(at + length)}`,
      { length_byte: at });
      count += 1;
      data += length;
      if (!whole) {
        head.to = this.base + this.bytes.length;
        head.value = `${count_text(count, 'sub-block')}, the last cut short`;
        this.end_of_data(level + 1, this.base + this.bytes.length);
        return null;
      }
      at += 1 + length;
    }
  }
}

const yes_no = (value) => (value ? 'yes' : 'no');

// `head`: the scan's header (facts.js header_of), whose signature holds the bytes the file has.
function header(b, at, head) {
  const { signature } = head;
  b.fixed(1, 'Signature', at, 3, () => JSON.stringify(printable(signature.subarray(0, 3))));
  if (b.has(at + 3, 1) && signature.length > 3) {
    const version = signature.subarray(3, 6);
    b.add(1, 'Version', at + 3, version.length, '', { text: new TextDecoder().decode(version) });
  }
}

function screen(b, at, head, aspect) {
  if (!b.fixed(1, 'Screen width', at, 2, () => count_text(head.width, 'pixel'))) return;
  if (!b.fixed(1, 'Screen height', at + 2, 2, () => count_text(head.height, 'pixel'))) return;
  if (!b.fixed(1, 'Packed flags', at + 4, 1, () => hex_text(head.flags))) return;
  b.bits(2, at + 4, [
    ['Global table flag', 0x80, (v) => (v ? 'present' : 'absent')],
    ['Colour resolution', 0x70, (v) => `${v}: ${v + 1} bits a primary colour`],
    ['Sort flag', 0x08, (v) => (v ? 'sorted, most important first' : 'not sorted')],
    ['Global table size', 0x07, (v) => `${v}: ${count_text(1 << (v + 1), 'colour')}` +
      `${head.flags & 0x80 ? '' : ' (no table follows)'}`],
  ], head.flags);
  if (!b.fixed(1, 'Background colour index', at + 5, 1, () => String(head.background))) return;
  // The scan tells the ratio, and whether the byte gives one: in a GIF87a file it is reserved.
  b.fixed(1, 'Pixel aspect ratio', at + 6, 1, () => (aspect ? aspect_text(aspect)
    : hex_text(head.reserved_byte)));
}

function table(b, at, colors) {
  b.add(1, 'Colour entries', at, 3 * colors, `${count_text(colors, 'colour')}, three bytes each`);
  for (let index = 0; index < colors; index += 1) {
    const from = at + 3 * index;
    if (!b.has(from, 3)) {
      b.end_of_data(2, from);
      return;
    }
    const [r, g, bl] = b.bytes.subarray(from - b.base, from - b.base + 3);
    b.add(2, `Colour ${index}`, from, 3, `red ${r}, green ${g}, blue ${bl}`,
          { rgb: [r, g, bl] });
  }
}

// An image block: its descriptor, then (as a record of its own) its local table, the LZW code
// size and the chain of its data. `table_bytes` is the local table's size, when there is one;
// `descriptor` the scan's fields of it (facts.js image_facts).
function image(b, at, table_bytes, lzw, descriptor) {
  if (!b.fixed(1, 'Image separator', at, 1, () => `${hex_text(0x2C)} ","`)) return;
  const words = [['Left', 1, 'left'], ['Top', 3, 'top'], ['Width', 5, 'width'],
    ['Height', 7, 'height']];
  for (const [name, place, key] of words) {
    if (!b.fixed(1, name, at + place, 2, () => count_text(descriptor[key], 'pixel'))) return;
  }
  const { flags } = descriptor;
  if (!b.fixed(1, 'Packed flags', at + 9, 1, () => hex_text(flags))) return;
  b.bits(2, at + 9, [
    ['Local table flag', 0x80, (v) => (v ? 'present' : 'absent')],
    ['Interlaced', 0x40, yes_no],
    ['Sort flag', 0x20, (v) => (v ? 'sorted' : 'not sorted')],
    ['Reserved', 0x18, (v) => (v ? `${v}: should be 0` : '0')],
    ['Local table size', 0x07, (v) => `${v}: ${count_text(1 << (v + 1), 'colour')}` +
      `${flags & 0x80 ? '' : ' (no table follows)'}`],
  ], flags);
  let next = at + 10;
  if (flags & 0x80) {
    const size = table_bytes ?? 3 * (2 << (flags & 7));
    b.add(1, 'Local colour table', next, size, `${count_text(size / 3, 'colour')}: its own row`,
          { table: true });
    next += size;
  }
  if (!b.fixed(1, 'LZW minimum code size', next, 1, () => `${descriptor.code_size} bits`)) return;
  b.chain(1, next + 1, 'Image data sub-blocks');
  // The scan's LZW check: where its first fault's code starts.
  if (lzw && lzw.fault) {
    b.add(2, 'First LZW fault', lzw.fault.offset, 1,
          `bit ${lzw.fault.bit} of ${hex_text(lzw.fault.offset)}: ${lzw.fault.text}`, { fault: true });
  }
}

function extension(b, at, code, facts, text) {
  if (!b.fixed(1, 'Extension introducer', at, 1, () => `${hex_text(0x21)} "!"`)) return;
  const label = {
    0xF9: 'graphic control', 0xFE: 'comment', 0xFF: 'application', 0x01: 'plain text',
  }[code] || 'of no known kind';
  if (!b.fixed(1, 'Label', at + 1, 1, () => `${hex_text(code)}: ${label}`)) return;
  const from = at + 2;
  if (code === 0xF9) return graphic_control(b, from, facts);
  if (code === 0xFF) return application(b, from, facts);
  if (code === 0xFE) return comment(b, from, text);
  if (code === 0x01) return plain_text(b, from, facts, text);
  return b.chain(1, from);
}

// Its fields when the scan read them (`control`: its facts, facts.js); a block cut before its
// four bytes, or too short for them, is a chain.
function graphic_control(b, at, control) {
  if (!control) return b.chain(1, at);
  const { size } = control;
  if (!b.fixed(1, 'Block size', at, 1, () => `${size}${size === 4 ? '' : ' (4 is usual)'}`)) return;
  if (!control.complete) return b.chain(1, at);
  b.add(1, 'Packed flags', at + 1, 1, hex_text(control.flags));
  b.bits(2, at + 1, [
    ['Reserved', 0xE0, (v) => (v ? `${v}: should be 0` : '0')],
    ['Disposal method', 0x1C, () => disposal_text(control.disposal)],
    ['User input', 0x02, () => (control.user_input ? 'waits for input' : 'not waited for')],
    ['Transparent colour', 0x01, () => (control.transparent ? 'given' : 'none')],
  ], control.flags);
  b.add(1, 'Delay time', at + 2, 2, delay_text(control.delay));
  const index = control.transparent_index;
  b.add(1, 'Transparent colour index', at + 4, 1, control.transparent
    ? String(index) : `${index} (not used: no transparent colour)`,
  { swatch_index: control.transparent ? index : null });
  // Block sizes other than 4 leave the rest of the block to the chain.
  b.chain(1, at + 1 + size, 'Terminator and later sub-blocks');
}

// The identifier, the loop count and the buffer size are the scan's (`facts`), the loop count
// and the buffer size placed on the first sub-block after the identifier when that is the one
// the scan read them from.
function application(b, at, facts) {
  const size = facts ? facts.size : b.byte(at);
  const usual = size === 11 ? '' : ' (11 is usual)';
  if (!b.fixed(1, 'Block size', at, 1, () => `${size}${usual}`)) return;
  if (facts && facts.identified) {
    const decoder = new TextDecoder();
    b.add(1, 'Application identifier', at + 1, 8, '', { text: decoder.decode(facts.identifier) });
    b.add(1, 'Authentication code', at + 9, 3, '', { text: decoder.decode(facts.auth_code) });
  }
  const sub = at + 1 + size;
  if (facts && facts.kind === application_kind.looping && b.has(sub, 1)) {
    const length = b.byte(sub);
    if (length === 3 && facts.loop_at === sub && b.has(sub, 5)) {
      b.add(1, 'Loop sub-block', sub, 4, 'length 3, sub-block ID 1');
      b.add(1, 'Loop count', sub + 2, 2, loop_text(facts.loop_count), { loop: facts.loop_count });
      return b.chain(1, sub + 4, 'Later sub-blocks');
    }
    const id = b.has(sub + 1, 1) ? b.byte(sub + 1) : -1;  // which sub-block, to place it
    if (length === 5 && id === 2 && facts.buffer_given && b.has(sub, 6)) {
      b.add(1, 'Buffering sub-block', sub, 2, 'length 5, sub-block ID 2');
      b.add(1, 'Buffer size', sub + 2, 4,
            `${count_text(facts.buffer_size, 'byte')} to read before playing`);
      return b.chain(1, sub + 6, 'Later sub-blocks');
    }
  }
  return b.chain(1, sub, 'Application data sub-blocks');
}

// A text's field on the data bytes of the sub-blocks listed after it: `spans`, each
// sub-block's data, their length bytes between them not the text's. With no data it stays
// the point where its chain starts.
function text_on_data(b, field) {
  const spans = [];
  for (const sub of b.fields.slice(b.fields.indexOf(field) + 1)) {
    if (sub.length_byte !== undefined && sub.to > sub.length_byte + 1) spans.push([sub.length_byte + 1, sub.to]);
  }
  if (spans.length === 0) return;
  field.from = spans[0][0];
  field.to = spans[spans.length - 1][1];
  field.spans = spans;
}

// `text`: the scan's text of the comment, as far as it kept it.
function comment(b, at, text) {
  const field = b.add(1, 'Comment text', at, 0, '', { text, text_of: true });
  const end = b.chain(1, at);
  text_on_data(b, field);
  return end;
}

// The grid and the text are the scan's (`facts`, `text`), the grid read from a first
// sub-block of 12 bytes.
function plain_text(b, at, facts, text) {
  if (!b.fixed(1, 'Block size', at, 1, () => `${b.byte(at)}${b.byte(at) === 12 ? '' : ' (12 is usual)'}`)) return;
  const size = b.byte(at);
  if (facts && facts.grid_given) {
    const pixels = (value) => count_text(value, 'pixel');
    const grid = [['Text grid left', 1, 2, pixels(facts.left)],
      ['Text grid top', 3, 2, pixels(facts.top)], ['Text grid width', 5, 2, pixels(facts.width)],
      ['Text grid height', 7, 2, pixels(facts.height)],
      ['Cell width', 9, 1, pixels(facts.cell_width)],
      ['Cell height', 10, 1, pixels(facts.cell_height)],
      ['Text foreground colour index', 11, 1, String(facts.foreground)],
      ['Text background colour index', 12, 1, String(facts.background)]];
    for (const [name, place, width, value] of grid) b.add(1, name, at + place, width, value);
  }
  const sub = at + 1 + size;
  const field = b.add(1, 'Text', sub, 0, '', { text, text_of: true });
  const end = b.chain(1, sub, 'Text sub-blocks');
  text_on_data(b, field);
  return end;
}

// The fields of `block`, placed on `bytes`, the file's bytes from the block's first one (as
// many as were read). `file_size` tells a cut file from bytes not read; `table_bytes` is the
// size of an image's local table. The values are the scan's (facts.js): `header` its header,
// for the signature and the screen; `aspect` its aspect ratio; `image` its facts of an image
// and `lzw` its LZW check; `facts` its facts of an extension, and `text` the text it kept of a
// comment or a plain text.
export function fields_of(block, bytes, {
  file_size, table_bytes = null, header: head = null, aspect = null, image: descriptor = null,
  facts = null, text = '', lzw = null,
}) {
  const b = new builder(bytes, block.offset);
  const read_to = block.offset + bytes.length;
  b.cut_note = read_to >= file_size ? 'The file ends here' : 'Not read further';
  b.cut_value = read_to >= file_size ? `at ${hex_text(file_size)}, within the block`
    : 'the rest of the block is too long to list';
  const at = block.offset;
  switch (block.kind) {
    case kind.signature: header(b, at, head); break;
    case kind.screen: screen(b, at, head, aspect); break;
    case kind.global_table: case kind.local_table: table(b, at, 1 << block.detail); break;
    case kind.image: image(b, at, table_bytes, lzw, descriptor); break;
    case kind.extension: extension(b, at, block.detail, facts, text); break;
    case kind.terminator:
      b.add(1, 'Trailer', at, 1, `${hex_text(0x3B)} ";": the end of the GIF data`);
      break;
    case kind.stray:
      b.add(1, 'Bytes of no block', at, block.length, count_text(block.length, 'byte'));
      break;
    default: break;
  }
  return b.fields;
}

// Whether `field` holds byte `at`: within its spans when it has them.
export const holds = (field, at) => (field.spans
  ? field.spans.some(([from, to]) => from <= at && at < to) : field.from <= at && at < field.to);

// The deepest field that holds byte `at` (-1 for none): a sub-block before its chain, a colour
// before its table; a packed byte, not one of its bits; the LZW fault before all, and a text
// before the sub-block its byte lies in (the sub-block's length byte is the sub-block's).
export function field_holding(fields, at) {
  let best = -1;
  for (let index = 0; index < fields.length; index += 1) {
    const field = fields[index];
    if (field.fault && field.from <= at && at < field.to) return index;
    if (field.spans && holds(field, at)) return index;
    if (field.mask === undefined && field.from <= at && at < field.to && (best === -1 || field.level > fields[best].level)) {
      best = index;
    }
  }
  return best;
}
