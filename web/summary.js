// The file at a glance, once its first records are in: the version and the screen's size as
// the scan read them, and the global colour table, whose colours the tree's fields show beside their index. It keeps
// the global table's entries of the scan shown.
import { block_at, kind } from './blocks.js';
import { show_swatches, table_entries } from './swatches.js';

export class summary {
  // `page`: { view() the scan shown, read(from, to) the file's bytes }.
  constructor(elements, page) {
    this.elements = elements;
    this.page = page;
    this.reset();
  }

  reset() {
    this.shown = false;
    this.global_entries = null;
  }

  // The red, green and blue of the global table's colour `index`, or null.
  global_color(index) {
    const entries = this.global_entries;
    return entries && 3 * index + 3 <= entries.length ? [...entries.subarray(3 * index, 3 * index + 3)] : null;
  }

  // Once the first three records are in (or the scan is over); `again` after a change of
  // notation, whose words the table's values take.
  show(again = false) {
    const view = this.page.view();
    const { elements } = this;
    if ((this.shown && !again) || (view.blocks.count < 3 && !view.done)) return;
    this.shown = true;
    if (view.blocks.count === 0) return;
    const still = () => this.page.view() === view;
    // The version as the scan read it, as the report has it.
    if (view.header) elements.version.textContent = view.header.version;
    if (view.blocks.count > 1 && block_at(view.blocks, 1).kind === kind.screen) {
      const { figure } = block_at(view.blocks, 1);
      elements.screen.textContent = `${figure & 0xFFFF} × ${figure >>> 16} pixels`;
    }
    const table = view.blocks.count > 2 ? block_at(view.blocks, 2) : null;
    if (table && table.kind === kind.global_table) {
      this.page.read(table.offset, table.offset + (3 << table.detail)).then((bytes) => {
        if (!still()) return;
        this.global_entries = table_entries(bytes, 1 << table.detail);
        show_swatches(this.global_entries, elements.global_swatches, elements.global_swatch_value,
                      view.mode);
        elements.global_table.hidden = false;
      });
    }
  }
}
