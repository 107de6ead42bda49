// The fields of each kind of block, from bytes built here one by one: each field's offsets and
// value, the bits of packed bytes, sub-block chains, and files cut within a block. The values
// the scan decodes are given as its facts: where they differ from the bytes, the facts are
// shown.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { kind } from './blocks.js';
import { application_kind, control_of } from './facts.js';
import { aspect_text, delay_text, field_holding, fields_of, loop_text, played_ms } from './fields.js';

const at = 100;  // every block is put at this offset, so that offsets are not mistaken for indexes
const block = (k, bytes, extra = {}) => ({ kind: k, offset: at, length: bytes.length, detail: 0, figure: 0, ...extra });

// What the scan reads from a fixture's bytes, read here the plain way for the tests whose
// point is the layout: little-endian words, 0xFF past the end of the bytes.
const read_byte = (bytes, i) => (i < bytes.length ? bytes[i] : 0xFF);
const read_word = (bytes, i) => read_byte(bytes, i) | read_byte(bytes, i + 1) << 8;
const screen_read = (bytes) => ({
  width: read_word(bytes, 0), height: read_word(bytes, 2), flags: read_byte(bytes, 4),
  background: read_byte(bytes, 5), reserved_byte: read_byte(bytes, 6),
});
const descriptor_read = (bytes) => {
  const flags = read_byte(bytes, 9);
  const table = flags & 0x80 ? 3 << ((flags & 7) + 1) : 0;
  return {
    left: read_word(bytes, 1), top: read_word(bytes, 3), width: read_word(bytes, 5),
    height: read_word(bytes, 7), flags, code_size: read_byte(bytes, 10 + table),
  };
};
// The data of the chain at `from`, as text.
const chain_text = (bytes, from) => {
  const data = [];
  for (let i = from; i < bytes.length && bytes[i] !== 0; i += 1 + bytes[i]) {
    data.push(...bytes.slice(i + 1, i + 1 + bytes[i]));
  }
  return new TextDecoder().decode(Uint8Array.from(data));
};
const text_read = (bytes, code) => {
  if (code === 0xFE) return chain_text(bytes, 2);
  if (code === 0x01) return chain_text(bytes, 3 + bytes[2]);
  return '';
};

const fields_for = (k, bytes, extra = {}, file_size = at + bytes.length) =>
  fields_of(block(k, bytes, extra), Uint8Array.from(bytes), {
    file_size, table_bytes: extra.table_bytes, aspect: extra.aspect, facts: extra.facts,
    header: extra.header ?? (k === kind.screen ? screen_read(bytes) : null),
    image: extra.image ?? (k === kind.image ? descriptor_read(bytes) : null),
    text: extra.text ?? (k === kind.extension ? text_read(bytes, extra.detail) : ''),
  });
const field = (fields, name) => {
  const found = fields.find((f) => f.name === name);
  assert.ok(found, `no field ${name} in ${fields.map((f) => f.name)}`);
  return found;
};
const place = (f) => [f.from - at, f.to - at];

