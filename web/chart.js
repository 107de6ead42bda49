// The chart: each image's compressed data against the packed size of its pixels, one bar an
// image up to 300, beyond that one for each group (its image whose data is largest against
// its estimate). The chart is one listbox: one Tab stop, the arrow keys move between bars, a
// click anywhere in a bar's column or Enter chooses its image's block.
import { block_at } from './blocks.js';
import { choose_on_click } from './clicks.js';
import { hex_text, number_text } from './format.js';

export const chart_bars = 300;
const space = 'http://www.w3.org/2000/svg';

// The bars, from the images' records: [{ first, last, image }] over the measured images.
export function bars_of(images) {
  const measured = [];
  for (let image = 0; image < images.count; image += 1) {
    if (images.word(image, 5) & 4) measured.push(image);
  }
  const count = measured.length;
  const group_size = Math.max(1, Math.ceil(count / chart_bars));
  const bars = [];
  for (let first = 0; first < count; first += group_size) {
    let chosen = measured[first];
    let worst = -1;
    for (let nth = first; nth < Math.min(count, first + group_size); nth += 1) {
      const image = measured[nth];
      const ratio = images.wide(image, 1) / Math.max(1, images.word(image, 3));
      if (ratio > worst) {
        worst = ratio;
        chosen = image;
      }
    }
    bars.push({ first, last: Math.min(count, first + group_size) - 1, image: chosen });
  }
  let over = 0;
  for (const image of measured) if (images.wide(image, 1) > images.word(image, 3)) over += 1;
  return { bars, group_size, count, over };
}

export class chart {
  constructor(svg, note, choose) {
    this.svg = svg;
    this.note = note;
    this.choose = choose;  // choose(block index)
    this.active = 0;
    this.items = [];
    svg.setAttribute('role', 'listbox');
    svg.setAttribute('tabindex', '0');
    choose_on_click(svg, '.bar', (bar) => `${bar.dataset.nth} ${bar.dataset.offset}`,
                    (bar) => this.pick(Number(bar.dataset.nth)));
    svg.addEventListener('keydown', (event) => this.on_key(event));
  }

  draw(blocks, images) {
    const { bars, group_size, count, over } = bars_of(images);
    const svg = this.svg;
    svg.replaceChildren();
    this.items = [];
    this.active = 0;
    if (count === 0) return false;
    let top = 1;
    for (const bar of bars) top = Math.max(top, images.wide(bar.image, 1), images.word(bar.image, 3));
    const width = Math.max(320, bars.length * 12);
    const height = 160;
    const step = width / bars.length;
    svg.setAttribute('viewBox', `0 0 ${width} ${height + 4}`);
    svg.setAttribute('width', String(width));
    svg.setAttribute('height', String(height + 4));
    bars.forEach((bar, nth) => {
      const data = images.wide(bar.image, 1);
      const possible = images.word(bar.image, 3);
      const block = block_at(blocks, images.word(bar.image, 0));
      const group = document.createElementNS(space, 'g');
      const label = (group_size > 1 ? `Images ${bar.first + 1} to ${bar.last + 1}, largest ` +
        `against its estimate: image ${block.figure}` : `Image ${block.figure}`) +
        `: ${number_text(data)} data bytes out of possible ${number_text(possible)}, at ` +
        `${hex_text(block.offset)}`;
      group.id = `bar-${nth}`;
      group.setAttribute('role', 'option');
      group.setAttribute('aria-label', label);
      group.setAttribute('aria-selected', 'false');
      group.classList.add('bar');
      if (data > possible) group.classList.add('over');
      Object.assign(group.dataset, {
        nth: String(nth), image: String(block.figure), offset: String(block.offset),
        block: String(block.index), dataBytes: String(data), possibleBytes: String(possible),
      });
      const title = document.createElementNS(space, 'title');
      title.textContent = label;
      const x = nth * step;
      const scale = (value) => Math.max(value > 0 ? 1 : 0, (value / top) * height);
      const rect = (cls, left, wide, value) => {
        const shape = document.createElementNS(space, 'rect');
        shape.classList.add(cls);
        shape.setAttribute('x', (x + step * left).toFixed(1));
        shape.setAttribute('width', (step * wide).toFixed(1));
        shape.setAttribute('y', (height - scale(value) + 2).toFixed(1));
        shape.setAttribute('height', scale(value).toFixed(1));
        return shape;
      };
      // The whole column takes a click, not only the thin filled part.
      const hit = rect('hit', 0, 1, top);
      hit.setAttribute('y', '0');
      hit.setAttribute('height', String(height + 4));
      group.append(title, hit, rect('estimate', 0.1, 0.8, possible), rect('data', 0.25, 0.5, data));
      svg.append(group);
      this.items.push(group);
    });
    this.note.textContent = `For each ${group_size > 1 ? `group of ${number_text(group_size)} ` +
      'images, the one whose data is largest against its estimate' : 'image'}: its compressed ` +
      `data bytes (filled) against the packed size of its pixels (outlined); ${number_text(over)} ` +
      `of ${number_text(count)} measured images hold more data than the estimate (marked). ` +
      'Choose a bar (a click, or the arrow keys and Enter) for its image\'s block.';
    this.mark(0);
    return true;
  }

  mark(nth) {
    if (this.items.length === 0) return;
    this.items[this.active]?.setAttribute('aria-selected', 'false');
    this.items[this.active]?.classList.remove('active');
    this.active = Math.max(0, Math.min(this.items.length - 1, nth));
    const item = this.items[this.active];
    item.setAttribute('aria-selected', 'true');
    item.classList.add('active');
    this.svg.setAttribute('aria-activedescendant', item.id);
  }

  pick(nth) {
    this.mark(nth);
    this.choose(Number(this.items[this.active].dataset.block));
  }

  on_key(event) {
    const steps = { ArrowRight: 1, ArrowLeft: -1, ArrowDown: 1, ArrowUp: -1, Home: -Infinity, End: Infinity };
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      this.pick(this.active);
      return;
    }
    if (!(event.key in steps)) return;
    event.preventDefault();
    this.mark(this.active + steps[event.key]);
    const item = this.items[this.active];
    item?.querySelector('.hit')?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }
}
