// The names of the list's rows: an application extension is named by its identifier, as the
// scan read it (its facts come before its block's record); a warning and the stop by the
// report's words, read when the row is first drawn. A row is drawn again once its words are
// in. Only the words of rows that have been in view are kept, up to `names_kept`.
import { block_at, block_name, report_span } from './blocks.js';
import { extension_facts } from './facts.js';
import { printable } from './format.js';

const names_kept = 10000;

export class block_names {
  // `page`: { view() the scan shown, came(index) the words that came for block `index` }.
  constructor(page) {
    this.page = page;
    this.reset();
  }

  reset() {
    this.words = new Map();
  }

  // The report's words change with its notation; identifiers do not.
  words_changed() { this.words.clear(); }

  name(block) {
    return block_name(block, {
      words: (b) => this.report_words(b), application: (b) => this.application_name(b),
    });
  }

  name_of_index(index) { return this.name(block_at(this.page.view().blocks, index)); }

  known_later(map, key, fetch) {
    if (map.has(key)) return map.get(key);
    if (map.size >= names_kept) map.clear();
    map.set(key, null);
    const chosen = this.page.view();
    fetch(chosen).then((value) => {
      if (this.page.view() !== chosen) return;
      // Nothing to tell yet (the report's words for it have not come): asked again at the
      // next drawing of its row.
      if (value === null) {
        map.delete(key);
        return;
      }
      map.set(key, value);
      this.page.came(key);
    });
    return null;
  }

  // The identifier and the code, or null when the scan read none (a first sub-block not of
  // 11 bytes).
  application_name(block) {
    const facts = extension_facts(this.page.view().extensions, block);
    if (!facts || !facts.identified) return null;
    return printable(facts.identifier) + printable(facts.auth_code);
  }

  // The report's own words for a warning or the stop, on one line.
  report_words(block) {
    const known = this.known_later(this.words, block.index, async (view) => {
      const [from, to] = report_span(view.blocks, block, view.report.size, view.done);
      const text = view.report.decoder.decode(await view.report.bytes(from, Math.min(to, from + 200)));
      return text === '' ? null : text.replace(/^\s*\?\s*--\s*/, '').replace(/\s+/g, ' ').trim();
    });
    return known ?? '…';
  }
}
