// The report's save link and copy button. The save link is made ready when the report is
// complete; the Blob behind it is the report's own, and its address is made when the link is
// first used, and given back when the report changes.
export class report_saving {
  // `blob()`: the complete report's Blob, or null while there is none.
  constructor({ copy, save, copied }, blob) {
    Object.assign(this, { copy_button: copy, save, copied, blob });
    this.url = null;
    copy.addEventListener('click', () => this.copy());
    save.addEventListener('click', () => this.prepare());
  }

  // Ready or not; a ready link saves under `name`.
  set(ready, name = '') {
    if (this.url) URL.revokeObjectURL(this.url);
    this.url = null;
    this.copy_button.disabled = !ready;
    this.copied.textContent = '';
    const { save } = this;
    save.removeAttribute('href');
    if (!ready) {
      save.setAttribute('aria-disabled', 'true');
      save.textContent = 'Save the report';
      return;
    }
    save.download = name;
    // A link without an address cannot be reached with Tab: a placeholder until it is used.
    save.href = '#save';
    save.setAttribute('aria-disabled', 'false');
    save.textContent = `Save as ${save.download}`;
  }

  // Before the link's own action, which then saves the Blob.
  prepare() {
    const blob = this.blob();
    if (this.url || !blob) return;
    this.url = URL.createObjectURL(blob);
    this.save.href = this.url;
  }

  async copy() {
    try {
      await navigator.clipboard.writeText(await this.blob().text());
      this.copied.textContent = 'Copied.';
    } catch {
      this.copied.textContent = 'The browser refused the clipboard: save the report instead.';
    }
  }
}
