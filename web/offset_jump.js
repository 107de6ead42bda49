// Going to an offset: typed into the form, or named by the page's address (`#offset=…`,
// address.js). It owns the offset asked for before the scan has reached it, which it tries
// again as each chunk of blocks comes, and forgets at a new scan.
import { offset_in, parse_offset } from './address.js';
import { block_holding } from './blocks.js';
import { hex_text, size_text } from './format.js';

export class offset_jump {
  // `page`: { view() the scan shown, size() the file's, select(index, options) a block chosen }.
  constructor(elements, page) {
    this.elements = elements;
    this.page = page;
    this.pending = null;
    elements.jump.addEventListener('submit', (event) => {
      event.preventDefault();
      const at = parse_offset(elements.jump_offset.value);
      if (at === null) {
        elements.jump_note.textContent = 'An offset is a decimal number or 0x and hexadecimal digits.';
        return;
      }
      this.go(at);
    });
    window.addEventListener('hashchange', () => {
      const at = this.in_address();
      if (at !== null) this.go(at, false);
    });
  }

  in_address() { return offset_in(location.hash); }

  // A new scan: nothing is waited for.
  reset() { this.pending = null; }

  // Another file: the offset typed and the address are of the file before.
  forget() {
    history.replaceState(null, '', location.pathname + location.search);
    this.elements.jump_offset.value = '';
    this.elements.jump_note.textContent = '';
  }

  // More blocks came: the offset waited for may be among them.
  came() {
    if (this.pending !== null) this.go(this.pending, false);
  }

  go(at, keep_address = true) {
    const view = this.page.view();
    if (!view) return;
    const { elements } = this;
    elements.jump_offset.value = hex_text(at);
    const index = block_holding(view.blocks, at);
    if (index === -1) {
      const size = this.page.size();
      this.pending = view.done ? null : at;
      elements.jump_note.textContent = view.done
        ? (at >= size ? `Past the end of the file (${size_text(size)}).`
          : 'No block holds that offset.')
        : 'Not scanned yet.';
      return;
    }
    this.pending = null;
    elements.jump_note.textContent = '';
    if (keep_address) history.replaceState(null, '', `#offset=${hex_text(at)}`);
    this.page.select(index, { keep_address: false, at });
  }
}
