// The report, a screenful of lines at a time, read from its Blobs (report_store.js): the
// lines in view are drawn, those not in hand read first; a block's lines are marked and
// brought into view. It owns which lines are marked and whether lines are on their way.
import { report_span } from './blocks.js';
import { scroller } from './scroller.js';

export class report_lines {
  // `page`: { view() the scan shown, with its `report`, `lines`, `blocks` and `done` }.
  constructor(element, page) {
    this.element = element;
    this.page = page;
    this.lines = new scroller(element, 'report-line', (row, line) => this.fill(row, line));
    this.waiters = [];
    this.reset();
    element.addEventListener('scroll', () => { if (page.view()) this.draw(); });
  }

  reset() {
    this.marked = [0, -1];
    this.missing = false;
    this.loading = null;
    this.lines.set_count(0);
  }

  fill(row, line) {
    const view = this.page.view();
    const text = line < view.lines ? view.report.line_text(line) : '';
    row.textContent = text ?? '';
    if (text === null) this.missing = true;
    row.classList.toggle('marked', line >= this.marked[0] && line <= this.marked[1]);
    row.dataset.line = String(line);
  }

  // Draws the lines in view, reading them first when they are not in hand.
  draw() {
    this.missing = false;
    this.lines.draw();
    if (!this.missing || this.loading) return;
    const chosen = this.page.view();
    const { first } = this.lines;
    this.loading = chosen.report.load_lines(first, first + this.lines.visible() + 2).then(() => {
      if (this.page.view() !== chosen) return;
      this.loading = null;
      this.missing = false;
      this.lines.draw();
      if (this.missing && chosen.done) this.draw();
    });
  }

  // The lines of `block` marked and in view.
  async mark(block) {
    const view = this.page.view();
    const { report } = view;
    if (report.size === 0) return;
    const [from, to] = report_span(view.blocks, block, report.size, view.done);
    const at = Math.min(from, report.size - 1);
    // Messages start with a line break, which ends the line before them.
    const starts_with_break = (await report.bytes(at, at + 1))[0] === 10;
    const first = await report.line_of(at) + (starts_with_break ? 1 : 0);
    const last = to > from ? await report.line_of(to - 1) : first - 1;
    this.marked = [first, last];
    this.lines.scroll_to(Math.min(first, Math.max(0, view.lines - 1)));
    this.draw();
    this.element.dataset.marked = `${first}-${last}`;
  }

  // Whoever waits for more of the report (settled) is told when a piece comes or the scan
  // ends.
  came() {
    const waiting = this.waiters;
    this.waiters = [];
    for (const resolve of waiting) resolve();
  }

  // Resolves once the lines in view are drawn; lines that a running scan has not sent yet
  // are waited for.
  async settled() {
    for (let view = this.page.view(); view && (this.loading || this.missing); view = this.page.view()) {
      if (this.loading) await this.loading;
      else if (view.done) this.draw();
      else await new Promise((resolve) => this.waiters.push(resolve));
    }
  }
}
