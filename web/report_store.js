// The report, kept out of the page's memory: each piece the worker sends becomes a Blob at
// once, which the browser holds in its own store (and moves to disk when it is large), so a
// report of hundreds of MB costs the page only the start of every 256th line. What is drawn is
// read back by slice, a window of lines at a time.
import { last_at_most, number_list } from './records.js';

export const lines_per_mark = 256;
// A window is read whole; lines are short, and 256 of them a few KB, but a window is never
// more than this.
const largest_window = 4 << 20;

export class report_store {
  constructor() {
    this.parts = [];
    this.size = 0;
    this.marks = new number_list();
    this.decoder = new TextDecoder();
    this.joined = null;
    this.window = { from: 0, bytes: new Uint8Array(0) };
  }

  add(bytes, marks) {
    this.parts.push(new Blob([bytes]));
    this.size += bytes.length;
    this.joined = null;
    for (const mark of marks) this.marks.push(mark);
  }

  // The report so far as one Blob, the very bytes the program wrote.
  blob() {
    if (this.joined === null) this.joined = new Blob(this.parts, { type: 'text/plain' });
    return this.joined;
  }

  // Another report in place of this one (a change of notation): its Blob and its marks.
  replace(blob, marks) {
    this.parts = [blob];
    this.joined = null;
    this.size = blob.size;
    this.marks = marks;
    this.window = { from: 0, bytes: new Uint8Array(0) };
  }

  async bytes(from, to) {
    to = Math.min(to, this.size);
    if (to <= from) return new Uint8Array(0);
    const { window } = this;
    if (from >= window.from && to <= window.from + window.bytes.length) {
      return window.bytes.subarray(from - window.from, to - window.from);
    }
    return new Uint8Array(await this.blob().slice(from, to).arrayBuffer());
  }

  mark_of_line(line) { return Math.min(Math.floor(line / lines_per_mark), this.marks.count - 1); }

  // Reads the lines `first` to `last` into the window, unless they are there already; true
  // when they are there when it returns.
  async load_lines(first, last) {
    if (this.marks.count === 0) return false;
    const from = this.marks.at(this.mark_of_line(first));
    const after = this.mark_of_line(last) + 1;
    const to = Math.min(this.size, from + largest_window,
                        after < this.marks.count ? this.marks.at(after) : this.size);
    const { window } = this;
    if (from >= window.from && to <= window.from + window.bytes.length) return true;
    this.window = { from, bytes: new Uint8Array(await this.blob().slice(from, to).arrayBuffer()) };
    return true;
  }

  // A line's text from the window, or null when it is not in it ('' past the report's end).
  line_text(line) {
    if (this.marks.count === 0) return null;
    const mark = this.mark_of_line(line);
    const { from, bytes } = this.window;
    const reaches_end = from + bytes.length >= this.size;
    let at = this.marks.at(mark) - from;
    if (at < 0 || at > bytes.length) return null;
    for (let skip = line - mark * lines_per_mark; skip > 0; skip -= 1) {
      const end = bytes.indexOf(10, at);
      if (end === -1) return reaches_end ? '' : null;
      at = end + 1;
    }
    const end = bytes.indexOf(10, at);
    if (end === -1 && !reaches_end) return null;
    return this.decoder.decode(bytes.subarray(at, end === -1 ? bytes.length : end));
  }

  // Lines, each ended by a line break or the end of the report; an empty last line, after the
  // report's last line break, is not one.
  async line_count() {
    if (this.size === 0) return 0;
    const mark = this.marks.count - 1;
    const tail = await this.bytes(this.marks.at(mark), this.size);
    let lines = mark * lines_per_mark;
    let at = 0;
    for (let end = tail.indexOf(10); end !== -1; end = tail.indexOf(10, at)) {
      lines += 1;
      at = end + 1;
    }
    return at < tail.length ? lines + 1 : lines;
  }

  // The number of the line that holds byte `at`.
  async line_of(at) {
    const mark = last_at_most((i) => this.marks.at(i), this.marks.count, at);
    const from = this.marks.at(mark);
    const bytes = await this.bytes(from, at);
    let line = mark * lines_per_mark;
    for (let end = bytes.indexOf(10); end !== -1; end = bytes.indexOf(10, end + 1)) line += 1;
    return line;
  }
}
