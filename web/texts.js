// The texts of the comments and plain texts as the scan kept them (quarvel_web.cpp): one stream
// of bytes that comes in chunks beside the records, each chunk a Blob at once, so that a file
// of many texts costs the page a few numbers a chunk, as the report does (report_store.js). An
// extension's facts say where its text starts in the stream and how many bytes it has.
import { last_at_most, number_list } from './records.js';

export class text_store {
  constructor() {
    this.parts = [];
    this.starts = new number_list();
    this.size = 0;
    this.decoder = new TextDecoder();
  }

  add(bytes) {
    if (bytes.length === 0) return;
    this.parts.push(new Blob([bytes]));
    this.starts.push(this.size);
    this.size += bytes.length;
  }

  // The `kept` bytes from `at` as text; a text lies within one chunk, for a chunk is handed
  // over whole between blocks.
  async text({ at, kept }) {
    if (kept === 0 || at + kept > this.size) return '';
    const part = last_at_most((i) => this.starts.at(i), this.starts.count, at);
    const from = at - this.starts.at(part);
    const bytes = await this.parts[part].slice(from, from + kept).arrayBuffer();
    return this.decoder.decode(new Uint8Array(bytes));
  }
}