test('the screen: each field at its offset, the packed byte bit by bit, the aspect ratio', () => {
  // 300 x 2 pixels; flags 1 011 1 010: a table of 8 colours, resolution 4 bits, sorted.
  const aspect = { value: 49, ratio_given: true, numerator: 64 };
  const fields = fields_for(kind.screen, [0x2C, 0x01, 0x02, 0x00, 0xBA, 7, 49], { aspect });
  assert.deepEqual(place(field(fields, 'Screen width')), [0, 2]);
  assert.equal(field(fields, 'Screen width').value, '300 pixels');
  assert.equal(field(fields, 'Screen height').value, '2 pixels');
  assert.deepEqual(place(field(fields, 'Packed flags')), [4, 5]);
  assert.equal(field(fields, 'Global table flag').value, '1.......: present');
  assert.equal(field(fields, 'Colour resolution').value, '.011....: 3: 4 bits a primary colour');
  assert.equal(field(fields, 'Sort flag').value, '....1...: sorted, most important first');
  assert.equal(field(fields, 'Global table size').value, '.....010: 2: 8 colours');
  assert.equal(field(fields, 'Background colour index').value, '7');
  assert.equal(field(fields, 'Pixel aspect ratio').value, '49: width to height 1.0000 (49 + 15) / 64');
  assert.equal(aspect_text({ value: 0, ratio_given: false, numerator: 0 }),
               '0: no aspect ratio given (square pixels)');
  // In a GIF87a file the scan gives no ratio for the byte: it is reserved there.
  const gif87a = fields_for(kind.screen, [1, 0, 1, 0, 0, 0, 49],
                            { aspect: { value: 49, ratio_given: false, numerator: 0 } });
  assert.equal(field(gif87a, 'Pixel aspect ratio').value, '49: reserved in a GIF87a file, no ratio');
  // A byte of the packed flags chooses the byte, not one of its bits.
  assert.equal(fields[field_holding(fields, at + 4)].name, 'Packed flags');
});

test('a screen cut short ends where the file does', () => {
  const fields = fields_for(kind.screen, [1, 0, 1], {}, at + 3);
  assert.deepEqual(fields.map((f) => f.name), ['Screen width', 'The file ends here']);
  assert.deepEqual(place(fields[1]), [2, 2]);
});

test('an image: descriptor, flags, its local table, the code size and its chain', () => {
  const bytes = [0x2C, 1, 0, 2, 0, 3, 0, 4, 0, 0xC1, ...Array(12).fill(9), 2, 3, 0xAA, 0xBB,
    0xCC, 1, 0xDD, 0];
  const fields = fields_for(kind.image, bytes, { table_bytes: 12 });
  assert.equal(field(fields, 'Left').value, '1 pixel');
  assert.deepEqual(place(field(fields, 'Height')), [7, 9]);
  assert.equal(field(fields, 'Interlaced').value, '.1......: yes');
  assert.equal(field(fields, 'Local table size').value, '.....001: 1: 4 colours');
  assert.deepEqual(place(field(fields, 'Local colour table')), [10, 22]);
  assert.deepEqual(place(field(fields, 'LZW minimum code size')), [22, 23]);
  const chain = fields.filter((f) => f.name.startsWith('Sub-block'));
  assert.deepEqual(chain.map(place), [[23, 27], [27, 29]]);
  assert.deepEqual(chain.map((f) => f.value), ['length 3 at 0x7B, data 0x7C to 0x7E',
                                              'length 1 at 0x7F, data 0x80 to 0x80']);
  assert.deepEqual(place(field(fields, 'Block terminator')), [29, 30]);
  assert.equal(field(fields, 'Image data sub-blocks').value, '2 sub-blocks, 4 data bytes');
  assert.equal(fields[field_holding(fields, at + 28)].name, 'Sub-block 2');
});

test('an image cut inside a sub-block: the chain so far, and where the file ends', () => {
  const bytes = [0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 10, 1, 2, 3];
  const fields = fields_for(kind.image, bytes, {}, at + bytes.length);
  const last = fields[fields.length - 1];
  assert.equal(last.name, 'The file ends here');
  assert.equal(last.from, at + bytes.length);
  assert.equal(field(fields, 'Sub-block 1').to, at + bytes.length);
  assert.equal(field(fields, 'Image data sub-blocks').value, '1 sub-block, the last cut short');
});

