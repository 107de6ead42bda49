// Fixed-size records of 32-bit words, copied into pages of 4 MiB as they come, so that record
// `i` is found by arithmetic rather than by a search over the pieces the worker sent, which
// are garbage once copied. Nothing is kept per record but its words: a file of millions of
// blocks costs its records' bytes and no object each.
const page_words = 1 << 20;

export class records {
  constructor(words) {
    this.words = words;
    this.per_page = Math.floor(page_words / words);
    this.pages = [];
    this.count = 0;
  }

  add(words) {
    for (let from = 0; from < words.length;) {
      const slot = this.count % this.per_page;
      if (slot === 0) this.pages.push(new Uint32Array(this.per_page * this.words));
      const page = this.pages[this.pages.length - 1];
      const taken = Math.min(words.length - from, (this.per_page - slot) * this.words);
      page.set(words.subarray(from, from + taken), slot * this.words);
      from += taken;
      this.count += taken / this.words;
    }
  }

  word(index, word) {
    return this.pages[Math.floor(index / this.per_page)][(index % this.per_page) * this.words + word];
  }

  set_word(index, word, value) {
    this.pages[Math.floor(index / this.per_page)][(index % this.per_page) * this.words + word] = value;
  }

  // Two words as one number: exact up to 2^53, past any file's size.
  wide(index, word) {
    const page = this.pages[Math.floor(index / this.per_page)];
    const at = (index % this.per_page) * this.words + word;
    return page[at] + page[at + 1] * 4294967296;
  }

  set_wide(index, word, value) {
    const page = this.pages[Math.floor(index / this.per_page)];
    const at = (index % this.per_page) * this.words + word;
    page[at] = value % 4294967296;
    page[at + 1] = Math.floor(value / 4294967296);
  }

  bytes() { return this.pages.length * this.per_page * this.words * 4; }
}

// A list of numbers in a typed array that doubles as it fills.
export class number_list {
  constructor() {
    this.values = new Float64Array(64);
    this.count = 0;
  }

  push(value) {
    if (this.count === this.values.length) {
      const larger = new Float64Array(2 * this.values.length);
      larger.set(this.values);
      this.values = larger;
    }
    this.values[this.count] = value;
    this.count += 1;
  }

  at(index) { return this.values[index]; }
  last() { return this.values[this.count - 1]; }
}

// The index of the last of the first `count` ascending values that is at most `at` (0 when
// none is); `value(i)` reads the i-th.
export function last_at_most(value, count, at) {
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (value(middle) <= at) low = middle;
    else high = middle - 1;
  }
  return low;
}
