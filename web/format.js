// How the page writes numbers, sizes and counts: one place, so that every line says
// "1 byte" and "2 bytes" alike.

export const number_text = (value) => value.toLocaleString('en');

// Milliseconds as seconds with two decimals, grouped in thousands as every other figure is.
export const seconds_text = (ms) => `${(ms / 1000).toLocaleString('en', {
  minimumFractionDigits: 2, maximumFractionDigits: 2 })} s`;
export const hex_text = (value) => `0x${value.toString(16).toUpperCase()}`;

// "1 byte", "2 bytes", "1,024 bytes": a count and its noun, singular only for exactly one.
export function count_text(count, one, many = `${one}s`) {
  return `${number_text(count)} ${count === 1 ? one : many}`;
}

export function size_text(bytes) {
  const exact = count_text(bytes, 'byte');
  if (bytes < 1024) return exact;
  const units = ['KiB', 'MiB', 'GiB', 'TiB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${exact} (${value.toFixed(1)} ${units[unit]})`;
}

// The program's exit statuses, as its manual's EXIT STATUS section tells them, in short.
export const statuses = [
  [0, 'The scan reached the end of the file.'],
  [1, 'Not a GIF file: the first byte is not G.'],
  [2, 'The file ends inside a data sub-block.'],
  [3, 'The file ends where the length byte of a data sub-block was due.'],
  [4, 'Standard input ended while a file name was asked for (at the console only).'],
  [5, 'The report could not be written.'],
  [6, 'The file could not be read (a read error).'],
];

export const suffixes = { '-h': 'hex', '-d': 'dec', '-p': 'pct' };

// NAME.hex.txt for NAME.gif, as the reports beside the examples are named.
export function report_name(file_name, mode) {
  const stem = file_name.replace(/\.gif$/i, '') || 'report';
  return `${stem}.${suffixes[mode]}.txt`;
}

// Bytes as text a person can read: printable ASCII as it is, anything else as a dot.
export function printable(bytes) {
  let text = '';
  for (const byte of bytes) text += byte >= 0x20 && byte < 0x7F ? String.fromCharCode(byte) : '.';
  return text;
}