test('a graphic control extension in words, for every disposal and the short delays', () => {
  const cases = [
    [0x00, 0, 'no disposal given: left in place', '0.00 s (0 hundredths); browsers play it as 100 ms'],
    [0x04, 1, 'left in place', '0.01 s (1 hundredth); browsers play it as 100 ms'],
    [0x09, 2, 'restore to background', '0.02 s (2 hundredths)'],
    [0x0C, 250, 'restore to previous', '2.50 s (250 hundredths)'],
    [0x1C, 7, 'undefined method 7: left in place', '0.07 s (7 hundredths)'],
  ];
  for (const [flags, delay, disposal, delay_words] of cases) {
    const facts = { complete: true, size: 4, ...control_of(flags | delay << 8 | 5 << 24) };
    const fields = fields_for(kind.extension, [0x21, 0xF9, 4, flags, delay & 0xFF, delay >> 8, 5, 0],
                              { detail: 0xF9, facts });
    assert.equal(field(fields, 'Disposal method').value.replace(/^[01.]{8}: /, ''), disposal);
    assert.equal(field(fields, 'Delay time').value, delay_words);
    assert.deepEqual(place(field(fields, 'Delay time')), [4, 6]);
    const index = field(fields, 'Transparent colour index');
    assert.equal(index.swatch_index, flags & 1 ? 5 : null);
    assert.deepEqual(place(field(fields, 'Block terminator')), [7, 8]);
  }
  assert.deepEqual([0, 1, 2, 10].map(played_ms), [100, 100, 20, 100]);
  // The values are the scan's, whatever the bytes say; the bytes only place the fields.
  const bytes = [0x21, 0xF9, 4, 0, 0, 0, 0, 0];
  const told = { complete: true, size: 4, ...control_of(0x09 | 300 << 8 | 7 << 24) };
  const fields = fields_for(kind.extension, bytes, { detail: 0xF9, facts: told });
  assert.deepEqual(['Packed flags', 'Disposal method', 'Transparent colour', 'Delay time',
    'Transparent colour index'].map((name) => field(fields, name).value),
  ['0x9', '...010..: restore to background', '.......1: given', '3.00 s (300 hundredths)', '7']);
  assert.equal(field(fields, 'Transparent colour index').swatch_index, 7);
  // A block the scan could not read whole (cut, or a first sub-block under 4 bytes) is a chain.
  for (const [sub, size] of [[[2, 1, 2, 0], 2], [[4, 1, 2], 4]]) {
    const short = fields_for(kind.extension, [0x21, 0xF9, ...sub], {
      detail: 0xF9, facts: { complete: false, size, ...control_of(0) },
    }, at + 2 + sub.length);
    assert.equal(short.find((f) => f.name === 'Delay time'), undefined);
    assert.ok(short.some((f) => f.name === 'Sub-block 1'), short.map((f) => f.name).join());
  }
  assert.equal(delay_text(3), '0.03 s (3 hundredths)');
});

