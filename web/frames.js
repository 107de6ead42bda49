// The frames strip: the animation's frames as this browser composes them (each with the
// frames before it, after their disposal), with each one's delay and disposal beneath it,
// the length of a loop as browsers play it and the loop count in words. A frame chosen
// chooses its image's block.
import { count_text, number_text } from './format.js';
import { control_of } from './facts.js';
import { disposal_text, loop_text, played_ms } from './fields.js';

// Frames drawn in the strip; the timing counts all of them.
export const strip_frames = 48;
// A frame is drawn at its own size up to this many pixels a side, smaller beyond.
const thumbnail_px = 96;

// Each image with the Graphic Control that applies to it, and the loop count browsers play,
// both as the scan's meaning decoder tells them (the one rule for every face: meaning/meaning.h),
// from the images' records (word 5's flag 8 and word 12, see quarvel_web.cpp) and the
// animation; nothing is read again from the file's bytes.
export function frames_of(images, animation) {
  const frames = [];
  for (let index = 0; index < images.count; index += 1) {
    const given = (images.word(index, 5) & 8) !== 0;
    const control = control_of(images.word(index, 12));
    frames.push({
      block: images.word(index, 0), number: index + 1,
      disposal: given ? control.disposal : 0, delay: given ? control.delay : 0,
      transparent: given && control.transparent ? control.transparent_index : null,
    });
  }
  return { frames, loop: animation && animation.loop_given ? animation.loop_count : null };
}

export function timing_text({ frames, loop }) {
  const ms = frames.reduce((sum, frame) => sum + played_ms(frame.delay), 0);
  const seconds = ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${number_text(ms)} ms`;
  return `${count_text(frames.length, 'frame')}, ${seconds} a loop as browsers play it ` +
    `(a delay of 0 or 1 hundredth is played as 100 ms); ${loop_text(loop)}.`;
}

// The scan's own figures for the whole animation, every frame counted.
export function animation_text({ frames, played_ms, loop_given, loop_count }) {
  const time = played_ms >= 1000 ? `${(played_ms / 1000).toFixed(2)} s` : `${number_text(played_ms)} ms`;
  return `${count_text(frames, 'frame')}, ${time} a loop as browsers play it (a delay of 0 or 1 ` +
    `hundredth is played as 100 ms); ${loop_text(loop_given ? loop_count : null)}`;
}

export const frame_caption = (frame) => `${number_text(played_ms(frame.delay))} ms` +
  `${frame.delay <= 1 ? ` (delay ${frame.delay})` : ''}, ${disposal_text(frame.disposal)}`;

// Draws the strip into `box` from the file's `bytes`; `choose(block)` is called with a
// frame's image block. Returns false when this browser has no ImageDecoder.
export async function draw_strip(box, note, bytes, timing, summary, choose, still_wanted) {
  box.replaceChildren();
  if (typeof ImageDecoder !== 'function') {
    note.textContent = `${summary} This browser cannot decode frames one by one.`;
    return false;
  }
  const decoder = new ImageDecoder({ data: bytes, type: 'image/gif' });
  try {
    await decoder.tracks.ready;
    const track = decoder.tracks.selectedTrack;
    const count = Math.min(track.frameCount, timing.frames.length, strip_frames);
    const items = [];
    for (let index = 0; index < count; index += 1) {
      const { image } = await decoder.decode({ frameIndex: index, completeFramesOnly: true });
      if (!still_wanted()) {
        image.close();
        return true;
      }
      const frame = timing.frames[index];
      const item = document.createElement('figure');
      item.className = 'frame';
      item.id = `frame-${index}`;
      item.setAttribute('role', 'option');
      item.setAttribute('aria-selected', 'false');
      item.dataset.block = String(frame.block);
      item.dataset.frame = String(index);
      const canvas = document.createElement('canvas');
      const width = image.displayWidth;
      const height = image.displayHeight;
      const scale = Math.min(1, thumbnail_px / Math.max(width, height));
      canvas.width = Math.max(1, Math.round(width * scale));
      canvas.height = Math.max(1, Math.round(height * scale));
      // Drawn small, a frame of few pixels is shown larger by the style, pixel for pixel.
      const context = canvas.getContext('2d', { willReadFrequently: true });
      context.imageSmoothingEnabled = scale < 1;
      context.drawImage(image, 0, 0, canvas.width, canvas.height);
      image.close();
      const caption = document.createElement('figcaption');
      caption.textContent = `${number_text(index + 1)}: ${frame_caption(frame)}`;
      item.append(canvas, caption);
      item.addEventListener('click', () => choose(frame.block, index));
      items.push(item);
      box.append(item);
    }
    const more = timing.frames.length > count
      ? ` The first ${number_text(count)} are drawn.` : '';
    note.textContent = `${summary}${more}`;
    return true;
  } catch (error) {
    note.textContent = `${summary} This browser could not decode the frames ` +
      `(${error.message}).`;
    return true;
  } finally {
    decoder.close();
  }
}
