// The talk with the worker (worker.js): a scan posted, its pieces handed on as they come,
// the scan's end; a change of notation's colour tables. A scan still running when another is
// asked for is given up, its worker ended, not waited for.
export class worker_client {
  // `on`: { progress(done, total), blocks(Uint32Array), images(Uint32Array),
  //         extensions(Uint32Array), texts(Uint8Array), header({ version, signature, ... }),
  //         played(Uint32Array), playback({ opens, frames, duration_ms, ... }),
  //         report(Uint8Array, Float64Array), done(status, errors), failure(message),
  //         tables(Uint8Array text, Uint32Array lengths), finding(offset, kind, text),
  //         animation({ frames, plays, played_ms, loop_given, loop_count }),
  //         aspect({ value, ratio_given, numerator }) }
  constructor(on) {
    this.on = on;
    this.worker = null;
    this.busy = false;
    this.id = 0;
  }

  start() {
    this.worker = new Worker('worker.js');
    this.worker.onmessage = ({ data }) => this.take(data);
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.busy = false;
      this.on.failure(event.message || 'the worker stopped');
    };
  }

  take(data) {
    if (data.id !== this.id) return;
    const { on } = this;
    if (data.type === 'progress') on.progress(data.done, data.total);
    else if (data.type === 'blocks') on.blocks(new Uint32Array(data.words));
    else if (data.type === 'images') on.images(new Uint32Array(data.words));
    else if (data.type === 'extensions') on.extensions(new Uint32Array(data.words));
    else if (data.type === 'texts') on.texts(new Uint8Array(data.bytes));
    else if (data.type === 'header') on.header(data.header);
    else if (data.type === 'played') on.played(new Uint32Array(data.words));
    else if (data.type === 'playback') on.playback(data.playback);
    else if (data.type === 'report') on.report(new Uint8Array(data.bytes), new Float64Array(data.marks));
    else if (data.type === 'finding') on.finding(data.offset, data.kind, data.text);
    else if (data.type === 'animation') on.animation(data.animation);
    else if (data.type === 'aspect') {
      on.aspect({ value: data.value, ratio_given: data.ratio_given, numerator: data.numerator });
    }
    else {
      this.busy = false;
      if (data.type === 'done') on.done(data.status, data.errors);
      else if (data.type === 'tables') on.tables(new Uint8Array(data.text), new Uint32Array(data.lengths));
      else on.failure(data.message);
    }
  }

  send(message) {
    if (this.busy) {
      this.worker.terminate();
      this.worker = null;
    }
    if (!this.worker) this.start();
    this.id += 1;
    this.busy = true;
    this.worker.postMessage({ ...message, id: this.id });
    return this.id;
  }

  scan(file, option) { return this.send({ type: 'scan', file, option }); }

  // `tables`: four numbers a table (see worker.js).
  tables(file, tables, option, old_option) {
    return this.send({ type: 'tables', file, tables: tables.buffer, option, old_option });
  }
}
