// The page: a picked or dropped file and a notation go to the worker, which runs the scan;
// the report comes back as bytes. It is shown as a UTF-8 console would show it, and copied
// and saved as those very bytes.
'use strict';

// The program's exit statuses, as its manual's EXIT STATUS section tells them, in short.
const statuses = [
  [0, 'The scan reached the end of the file.'],
  [1, 'Not a GIF file: the first byte is not G.'],
  [2, 'The file ends inside a data sub-block.'],
  [3, 'The file ends where the length byte of a data sub-block was due.'],
  [4, 'Standard input ended while a file name was asked for (at the console only).'],
  [5, 'The report could not be written.'],
  [6, 'The file could not be read (a read error).'],
];
const meanings = new Map(statuses);
const suffixes = { '-h': 'hex', '-d': 'dec', '-p': 'pct' };
// Below this size a scan is over before progress would be worth showing.
const progress_from_bytes = 8 << 20;

const $ = (id) => document.getElementById(id);
const elements = {
  drop: $('drop'), input: $('file'), result: $('result'), name: $('file-name'),
  size: $('file-size'), status: $('status'), meaning: $('meaning'), report: $('report'),
  copy: $('copy'), save: $('save'), copied: $('copied'), progress_line: $('progress-line'),
  progress: $('progress'), progress_text: $('progress-text'), errors: $('errors'),
};

let worker = null;
let busy = false;
let file = null;
let scan_id = 0;
let report_bytes = null;
let save_url = null;

function option() { return document.querySelector('input[name="option"]:checked').value; }

function size_text(bytes) {
  const exact = `${bytes.toLocaleString('en')} bytes`;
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

// NAME.hex.txt for NAME.gif, as the reports beside the examples are named.
function report_name(file_name, mode) {
  const stem = file_name.replace(/\.gif$/i, '') || 'report';
  return `${stem}.${suffixes[mode]}.txt`;
}

function start_worker() {
  worker = new Worker('worker.js');
  worker.onmessage = ({ data }) => {
    if (data.type === 'progress') return show_progress(data.done, data.total);
    if (data.id !== scan_id) return;
    busy = false;
    if (data.type === 'report') {
      show_report(data.status, new Uint8Array(data.bytes), data.errors);
    }
    else show_failure(data.message);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    busy = false;
    show_failure(event.message || 'the worker stopped');
  };
}

function scan() {
  if (!file) return;
  // A scan still running over a large file is given up, not waited for.
  if (busy) {
    worker.terminate();
    worker = null;
  }
  if (!worker) start_worker();
  scan_id += 1;
  busy = true;
  const mode = option();
  elements.result.hidden = false;
  elements.result.dataset.state = 'scanning';
  elements.name.textContent = file.name;
  elements.size.textContent = size_text(file.size);
  elements.status.textContent = '…';
  elements.meaning.textContent = 'scanning';
  elements.report.textContent = '';
  elements.errors.hidden = true;
  set_report(null, mode);
  elements.progress_line.hidden = file.size < progress_from_bytes;
  show_progress(0, file.size);
  worker.postMessage({ id: scan_id, file, option: mode });
}

function show_progress(done, total) {
  elements.progress.value = total ? done / total : 1;
  elements.progress_text.textContent = total ? `${Math.floor((100 * done) / total)} %` : '';
}

function set_report(bytes, mode) {
  report_bytes = bytes;
  if (save_url) URL.revokeObjectURL(save_url);
  save_url = null;
  elements.copy.disabled = bytes === null;
  elements.copied.textContent = '';
  const save = elements.save;
  if (bytes === null) {
    save.removeAttribute('href');
    save.setAttribute('aria-disabled', 'true');
    save.textContent = 'Save the report';
    return;
  }
  save_url = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
  save.href = save_url;
  save.download = report_name(file.name, mode);
  save.setAttribute('aria-disabled', 'false');
  save.textContent = `Save as ${save.download}`;
}

function show_report(status, bytes, errors) {
  elements.progress_line.hidden = true;
  elements.errors.textContent = errors;
  elements.errors.hidden = errors === '';
  elements.status.textContent = String(status);
  elements.meaning.textContent = meanings.get(status) || 'An exit status of no known meaning.';
  elements.report.textContent = new TextDecoder().decode(bytes);
  set_report(bytes, option());
  finish('done');
}

// The state and the number of the scan that ended, for whoever watches the page.
function finish(state) {
  elements.result.dataset.scan = String(scan_id);
  elements.result.dataset.state = state;
}

function show_failure(message) {
  elements.progress_line.hidden = true;
  elements.status.textContent = '—';
  elements.meaning.textContent = `The scan could not run: ${message}`;
  set_report(null, option());
  finish('failed');
}

async function copy_report() {
  const text = elements.report.textContent;
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // No clipboard access (not a secure context, or refused): copy the selection instead.
    const selection = getSelection();
    selection.selectAllChildren(elements.report);
    document.execCommand('copy');
    selection.removeAllRanges();
  }
  elements.copied.textContent = 'Copied.';
}

function choose(files) {
  if (!files || files.length === 0) return;
  [file] = files;
  scan();
}

function fill_status_table() {
  const body = $('status-table');
  for (const [status, meaning] of statuses) {
    const row = body.insertRow();
    row.insertCell().textContent = String(status);
    row.insertCell().textContent = meaning;
  }
}

elements.input.addEventListener('change', () => choose(elements.input.files));
for (const radio of document.querySelectorAll('input[name="option"]')) {
  radio.addEventListener('change', scan);
}
elements.copy.addEventListener('click', copy_report);
// The whole page takes a drop, so that a file let go beside the box is not opened instead.
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  elements.drop.classList.add('over');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) elements.drop.classList.remove('over');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  elements.drop.classList.remove('over');
  choose(event.dataTransfer.files);
});
fill_status_table();
