// A click on an item of a pane that is drawn again while it is used: the hex pane's bytes, the
// tree's fields, the list's rows, the chart's bars. The click is taken by the pane itself,
// which stays, and the item is found from the click's target, so that an item drawn anew works
// as the one before. A press whose item is drawn anew before the release gets no click at all
// from the browser (Chromium sends none once the pressed element has left the document): the
// release then chooses the item under it, if that is the one pressed, drawn again.
//
// `key(item)` tells one item from another across drawings (a byte's offset, a row's index);
// `choose(item)` is called once for a click (at most twice in a browser that sends a click to
// the redrawn item too, which chooses the same again).
export function choose_on_click(container, selector, key, choose) {
  let pressed = null;
  const item_of = (target) => {
    const item = target instanceof Element ? target.closest(selector) : null;
    return item && container.contains(item) ? item : null;
  };
  container.addEventListener('pointerdown', (event) => {
    const item = event.isPrimary && event.button === 0 ? item_of(event.target) : null;
    pressed = item && { item, target: event.target };
  });
  container.addEventListener('pointerup', (event) => {
    const press = pressed;
    pressed = null;
    // The element pressed may be within the item (a row's name, filled in again).
    if (!press || press.target.isConnected || !event.isPrimary) return;
    const released = item_of(event.target);
    if (released && key(released) === key(press.item)) choose(released);
  });
  container.addEventListener('click', (event) => {
    const item = item_of(event.target);
    if (item) choose(item);
  });
}
