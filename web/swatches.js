// A colour table as swatches: one Tab stop, the arrow keys move between them (up and down by
// the swatches that are in a row as drawn, whatever the gaps), each tells its index and value.
export function component_text(value, mode) {
  if (mode === '-d') return String(value);
  if (mode === '-p') return `${Math.floor((value * 100) / 255)} %`;
  return value.toString(16).padStart(2, '0');
}

// A table's entries; components past the file's end are 0xFF, as the scan reads them.
export function table_entries(bytes, colors) {
  const entries = new Uint8Array(3 * colors).fill(0xFF);
  entries.set(bytes.subarray(0, 3 * colors));
  return entries;
}

export function show_swatches(entries, box, value_line, mode) {
  const cells = [];
  for (let index = 0; index < entries.length / 3; index += 1) {
    const [r, g, b] = entries.subarray(3 * index, 3 * index + 3);
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.tabIndex = index === 0 ? 0 : -1;
    swatch.setAttribute('role', 'img');
    const text = `${index}: ${[r, g, b].map((c) => component_text(c, mode)).join(', ')}`;
    swatch.setAttribute('aria-label', `colour ${text}`);
    swatch.title = text;
    swatch.dataset.index = String(index);
    swatch.dataset.rgb = `${r},${g},${b}`;
    swatch.style.backgroundColor = `rgb(${r}, ${g}, ${b})`;
    const tell = () => { value_line.textContent = `Colour ${text}`; };
    swatch.addEventListener('mouseenter', tell);
    swatch.addEventListener('focus', tell);
    cells.push(swatch);
  }
  box.replaceChildren(...cells);
  box.setAttribute('role', 'group');
  box.setAttribute('aria-label', `${cells.length} colours, each with its index and value; ` +
                   'the arrow keys move between them');
  value_line.textContent = 'Point at a colour, or reach it with Tab and the arrow keys, for ' +
    'its index and value.';
  box.onkeydown = (event) => move_among_swatches(event, cells);
}

// Swatches in the first row as drawn: those as high as the first.
export function across(cells) {
  if (cells.length === 0) return 1;
  const top = cells[0].offsetTop;
  let count = 0;
  while (count < cells.length && cells[count].offsetTop === top) count += 1;
  return Math.max(1, count);
}

function move_among_swatches(event, cells) {
  const at = cells.indexOf(document.activeElement);
  if (at === -1) return;
  const row = across(cells);
  const steps = {
    ArrowRight: 1, ArrowLeft: -1, ArrowDown: row, ArrowUp: -row, Home: -Infinity, End: Infinity,
  };
  if (!(event.key in steps)) return;
  event.preventDefault();
  const to = at + steps[event.key];
  const target = Math.max(0, Math.min(cells.length - 1, to));
  cells[at].tabIndex = -1;
  cells[target].tabIndex = 0;
  cells[target].focus();
}
