// One block's facts beside its tree: where it is, its size, what the scan's records and its
// LZW check say of it, its findings; a comment's, a plain text's or the version's text, cut;
// an image's local table in colours.
import { block_at, fatal, kind, lzw_of, lzw_text } from './blocks.js';
import { image_facts, record_of } from './facts.js';
import { count_text, hex_text, number_text } from './format.js';
import { show_swatches, table_entries } from './swatches.js';

// A comment's or a plain text's text is shown up to this many characters.
const text_characters = 2000;

export class block_facts {
  // `page`: { view() the scan shown, read(from, to) the file's bytes }.
  constructor(elements, page) {
    this.elements = elements;
    this.page = page;
  }

  add(term, value) {
    const dt = document.createElement('dt');
    dt.textContent = term;
    const dd = document.createElement('dd');
    dd.textContent = value;
    this.elements.detail_facts.append(dt, dd);
    return [dt, dd];
  }

  // The image record of an image block: the records are in file order, as their blocks are.
  image_of(block) { return record_of(this.page.view().images, block.index); }

  // The LZW check of image record `image`, its fault in the scan's words when it told them.
  lzw(image) {
    const view = this.page.view();
    const lzw = lzw_of(view.images, image);
    if (lzw && lzw.fault) lzw.fault.text = view.findings.at(lzw.fault.offset) ?? lzw.fault.text;
    return lzw;
  }

  show(block) {
    const view = this.page.view();
    this.elements.detail_facts.replaceChildren();
    if (block.kind === kind.stop) {
      this.add('Stopped at', block.detail === fatal.not_gif
        ? `${hex_text(block.offset)}: the file does not start with G, so it is no GIF`
        : `${hex_text(block.offset)}, the end of the file, within the block at ` +
          `${hex_text(block.figure)}`);
      return;
    }
    this.add('Offset', `${hex_text(block.offset)} (${number_text(block.offset)})`);
    if (block.kind !== kind.warning) this.add('Length', count_text(block.length, 'byte'));
    let fault = -1;
    if (block.kind === kind.image) {
      const image = this.image_of(block);
      if (image !== -1) {
        const { width, height, code_size } = image_facts(view.images, image);
        this.add('Size', `${width} × ${height} pixels`);
        // The estimate comes with the data's end: data cut short by the file's end has none.
        const ended = (view.images.word(image, 5) & 4) !== 0;
        this.add('Data bytes', `${number_text(view.images.wide(image, 1))} ` +
          (ended ? `out of possible ${number_text(view.images.word(image, 3))}`
            : 'as its sub-blocks\' lengths declare them, the file ending within the data'));
        this.add('LZW code size', String(code_size));
        const lzw = this.lzw(image);
        if (lzw) this.add('LZW check', lzw_text(lzw));
        fault = lzw && lzw.fault ? lzw.fault.offset : -1;
      }
    }
    // A block cut by the file's end is counted from its fields (show_data), once they are read.
    if (block.kind === kind.extension && !(block.flags & 1)) {
      this.add('Data bytes', number_text(block.figure) +
        (block.detail === 0xFF ? ', the identifier\'s sub-block\'s among them' : ''));
    }
    if ((block.kind === kind.image || block.kind === kind.extension) && (block.flags & 1)) {
      this.add('Ends', 'where the file ends');
    }
    for (const text of view.findings.of(block, fault)) this.add('Finding', text);
  }

  // The data bytes of an extension cut by the file's end, which the scan counts only at a
  // block's end: those of the sub-blocks its fields found, as far as they were read.
  show_data(block, fields) {
    if (block.kind !== kind.extension || !(block.flags & 1)) return;
    let data = 0;
    for (const field of fields) {
      if (field.length_byte !== undefined) data += Math.max(0, field.to - field.length_byte - 1);
    }
    const read_all = !fields.some((field) => field.name === 'Not read further');
    const item = this.add('Data bytes', `${read_all ? '' : 'at least '}${number_text(data)} ` +
      'before the file ends, within the block');
    // In its place, after the length and before the rest.
    const length = [...this.elements.detail_facts.children].find((dt) => dt.textContent === 'Length');
    if (item && length) length.nextElementSibling.after(...item);
  }

  // The text of a comment, a plain text or the version (the header's, as the report has
  // it), cut, with its size after it: the scan's, with the whole text's length in the
  // extension's `facts`.
  show_text(block, fields, facts) {
    const { elements } = this;
    const view = this.page.view();
    elements.detail_text.hidden = true;
    const field = block.kind === kind.signature ? { text: view.header.version }
      : fields.find((f) => f.text_of);
    if (!field) return;
    // A text cut by the file's end has no whole length: the scan tells it at the block's end.
    const cut_short = block.kind === kind.extension && (block.flags & 1) !== 0;
    const whole = block.kind === kind.extension ? (facts && facts.text ? facts.text.length : 0)
      : field.text.length;
    const cut = [...field.text.slice(0, 2 * text_characters)].slice(0, text_characters).join('');
    elements.detail_text_title.textContent = block.kind === kind.signature ? 'Version text'
      : block.detail === 0xFE ? 'Comment' : 'Text';
    elements.detail_text_body.textContent = cut;
    const size = count_text(whole, 'byte');
    elements.detail_text_note.textContent = cut_short
      ? `${cut.length < field.text.length ? 'The first ' : ''}${count_text(cut.length, 'character')}, ` +
        'where the file ends within the block.'
      : cut.length < field.text.length ||
      new TextEncoder().encode(cut).length < whole
      ? `The first ${count_text(cut.length, 'character')} of ${size}.` : `${size} in all.`;
    elements.detail_text.hidden = false;
  }

  // `still()`: whether the block is still the one shown once its colours are read.
  show_local_table(block, still) {
    const { elements } = this;
    const view = this.page.view();
    elements.local_table.hidden = true;
    let table = null;
    if (block.kind === kind.local_table) table = block;
    else if (block.kind === kind.image && block.index + 1 < view.blocks.count) {
      const next = block_at(view.blocks, block.index + 1);
      if (next.kind === kind.local_table) table = next;
    }
    if (table === null) return;
    this.page.read(table.offset, table.offset + (3 << table.detail)).then((bytes) => {
      if (!still()) return;
      show_swatches(table_entries(bytes, 1 << table.detail), elements.local_swatches,
                    elements.local_swatch_value, view.mode);
      elements.local_table.hidden = false;
    });
  }
}
