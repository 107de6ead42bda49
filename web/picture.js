// The picture as this browser shows it, and the strip of its frames (frames.js), once the scan
// has told how many images the file holds; the animation as the scan's meaning decoder tells
// it, and the frames as its playback tells them. The pane owns the picture's address, given back when another is shown.
import { count_text, number_text } from './format.js';
import { animation_text, draw_strip, frames_of, playback_text, timing_text } from './frames.js';

// Above these the picture and its frames are shown only when asked for.
export const picture_up_to_bytes = 32 << 20;
export const picture_up_to_images = 10000;

export class picture_pane {
  // `page`: { view() the scan shown, size() the file's, read(from, to) its bytes,
  //           select(block) a frame's image chosen, scans() the scans so far }.
  constructor(elements, page) {
    this.elements = elements;
    this.page = page;
    this.url = null;
    const { picture, picture_note, frames } = elements;
    frames.addEventListener('keydown', (event) => this.frames_key(event));
    picture.addEventListener('load', () => {
      const { naturalWidth, naturalHeight } = picture;
      // A picture of a few pixels is drawn larger, pixel for pixel.
      if (naturalWidth > 0 && naturalWidth < 96) {
        picture.width = naturalWidth * Math.floor(96 / naturalWidth);
      }
      picture.hidden = false;
      const view = page.view();
      picture_note.textContent = `As this browser shows it: ${naturalWidth} × ` +
        `${naturalHeight} pixels${view && view.done ? `, ${count_text(view.images.count, 'image')}` : ''}.`;
    });
    picture.addEventListener('error', () => {
      if (!picture.getAttribute('src')) return;
      picture.hidden = true;
      picture_note.textContent = 'This browser cannot show this file as a picture.';
    });
    elements.picture_anyway.addEventListener('click', () => this.show());
  }

  // The animation as the scan's meaning decoder tells it: every frame counted, however many;
  // and the file as browsers play it, with what composing it costs.
  show_animation(animation, playback) {
    const { animation_fact, playback_fact } = this.elements;
    playback_fact.hidden = !playback;
    if (playback) this.elements.playback.textContent = playback_text(playback);
    animation_fact.hidden = !animation || animation.frames < 2;
    if (animation_fact.hidden) return;
    this.elements.animation.textContent = animation_text(animation);
  }

  clear(note) {
    const { picture, picture_anyway, picture_note } = this.elements;
    if (this.url) URL.revokeObjectURL(this.url);
    this.url = null;
    picture.hidden = true;
    picture.removeAttribute('src');
    picture.removeAttribute('width');
    picture_anyway.hidden = true;
    picture_note.textContent = note;
  }

  // The picture, unless decoding it would cost the page more than the rest of it together:
  // the browser reads all of the file, and keeps some hundreds of bytes for each frame (300 MB
  // for 1,000,000 frames). A file that is no GIF is not shown as one, whatever the browser
  // would make of it.
  show_or_why() {
    const view = this.page.view();
    const size = this.page.size();
    const { picture_note } = this.elements;
    this.clear('');
    if (view.status === 1) {
      picture_note.textContent = 'Not a GIF file: no picture is shown.';
    } else if (size <= picture_up_to_bytes && view.images.count <= picture_up_to_images) {
      this.show();
    } else {
      picture_note.textContent = size > picture_up_to_bytes
        ? `The picture is not shown by itself for a file of over ${picture_up_to_bytes >> 20} ` +
          'MiB: the browser would read and decode all of it.'
        : `The picture is not shown by itself for a file of over ` +
          `${number_text(picture_up_to_images)} images: the browser would keep each one's frame.`;
      this.elements.picture_anyway.hidden = false;
    }
  }

  // The picture is shown from a copy of the file's bytes: a File that has changed since it
  // was picked fails to load as an image with an error of the browser's own, but fails to be
  // read here quietly.
  async show() {
    const { picture, picture_anyway, picture_note } = this.elements;
    picture_anyway.hidden = true;
    picture_note.textContent = 'Loading the picture…';
    const chosen = this.page.view();
    const bytes = await this.page.read(0, this.page.size());
    if (this.page.view() !== chosen) return;
    if (chosen.unreadable) {
      picture_note.textContent = 'The file can no longer be read.';
      return;
    }
    this.url = URL.createObjectURL(new Blob([bytes], { type: 'image/gif' }));
    picture.src = this.url;
    this.show_frames(bytes, chosen);
  }

  async show_frames(bytes, chosen) {
    const { frames, frames_box, frames_note } = this.elements;
    const timing = frames_of(chosen.played, chosen.images, chosen.playback);
    if (timing.frames.length < 2) return;
    frames_box.hidden = false;
    frames.dataset.ready = '';
    const summary = timing_text(timing);
    await draw_strip(frames, frames_note, bytes, timing, summary, (block, index) => {
      this.mark_frame(index);
      this.page.select(block);
    }, () => this.page.view() === chosen);
    if (this.page.view() === chosen) frames.dataset.ready = String(this.page.scans());
  }

  mark_frame(index) {
    const { frames } = this.elements;
    for (const item of frames.children) {
      item.setAttribute('aria-selected', String(Number(item.dataset.frame) === index));
    }
    frames.setAttribute('aria-activedescendant', `frame-${index}`);
  }

  frames_key(event) {
    const items = [...this.elements.frames.children];
    if (items.length === 0) return;
    const now = items.findIndex((item) => item.getAttribute('aria-selected') === 'true');
    const steps = { ArrowRight: 1, ArrowLeft: -1, Home: -Infinity, End: Infinity };
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      items[Math.max(0, now)].click();
    } else if (event.key in steps) {
      event.preventDefault();
      const to = Math.max(0, Math.min(items.length - 1, now + steps[event.key]));
      this.mark_frame(to);
      items[to].scrollIntoView({ block: 'nearest', inline: 'nearest' });
    }
  }
}
