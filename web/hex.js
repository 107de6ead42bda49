// The hex pane: a block's bytes in rows of 16 (8 on a narrow screen), each byte in hex and as
// a character, coloured by the field that holds it. A byte is chosen by a click or the arrow
// keys; the chosen field's bytes, the byte an address names and the end of a cut file are
// marked.
import { choose_on_click } from './clicks.js';
import { holds } from './fields.js';
import { hex_text } from './format.js';

// Characters a row takes: its offset, two spaces, three a byte and one more at the half, a
// space, the bytes as characters between bars.
export const row_characters = (per_row, digits) => digits + 2 + 3 * per_row + 1 + per_row + 2;

// How many bytes a row holds in a pane `characters` wide: 16 when they fit, else 8.
export function bytes_per_row(characters, digits) {
  return characters >= row_characters(16, digits) ? 16 : 8;
}

// Digits of the offsets: 8, or more for a file past 4 GiB.
export const offset_digits = (file_size) => Math.max(8, (Math.max(1, file_size) - 1).toString(16).length);

// The tone of each byte from `start` to `end`: the top-level field's that holds it, 0 for none.
export function tones(fields, start, end) {
  const tone = new Uint8Array(Math.max(0, end - start));
  for (const field of fields) {
    if (field.level !== 1) continue;
    for (let at = Math.max(start, field.from); at < Math.min(end, field.to); at += 1) {
      tone[at - start] = 1 + ((field.tone - 1) % 6);
    }
  }
  return tone;
}

export class hex_pane {
  constructor(element, choose_byte) {
    this.element = element;
    this.choose_byte = choose_byte;
    this.start = 0;
    this.end = 0;
    this.cursor = -1;
    this.char_px = 0;
    // The pane is drawn anew at each choice: a byte is known by its offset.
    choose_on_click(element, '[data-at]', (cell) => cell.dataset.at,
                    (cell) => choose_byte(Number(cell.dataset.at)));
    element.addEventListener('keydown', (event) => this.on_key(event));
  }

  // Characters across the pane, from a probe of ten.
  characters() {
    if (this.char_px === 0) {
      const probe = document.createElement('span');
      probe.textContent = '0123456789';
      this.element.append(probe);
      this.char_px = probe.getBoundingClientRect().width / 10;
      probe.remove();
    }
    const style = getComputedStyle(this.element);
    const inner = this.element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return this.char_px > 0 ? Math.floor(inner / this.char_px) : 80;
  }

  // Draws `bytes` (the file's from `start`). `marks`: { fields, chosen: the field chosen or null,
  // target, cut (the offset where a cut file ends, or -1), fault (the byte where the first LZW
  // fault's code starts, or -1), block_start, file_size }.
  draw(bytes, start, marks) {
    this.start = start;
    this.end = start + bytes.length;
    this.marks = marks;
    const digits = offset_digits(marks.file_size);
    const per_row = bytes_per_row(this.characters(), digits);
    this.per_row = per_row;
    const tone = tones(marks.fields, start, this.end);
    const { chosen } = marks;
    const rows = [];
    const first_row = Math.floor(start / per_row) * per_row;
    const last_row = Math.max(first_row, Math.floor(Math.max(start, this.end - 1) / per_row) * per_row);
    const cut_row = marks.cut >= 0 && marks.cut === this.end ? Math.floor(marks.cut / per_row) * per_row : -1;
    for (let row = first_row; row <= Math.max(last_row, cut_row); row += per_row) {
      const line = document.createElement('div');
      line.className = 'hex-row';
      line.dataset.row = String(row);
      const offset = document.createElement('span');
      offset.className = 'hex-offset';
      offset.textContent = row.toString(16).padStart(digits, '0');
      const hex = document.createElement('span');
      hex.className = 'hex-bytes';
      const text = document.createElement('span');
      text.className = 'hex-text';
      for (let at = row; at < row + per_row; at += 1) {
        const shown = at >= start && at < this.end;
        const gap = at % per_row === per_row / 2 - 1 ? '  ' : ' ';
        if (!shown) {
          if (at === marks.cut) {
            const end = document.createElement('span');
            end.className = 'cut';
            end.textContent = '◀';
            end.title = `The file ends here, at ${hex_text(at)}`;
            hex.append(end, ` ${gap}`);
            text.append(' ');
          } else {
            hex.append(`  ${gap}`);
            text.append(' ');
          }
          continue;
        }
        const byte = bytes[at - start];
        const classes = `t${tone[at - start]}${chosen && holds(chosen, at) ? ' chosen' : ''}` +
          `${at === marks.target ? ' target' : ''}${at === this.cursor ? ' cursor' : ''}` +
          `${at === marks.fault ? ' fault' : ''}`;
        const cell = document.createElement('span');
        cell.className = `b ${classes}`;
        cell.dataset.at = String(at);
        cell.textContent = byte.toString(16).padStart(2, '0');
        hex.append(cell, gap);
        const char = document.createElement('span');
        char.className = `c ${classes}`;
        char.dataset.at = String(at);
        char.textContent = byte >= 0x20 && byte < 0x7F ? String.fromCharCode(byte) : '.';
        text.append(char);
      }
      line.append(offset, '  ', hex, '|', text, '|');
      rows.push(line);
    }
    this.element.replaceChildren(...rows);
    this.element.dataset.perRow = String(per_row);
  }

  // Whether the rows drawn hold as many bytes as the pane's width takes now.
  fits() {
    return !this.marks || bytes_per_row(this.characters(), offset_digits(this.marks.file_size)) === this.per_row;
  }

  // Scrolls the pane so that the block's start and `at` are both in view, or `at` alone
  // when they are too far apart.
  show(at, block_start) {
    const rows = this.element.children;
    if (rows.length === 0) return;
    const row_px = rows[0].getBoundingClientRect().height || 1;
    const first = Math.floor(this.start / this.per_row);
    const index = (offset) => Math.floor(offset / this.per_row) - first;
    const client = this.element.clientHeight;
    const start_row = block_start >= this.start ? index(block_start) : 0;
    const at_row = index(Math.min(Math.max(at, this.start), Math.max(this.start, this.end - 1)));
    if ((at_row - start_row + 1) * row_px <= client) this.element.scrollTop = start_row * row_px;
    else this.element.scrollTop = Math.max(0, (at_row + 1) * row_px - client / 2);
  }

  on_key(event) {
    if (this.end <= this.start) return;
    const steps = {
      ArrowRight: 1, ArrowLeft: -1, ArrowDown: this.per_row, ArrowUp: -this.per_row,
    };
    if (!(event.key in steps)) return;
    event.preventDefault();
    const from = this.cursor >= this.start && this.cursor < this.end ? this.cursor : this.start;
    // Held here at once: a key pressed again before the pane is drawn anew moves on from it.
    this.cursor = Math.max(this.start, Math.min(this.end - 1, from + steps[event.key]));
    this.choose_byte(this.cursor);
  }
}
