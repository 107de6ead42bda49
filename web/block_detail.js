// The chosen block in detail: its facts (block_facts.js), the tree of its fields (detail.js)
// and its bytes in the hex pane (hex.js), each choosing the other: a field marks its bytes, a
// byte chooses its field; its lines in the report marked. It owns what is shown: the block,
// its fields, the field and the byte chosen, where the dump starts, and which of the reads
// under way is the latest.
import { block_at, block_holding, is_place, kind } from './blocks.js';
import { dump_bytes, dump_end, dump_start, field_holding, read_fields } from './detail.js';
import { count_text, hex_text } from './format.js';

export class block_detail {
  // `page`: { view() the scan shown, size() the file's, read(from, to) its bytes,
  //           select(index, options) a block chosen, name(block), global_color(index),
  //           mark_report(block) its lines marked }; `facts`, `tree` and `hex` its panes.
  constructor(elements, page, { facts, tree, hex }) {
    Object.assign(this, { elements, page, facts, tree, hex });
    this.reset();
  }

  reset() {
    Object.assign(this, {
      block: null, fields: [], field: -1, target: -1, lzw_fault: -1, dump_from: 0, serial: 0,
      dumps: 0, choices: 0,
    });
  }

  // Shows `block` at byte `at`: that byte chosen when `exact`.
  async show(block, at, exact) {
    const { elements, page } = this;
    this.serial += 1;
    const { serial, choices } = this;
    const chosen = page.view();
    const still = () => page.view() === chosen && this.serial === serial;
    elements.detail.hidden = false;
    elements.hex_box.hidden = false;
    elements.detail.dataset.index = String(block.index);
    delete elements.detail.dataset.ready;
    elements.detail_title.textContent = page.name(block);
    this.facts.show(block);
    this.facts.show_local_table(block, still);
    const image = block.kind === kind.image ? this.facts.image_of(block) : -1;
    const lzw = image === -1 ? null : this.facts.lzw(image);
    this.lzw_fault = lzw && lzw.fault ? lzw.fault.offset : -1;
    const { fields, facts } = await read_fields(chosen, block, page.size(), page.read, lzw);
    if (!still()) return;
    // A byte or a field of this very block chosen while its fields were read again (as after
    // a change of notation) is the person's latest choice: it stays.
    const kept = this.choices !== choices && this.block?.index === block.index;
    this.fields = fields;
    this.block = block;
    this.tree.draw(fields, page.global_color);
    this.facts.show_text(block, fields, facts);
    this.facts.show_data(block, fields);
    if (!kept) {
      this.target = exact ? at : -1;
      this.field = exact ? field_holding(fields, at) : -1;
    }
    this.tree.mark(this.field);
    if (kept) {
      const shown = this.target >= 0 ? this.target : this.field >= 0 ? fields[this.field].from : at;
      await this.dump(block, this.dump_from, shown);
    } else await this.dump(block, dump_start(block, at, page.size()), at);
    await page.mark_report(block);
    if (still()) elements.detail.dataset.ready = String(block.index);
  }

  // The cut file's end, when the dump reaches it.
  cut_at() {
    const { status } = this.page.view();
    return status === 2 || status === 3 ? this.page.size() : -1;
  }

  async dump(block, from, at = -1) {
    const { elements, page, hex } = this;
    const size = page.size();
    this.dump_from = from;
    const to = dump_end(block, from, size);
    const { serial } = this;
    // Only the latest dump asked for is drawn, whichever read ends first.
    this.dumps += 1;
    const { dumps } = this;
    const chosen = page.view();
    const bytes = await page.read(from, to);
    if (page.view() !== chosen || this.serial !== serial || this.dumps !== dumps) return;
    const end = from + bytes.length;
    const field = this.field >= 0 ? this.fields[this.field] : null;
    const place = is_place(block) ? block.offset : -1;
    const cut = this.cut_at();
    // The keys move from the byte chosen, or else from the chosen field's first byte.
    hex.cursor = is_place(block) ? -1 : this.target >= 0 && at >= 0 ? at : field ? field.from : -1;
    hex.draw(bytes, from, {
      fields: this.fields, chosen: field,
      target: place >= 0 ? place : this.target, cut, block_start: block.offset,
      file_size: size, fault: this.lzw_fault,
    });
    const { dataset } = elements.hex;
    dataset.from = String(from);
    dataset.to = String(end);
    dataset.index = String(block.index);
    hex.show(place >= 0 ? place : at >= 0 ? at : from, block.offset);
    const whole = is_place(block) ? null : Math.min(block.offset + block.length, size);
    elements.hex_note.textContent = chosen.unreadable ? 'The file can no longer be read.'
      : bytes.length === 0 && cut !== size ? 'No bytes.'
      : `${hex_text(from)} to ${hex_text(Math.max(from, end - 1))}` +
        (whole !== null && (from > block.offset || end < whole)
          ? `, of the block's ${count_text(block.length, 'byte')}` : '') +
        (end === size ? `, the end of the file${cut >= 0 ? ', cut short (marked ◀)' : ''}` : '');
    elements.hex_back.disabled = whole === null || from <= block.offset;
    elements.hex_next.disabled = whole === null || end >= whole;
  }

  // The chosen block's bytes a pane earlier or later.
  page_dump(direction) {
    const view = this.page.view();
    if (!view || view.selected === -1) return;
    const block = block_at(view.blocks, view.selected);
    this.dump(block, Math.max(block.offset, this.dump_from + direction * dump_bytes));
  }

  // The dump drawn again as it is, as when the pane's width changes.
  redraw() {
    if (this.block) this.dump(this.block, this.dump_from, this.target);
  }

  // While another block's detail is on its way, the tree and the hex pane still show the
  // block before: a choice in them is the latest, and chooses that block again.
  choose_shown_block() {
    if (this.block.index !== this.page.view().selected) {
      this.page.select(this.block.index, { bring: false });
    }
    this.choices += 1;
  }

  // A field chosen in the tree: its bytes marked, in view.
  choose_field(index) {
    if (!this.page.view() || !this.block || !this.fields[index]) return;
    this.choose_shown_block();
    this.field = index;
    this.tree.mark(index);
    const field = this.fields[index];
    const { block } = this;
    this.target = -1;
    // A link shared now names the field chosen, not a byte chosen before it.
    history.replaceState(null, '', `#offset=${hex_text(field.from)}`);
    const from = field.from >= this.dump_from && field.from < this.dump_from + dump_bytes
      ? this.dump_from : dump_start(block, field.from, this.page.size());
    this.dump(block, from, field.from);
  }

  // A byte chosen in the hex pane: the field that holds it chosen in the tree.
  choose_byte(at) {
    const view = this.page.view();
    if (!view || !this.block) return;
    const { block } = this;
    if (is_place(block) || at < block.offset || at >= block.offset + block.length) {
      const index = block_holding(view.blocks, at);
      if (index !== -1) this.page.select(index, { at, bring: false });
      return;
    }
    this.choose_shown_block();
    this.field = field_holding(this.fields, at);
    this.tree.mark(this.field);
    this.target = at;
    history.replaceState(null, '', `#offset=${hex_text(at)}`);
    this.dump(block, this.dump_from, at);
  }
}
