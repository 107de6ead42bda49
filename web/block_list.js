// The list of blocks, a screenful of rows at a time whatever its length (scroller.js): each
// row its offset, its name and its length; one block chosen, from a click, the arrow keys,
// or anywhere else on the page, which the chosen block's detail then shows. The choice is the
// scan's `selected`, which stays with the scan shown.
import { block_at, length_text } from './blocks.js';
import { choose_on_click } from './clicks.js';
import { count_text, hex_text } from './format.js';
import { scroller } from './scroller.js';

export class block_list {
  // `page`: { view() the scan shown, name(block) its row's name, show(block, at, exact) its
  //           detail, detail() the element the detail is drawn in }.
  constructor(element, page) {
    this.element = element;
    this.page = page;
    this.rows = new scroller(element, 'block-row', (row, index) => this.fill(row, index));
    // The rows are filled again at each scroll and as the scan sends more: a row is known by
    // its block's index.
    choose_on_click(element, '.block-row', (row) => row.dataset.index,
                    (row) => this.select(Number(row.dataset.index)));
    element.addEventListener('keydown', (event) => this.move(event));
  }

  fill(row, index) {
    const view = this.page.view();
    const block = block_at(view.blocks, index);
    row.id = `block-row-${index}`;
    row.setAttribute('role', 'option');
    row.setAttribute('aria-posinset', String(index + 1));
    row.setAttribute('aria-setsize', String(view.blocks.count));
    row.setAttribute('aria-selected', String(index === view.selected));
    row.dataset.index = String(index);
    row.dataset.kind = String(block.kind);
    row.dataset.offset = String(block.offset);
    row.dataset.length = String(block.length);
    row.className = `block-row kind-${block.kind}${index === view.selected ? ' selected' : ''}`;
    const place = document.createElement('span');
    place.className = 'offset';
    place.textContent = hex_text(block.offset);
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = this.page.name(block);
    const size = document.createElement('span');
    size.className = 'length';
    size.textContent = length_text(block);
    row.replaceChildren(place, name, size);
    // The whole name where the row's width cuts it.
    row.title = `${place.textContent}: ${name.textContent}, ${size.textContent}`;
    // A block with findings is marked where it is listed, before anyone chooses it.
    const found = view.findings.count_of(block);
    if (found > 0) {
      const mark = document.createElement('span');
      mark.className = 'finding-mark';
      mark.textContent = '⚠';
      mark.title = `${count_text(found, 'finding')}: choose the block to read ${found === 1 ? 'it' : 'them'}`;
      name.after(mark);
    }
  }

  // A choice brings the detail into view when it is out of it: on a phone, below the list;
  // from the chart or the frames, above them.
  bring_detail() {
    const detail = this.page.detail();
    const { top } = detail.getBoundingClientRect();
    if (top < 0 || top > window.innerHeight / 2) detail.scrollIntoView({ block: 'start' });
  }

  // Chooses block `index`, showing byte `at` of it (its first by default).
  select(index, { keep_address = true, bring = true, at = null } = {}) {
    const view = this.page.view();
    if (!view || index < 0 || index >= view.blocks.count) return;
    view.selected = index;
    this.rows.scroll_to(index);
    this.rows.draw();
    this.element.setAttribute('aria-activedescendant', `block-row-${index}`);
    const block = block_at(view.blocks, index);
    const byte = at ?? block.offset;
    if (keep_address) history.replaceState(null, '', `#offset=${hex_text(byte)}`);
    this.page.show(block, byte, at !== null);
    if (bring) this.bring_detail();
  }

  move(event) {
    const view = this.page.view();
    const { rows } = this;
    if (!view || view.blocks.count === 0) return;
    const page = Math.max(1, rows.visible() - 1);
    const steps = {
      ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page, Home: -Infinity, End: Infinity,
    };
    if (!(event.key in steps)) {
      if (event.key === 'Enter' && view.selected === -1) this.select(rows.first);
      return;
    }
    event.preventDefault();
    const from = view.selected === -1 ? rows.first - 1 : view.selected;
    this.select(Math.max(0, Math.min(view.blocks.count - 1, from + steps[event.key])), { bring: false });
  }
}
