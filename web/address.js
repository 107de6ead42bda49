// The page's address: `#offset=…` names a byte of the file, so that a place can be shared and
// opened again. An offset is a decimal number or 0x and hexadecimal digits.

export function parse_offset(text) {
  const trimmed = text.trim();
  if (/^0x[0-9a-f]+$/i.test(trimmed)) return parseInt(trimmed.slice(2), 16);
  if (/^[0-9]+$/.test(trimmed)) return Number(trimmed);
  return null;
}

// The offset an address's fragment (`location.hash`) names, or null.
export function offset_in(hash) {
  const match = /^#offset=([^&]*)$/.exec(hash);
  return match ? parse_offset(decodeURIComponent(match[1])) : null;
}
