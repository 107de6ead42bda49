// A list drawn a screenful at a time: as many row elements as are in view, filled in again at
// each scroll, so that a list of millions of rows costs a few dozen elements. The rows move
// with the scroll pixel for pixel. Past some millions of pixels the browser cannot make an
// element taller: a longer list gets a scroll bar in proportion, and the wheel, a touch and
// the keys move it by their own distance in rows, not by that distance times the proportion.
export const tallest_px = 8_000_000;

export class scroller {
  constructor(viewport, row_class, fill) {
    this.viewport = viewport;
    this.row_class = row_class;
    this.fill = fill;  // fill(element, index)
    this.count = 0;
    this.first = 0;
    this.position = 0;  // of the view's top in the whole list, in pixels
    this.set_top = -1;  // the scrollTop that `position` last set
    this.row_px = 0;
    viewport.replaceChildren();
    this.spacer = document.createElement('div');
    this.spacer.className = 'spacer';
    this.rows = document.createElement('div');
    this.rows.className = 'rows';
    viewport.append(this.rows, this.spacer);
    viewport.addEventListener('scroll', () => this.on_scroll());
    viewport.addEventListener('wheel', (event) => this.on_wheel(event), { passive: false });
    let touch_y = null;
    viewport.addEventListener('touchstart', (event) => {
      touch_y = event.touches.length === 1 ? event.touches[0].clientY : null;
    }, { passive: true });
    viewport.addEventListener('touchmove', (event) => {
      if (touch_y === null || this.scale() === 1) return;
      event.preventDefault();
      this.take_scroll();
      const y = event.touches[0].clientY;
      this.move_to(this.position + (touch_y - y));
      touch_y = y;
    }, { passive: false });
  }

  // A row's height, measured once the list is on screen.
  measure() {
    if (this.row_px > 0 || this.viewport.clientHeight === 0) return;
    const probe = this.make_row();
    probe.textContent = 'M';
    this.rows.append(probe);
    this.row_px = probe.getBoundingClientRect().height;
    probe.remove();
    this.size_spacer();
  }

  size_spacer() {
    if (this.row_px > 0) this.spacer.style.height = `${Math.min(this.total(), tallest_px)}px`;
  }

  make_row() {
    const row = document.createElement('div');
    row.className = this.row_class;
    return row;
  }

  total() { return this.count * this.row_px; }

  // Pixels of the list for each pixel of the scroll bar: 1 up to the browser's limit.
  scale() {
    const client = this.viewport.clientHeight;
    if (this.total() <= tallest_px || client >= tallest_px) return 1;
    return Math.max(1, (this.total() - client) / (tallest_px - client));
  }

  // Rows wholly in view.
  visible() {
    this.measure();
    return this.row_px > 0 ? Math.max(1, Math.floor(this.viewport.clientHeight / this.row_px)) : 1;
  }

  set_count(count) {
    // Read at the scale the bar had, before the count changes it.
    this.take_scroll();
    this.count = count;
    this.measure();
    this.size_spacer();
    this.move_to(this.position);
  }

  furthest() { return Math.max(0, this.total() - this.viewport.clientHeight); }

  move_to(position) {
    this.position = Math.max(0, Math.min(this.furthest(), position));
    const top = this.position / this.scale();
    if (Math.abs(this.viewport.scrollTop - top) >= 1) this.viewport.scrollTop = top;
    this.set_top = this.viewport.scrollTop;
    this.draw();
  }

  // A scroll of the page's own making keeps the exact position; the scroll bar's, a
  // keyboard's or the browser's sets it from where the bar is. The browser tells of a scroll
  // only at its next frame: a scroll that came since is taken before anything else moves or
  // draws the list, which would otherwise put it back where it was.
  take_scroll() {
    if (Math.abs(this.viewport.scrollTop - this.set_top) >= 1) {
      this.position = Math.min(this.furthest(), this.viewport.scrollTop * this.scale());
      this.set_top = this.viewport.scrollTop;
    }
  }

  on_scroll() { this.draw(); }

  on_wheel(event) {
    if (this.scale() === 1 || event.deltaY === 0 || event.ctrlKey) return;
    event.preventDefault();
    this.take_scroll();
    const unit = event.deltaMode === 1 ? this.row_px
      : event.deltaMode === 2 ? this.viewport.clientHeight : 1;
    this.move_to(this.position + event.deltaY * unit);
  }

  // Brings row `index` into view, a third of the way down, unless it is wholly in view.
  scroll_to(index) {
    this.measure();
    if (this.row_px === 0) return;
    this.take_scroll();
    const top = index * this.row_px;
    const client = this.viewport.clientHeight;
    if (top >= this.position && top + this.row_px <= this.position + client) return;
    this.move_to(top - Math.floor(this.visible() / 3) * this.row_px);
  }

  draw() {
    if (this.row_px === 0) this.measure();
    this.take_scroll();
    const row_px = this.row_px || 1;
    this.first = Math.min(Math.floor(this.position / row_px), Math.max(0, this.count - 1));
    const last = Math.min(this.count,
                          Math.ceil((this.position + this.viewport.clientHeight) / row_px) + 1);
    const shown = Math.max(0, last - this.first);
    // In proportion, the rows sit where the bar shows the view, less the first row's part
    // above it.
    const top = this.viewport.scrollTop - (this.position - this.first * row_px);
    this.rows.style.transform = `translateY(${top}px)`;
    while (this.rows.children.length < shown) this.rows.append(this.make_row());
    while (this.rows.children.length > shown) this.rows.lastChild.remove();
    for (let i = 0; i < shown; i += 1) this.fill(this.rows.children[i], this.first + i);
  }
}
