// One block in detail: a few facts, the tree of its fields, its text, its local table and
// its bytes in the hex pane, each choosing the other: a field marks its bytes, a byte chooses
// its field.
import { block_at, is_place, kind } from './blocks.js';
import { choose_on_click } from './clicks.js';
import { count_text, hex_text, number_text } from './format.js';
import { extension_facts, image_facts, record_of } from './facts.js';
import { field_holding, fields_of } from './fields.js';

// Bytes of a block read for its tree: enough for every fixed field and the first hundreds of
// sub-blocks; the hex pane shows this many at a time.
export const tree_bytes = 128 << 10;
export const dump_bytes = 1024;

// Where the dump of `block` starts to show `at`: at the block's start when `at` is within the
// first rows, else some rows before `at`, so that both are in view where they can be.
export function dump_start(block, at, file_size) {
  if (is_place(block)) {
    // A warning or the stop is a place: the bytes before it, up to the end of the file.
    return Math.max(0, Math.floor((Math.min(at, file_size) - dump_bytes / 2) / 16) * 16);
  }
  if (at < block.offset + dump_bytes - 256) return block.offset;
  return Math.max(block.offset, Math.floor((at - 256) / 16) * 16);
}

export function dump_end(block, from, file_size) {
  const end = is_place(block) ? file_size : Math.min(block.offset + block.length, file_size);
  return Math.max(from, Math.min(end, from + dump_bytes));
}

// The tree of fields as a list of items, one Tab stop, the arrow keys moving the choice.
export class field_tree {
  constructor(element, choose) {
    this.element = element;
    this.choose = choose;  // choose(index)
    this.fields = [];
    this.chosen = -1;
    // A field is known by its place in the file as well as its index, which another block's
    // tree gives to another field.
    choose_on_click(element, '[data-field]',
                    (item) => `${item.dataset.field} ${item.dataset.from} ${item.dataset.to}`,
                    (item) => choose(Number(item.dataset.field)));
    element.addEventListener('keydown', (event) => {
      const steps = { ArrowDown: 1, ArrowUp: -1, Home: -Infinity, End: Infinity };
      if (!(event.key in steps) || this.fields.length === 0) return;
      event.preventDefault();
      const to = Math.max(0, Math.min(this.fields.length - 1, this.chosen + steps[event.key]));
      choose(to);
    });
  }

  // `swatch(index)`: the colour of a palette index, or null.
  draw(fields, swatch) {
    this.fields = fields;
    this.chosen = -1;
    const items = fields.map((field, index) => {
      const item = document.createElement('div');
      item.className = `field t${1 + ((field.tone - 1) % 6)}`;
      item.id = `field-${index}`;
      item.dataset.field = String(index);
      item.dataset.from = String(field.from);
      item.dataset.to = String(field.to);
      item.setAttribute('role', 'treeitem');
      item.setAttribute('aria-level', String(field.level));
      item.setAttribute('aria-selected', 'false');
      item.style.setProperty('--level', String(field.level - 1));
      const name = document.createElement('span');
      name.className = 'field-name';
      name.textContent = field.name;
      const value = document.createElement('span');
      value.className = 'field-value';
      if (field.text !== undefined) {
        value.classList.add('field-text');
        const shown = [...field.text.slice(0, 400)].slice(0, 200).join('');
        value.textContent = JSON.stringify(shown) + (shown.length < field.text.length ? ' …' : '');
      } else value.textContent = field.value;
      const place = document.createElement('span');
      place.className = 'field-place';
      place.textContent = field.to - field.from > 1
        ? `${hex_text(field.from)}–${hex_text(field.to - 1)}`
        : field.to > field.from ? hex_text(field.from) : `at ${hex_text(field.from)}`;
      item.append(name, value);
      if (field.swatch_index !== undefined && field.swatch_index !== null) {
        const rgb = swatch(field.swatch_index);
        if (rgb) {
          const chip = document.createElement('span');
          chip.className = 'chip';
          chip.style.backgroundColor = `rgb(${rgb.join(', ')})`;
          chip.title = `colour ${field.swatch_index} of the global table: ${rgb.join(', ')}`;
          item.append(chip);
        }
      }
      item.append(place);
      return item;
    });
    this.element.replaceChildren(...items);
    this.element.removeAttribute('aria-activedescendant');
    // Another block's tree starts at its top, whatever the one before was scrolled to.
    this.element.scrollTop = 0;
  }

  mark(index) {
    const items = this.element.children;
    if (this.chosen >= 0 && items[this.chosen]) {
      items[this.chosen].classList.remove('chosen');
      items[this.chosen].setAttribute('aria-selected', 'false');
    }
    this.chosen = index;
    if (index < 0 || !items[index]) return;
    items[index].classList.add('chosen');
    items[index].setAttribute('aria-selected', 'true');
    this.element.setAttribute('aria-activedescendant', items[index].id);
    // The item's place within the tree's scrolled content: its offsetTop is from whichever
    // ancestor is positioned, which the layout does not fix.
    const item = items[index];
    const box = this.element;
    const top = item.getBoundingClientRect().top - box.getBoundingClientRect().top - box.clientTop +
      box.scrollTop;
    if (top < box.scrollTop || top + item.offsetHeight > box.scrollTop + box.clientHeight) {
      box.scrollTop = Math.max(0, top - box.clientHeight / 3);
    }
  }
}

// A block's fields with what the scan told of it (`scan`: the scan shown, its records, its
// header, aspect ratio and texts; see fields_of), placed on its bytes, read from the file by
// `read(from, to)`; `lzw` is the LZW check of an image. With them the extension's facts.
export async function read_fields(scan, block, file_size, read, lzw = null) {
  if (is_place(block)) return { fields: [], bytes: new Uint8Array(0), facts: null };
  const { blocks } = scan;
  const end = Math.min(block.offset + block.length, file_size, block.offset + tree_bytes);
  const facts = block.kind === kind.extension ? extension_facts(scan.extensions, block) : null;
  const [bytes, text] = await Promise.all([
    read(block.offset, end), facts && facts.text ? scan.texts.text(facts.text) : '',
  ]);
  const record = block.kind === kind.image ? record_of(scan.images, block.index) : -1;
  const image = record === -1 ? null : image_facts(scan.images, record);
  let table_bytes = null;
  if (block.kind === kind.image && block.index + 1 < blocks.count) {
    const next = block_at(blocks, block.index + 1);
    if (next.kind === kind.local_table) table_bytes = 3 << next.detail;
  }
  const fields = fields_of(block, bytes, {
    file_size, table_bytes, header: scan.header, aspect: scan.aspect, image, facts, text, lzw,
  });
  return { fields, bytes, facts };
}

export { field_holding, count_text, number_text };