test('an application block: identifier, code, loop count or buffer size', () => {
  const app = (name, sub) => [0x21, 0xFF, 11, ...Buffer.from(name), ...sub, 0];
  const identified = (name) => ({
    size: 11, identified: true, identifier: Buffer.from(name.slice(0, 8)),
    auth_code: Buffer.from(name.slice(8)),
  });
  const looping = (facts, name = 'NETSCAPE2.0') => ({
    detail: 0xFF,
    facts: { kind: application_kind.looping, loop_count: null, loop_at: null, buffer_given: false,
      buffer_size: 0, ...identified(name), ...facts },
  });
  let fields = fields_for(kind.extension, app('NETSCAPE2.0', [3, 1, 0, 0]),
                          looping({ loop_count: 0, loop_at: at + 14 }));
  assert.equal(field(fields, 'Application identifier').text, 'NETSCAPE');
  assert.equal(field(fields, 'Authentication code').text, '2.0');
  assert.equal(field(fields, 'Loop count').value, 'loops for ever (loop count 0)');
  assert.deepEqual(place(field(fields, 'Loop count')), [16, 18]);
  fields = fields_for(kind.extension, app('ANIMEXTS1.0', [3, 1, 2, 0]),
                      looping({ loop_count: 2, loop_at: at + 14 }, 'ANIMEXTS1.0'));
  assert.equal(field(fields, 'Loop count').value, 'plays 3 times (loop count 2: 2 repeats after the first)');
  fields = fields_for(kind.extension, app('NETSCAPE2.0', [5, 2, 0, 0, 1, 0]),
                      looping({ buffer_given: true, buffer_size: 65536 }));
  assert.equal(field(fields, 'Buffer size').value, '65,536 bytes to read before playing');
  // The count shown is the scan's; a loop sub-block the scan did not read it from (its count
  // comes from a later one) is a plain sub-block.
  fields = fields_for(kind.extension, app('NETSCAPE2.0', [3, 1, 9, 0]),
                      looping({ loop_count: 5, loop_at: at + 14 }));
  assert.equal(field(fields, 'Loop count').loop, 5);
  fields = fields_for(kind.extension, app('NETSCAPE2.0', [3, 1, 9, 0]),
                      looping({ loop_count: 5, loop_at: at + 18 }));
  assert.equal(fields.find((f) => f.name === 'Loop count'), undefined);
  fields = fields_for(kind.extension, app('XMP DataXMP', [2, 0x3C, 0x3E]), {
    detail: 0xFF,
    facts: { kind: application_kind.xmp, loop_count: null, ...identified('XMP DataXMP') },
  });
  assert.equal(fields.find((f) => f.name === 'Loop count'), undefined);
  assert.equal(field(fields, 'Sub-block 1').value, 'length 2 at 0x72, data 0x73 to 0x74');
  assert.equal(loop_text(null), 'plays once (no loop count)');
  assert.equal(loop_text(1), 'plays 2 times (loop count 1: 1 repeat after the first)');
});

test('a comment and a plain text are text, across sub-blocks', () => {
  const markup = '<b>hi</b>';
  let fields = fields_for(kind.extension, [0x21, 0xFE, 4, ...Buffer.from(markup.slice(0, 4)),
    5, ...Buffer.from(markup.slice(4)), 0], { detail: 0xFE });
  assert.equal(field(fields, 'Comment text').text, markup);
  const plain = [0x21, 0x01, 12, 1, 0, 2, 0, 30, 0, 40, 0, 8, 9, 1, 0, 2, ...Buffer.from('ok'), 0];
  const grid = { grid_given: true, left: 1, top: 2, width: 30, height: 40, cell_width: 8,
    cell_height: 9, foreground: 1, background: 0 };
  fields = fields_for(kind.extension, plain, { detail: 0x01, facts: grid });
  assert.equal(field(fields, 'Text grid width').value, '30 pixels');
  assert.equal(field(fields, 'Cell height').value, '9 pixels');
  assert.equal(field(fields, 'Text foreground colour index').value, '1');
  assert.equal(field(fields, 'Text').text, 'ok');
  // No grid where the scan read none; the text is still the sub-blocks after the first.
  fields = fields_for(kind.extension, plain, { detail: 0x01, facts: { ...grid, grid_given: false } });
  assert.equal(fields.find((f) => f.name === 'Text grid width'), undefined);
  assert.equal(field(fields, 'Text').text, 'ok');
});

