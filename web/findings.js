// The findings the scan's meaning decoder and LZW check told, in their words, each at the
// offset of the block it concerns (the module keeps the first 10,000 of a scan: see
// quarvel_web.cpp). A block's are found by their offsets.
import { is_place, kind } from './blocks.js';
import { number_list } from './records.js';

export class findings {
  constructor() {
    this.offsets = new number_list();
    this.texts = [];
    this.sorted = null;
  }

  add(offset, text) {
    this.offsets.push(offset);
    this.texts.push(text);
    this.sorted = null;
  }

  get count() { return this.offsets.count; }

  // The offsets in order, for the rows drawn: sorted again only after more came.
  in_order() {
    if (!this.sorted) {
      this.sorted = this.offsets.values.slice(0, this.offsets.count).sort();
    }
    return this.sorted;
  }

  // How many are about `block`, as `of` finds them (the LZW fault among them), in a search
  // rather than a pass: each row of the list asks as it is drawn.
  count_of(block) {
    if (block.kind === kind.signature || is_place(block) || this.offsets.count === 0) return 0;
    const end = block.kind === kind.image ? block.offset + block.length : block.offset + 1;
    const sorted = this.in_order();
    const first = (at) => {
      let low = 0;
      let high = sorted.length;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (sorted[middle] < at) low = middle + 1;
        else high = middle;
      }
      return low;
    };
    return first(end) - first(block.offset);
  }

  // Those about `block`: at its offset, and for an image within it but at `lzw_fault`, which
  // its LZW check tells. The header and places (warnings, the stop) have none.
  of(block, lzw_fault = -1) {
    const found = [];
    if (block.kind === kind.signature || is_place(block)) return found;
    const end = block.kind === kind.image ? block.offset + block.length : block.offset + 1;
    for (let index = 0; index < this.offsets.count; index += 1) {
      const at = this.offsets.at(index);
      if (at >= block.offset && at < end && at !== lzw_fault) found.push(this.texts[index]);
    }
    return found;
  }

  // The finding told at `at`, if any.
  at(at) {
    for (let index = 0; index < this.offsets.count; index += 1) {
      if (this.offsets.at(index) === at) return this.texts[index];
    }
    return null;
  }
}