test('every value is the scan\'s, whatever the bytes say: the bytes only place the fields', () => {
  // Each block's bytes say one thing and the scan's facts another: the fields show the facts,
  // on the bytes' places. [kind, bytes, facts given, expected [field, value or text]...]
  const zeros = (n) => Array(n).fill(0);
  const head = { width: 300, height: 2, flags: 0xBA, background: 7, reserved_byte: 49 };
  const cases = [
    [kind.signature, [...Buffer.from('GIF89a')],
      { header: { signature: Buffer.from('GIF87b'), version: 'GIF87b' } },
      [['Signature', '"GIF"'], ['Version', 'text 87b']]],
    [kind.screen, zeros(7), { header: head },
      [['Screen width', '300 pixels'], ['Screen height', '2 pixels'], ['Packed flags', '0xBA'],
        ['Global table flag', '1.......: present'], ['Global table size', '.....010: 2: 8 colours'],
        ['Background colour index', '7'], ['Pixel aspect ratio', '0x31']]],
    [kind.image, [0x2C, ...zeros(10), 1, 0],
      { image: { left: 1, top: 2, width: 3, height: 4, flags: 0x48, code_size: 5 } },
      [['Left', '1 pixel'], ['Top', '2 pixels'], ['Width', '3 pixels'], ['Height', '4 pixels'],
        ['Packed flags', '0x48'], ['Interlaced', '.1......: yes'], ['Reserved', '...01...: 1: should be 0'],
        ['LZW minimum code size', '5 bits']]],
    [kind.extension, [0x21, 0xFF, 11, ...Buffer.from('NETSCAPE2.0'), 0],
      { detail: 0xFF, facts: { kind: application_kind.other, loop_count: null, size: 11,
        identified: true, identifier: Buffer.from('ANIMEXTS'), auth_code: Buffer.from('1.0') } },
      [['Application identifier', 'text ANIMEXTS'], ['Authentication code', 'text 1.0']]],
    [kind.extension, [0x21, 0xFE, 3, ...Buffer.from('abc'), 0], { detail: 0xFE, text: 'xyz' },
      [['Comment text', 'text xyz']]],
    [kind.extension, [0x21, 0x01, 12, ...zeros(12), 2, ...Buffer.from('ab'), 0],
      { detail: 0x01, text: 'kept', facts: { grid_given: true, left: 9, top: 0, width: 0, height: 0,
        cell_width: 0, cell_height: 0, foreground: 0, background: 0 } },
      [['Text grid left', '9 pixels'], ['Text', 'text kept']]],
  ];
  for (const [k, bytes, given, expected] of cases) {
    const fields = fields_for(k, bytes, given);
    const shown = expected.map(([name]) => {
      const f = field(fields, name);
      return [name, f.text === undefined ? f.value : `text ${f.text}`];
    });
    assert.deepEqual(shown, expected, `block of kind ${k}`);
  }
  // An identifier the scan did not read (a first sub-block of 12 bytes) is not shown.
  const odd = fields_for(kind.extension, [0x21, 0xFF, 12, ...Buffer.from('NETSCAPE2.0x'), 0], {
    detail: 0xFF, facts: { kind: application_kind.other, loop_count: null, size: 12, identified: false },
  });
  assert.equal(field(odd, 'Block size').value, '12 (11 is usual)');
  assert.equal(odd.find((f) => f.name === 'Application identifier'), undefined);
});

test('a descriptor cut short: the scan\'s values up to the cut, no field past it', () => {
  // Cut after the height's first byte: the scan reads the height as 0xFF04 (its missing byte
  // 0xFF, as the report shows it), and the page places no field on a byte the file lacks.
  const bytes = [0x2C, 1, 0, 2, 0, 3, 0, 4];
  const fields = fields_for(kind.image, bytes, {}, at + bytes.length);
  assert.equal(descriptor_read(bytes).height, 0xFF04);
  assert.deepEqual(fields.map((f) => [f.name, f.value]), [
    ['Image separator', '0x2C ","'], ['Left', '1 pixel'], ['Top', '2 pixels'],
    ['Width', '3 pixels'], ['The file ends here', 'at 0x6C, within the block'],
  ]);
});

test('a colour table: each colour its three bytes', () => {
  const fields = fields_for(kind.global_table, [1, 2, 3, 4, 5, 6], { detail: 1 });
  assert.deepEqual(fields.slice(1).map((f) => [f.name, place(f), f.value]), [
    ['Colour 0', [0, 3], 'red 1, green 2, blue 3'], ['Colour 1', [3, 6], 'red 4, green 5, blue 6'],
  ]);
});
