// The frames strip: the animation's frames as this browser composes them (each with the
// frames before it, after their disposal), with each one's delay and disposal beneath it,
// the length of a loop as browsers play it and the loop count in words. A frame chosen
// chooses its image's block.
import { count_text, number_text, seconds_text } from './format.js';
import { control_of } from './facts.js';
import { disposal_text, loop_text } from './fields.js';

// Frames drawn in the strip; the timing counts all of them.
export const strip_frames = 48;
// A frame is drawn at its own size up to this many pixels a side, smaller beyond.
const thumbnail_px = 96;

// Words of a played frame's record (quarvel_web.cpp): the image it shows, from 0, in two
// words, and its delay as played in ms.
export const played_words = 3;

// The frames as browsers play them, in order, with their delays and the loop count, as the
// scan's playback tells them (the browsers' rules, written once: meaning/playback.h), from the
// played frames' records and the whole `playback`; each with the Graphic Control that applies
// to its image, as the meaning decoder decides (meaning/meaning.h; the image's record, word 5's
// flag 8 and word 12). Nothing is read again from the file's bytes.
export function frames_of(played, images, playback) {
  const frames = [];
  for (let index = 0; index < played.count; index += 1) {
    const image = played.wide(index, 0);
    if (image >= images.count) continue;
    const given = (images.word(image, 5) & 8) !== 0;
    const control = control_of(images.word(image, 12));
    frames.push({
      block: images.word(image, 0), number: image + 1,
      disposal: given ? control.disposal : 0, delay: given ? control.delay : 0,
      delay_ms: played.word(index, 2),
      transparent: given && control.transparent ? control.transparent_index : null,
    });
  }
  return { frames, loop: playback && playback.loop_given ? playback.loop_count : null };
}

export function timing_text({ frames, loop }) {
  const ms = frames.reduce((sum, frame) => sum + frame.delay_ms, 0);
  const seconds = ms >= 1000 ? seconds_text(ms) : `${number_text(ms)} ms`;
  return `${count_text(frames.length, 'frame')}, ${seconds} a loop as browsers play it ` +
    `(a delay of 0 or 1 hundredth is played as 100 ms); ${loop_text(loop)}.`;
}

// The scan's own figures for the whole animation, every frame counted.
export function animation_text({ frames, played_ms, loop_given, loop_count }) {
  const time = played_ms >= 1000 ? seconds_text(played_ms) : `${number_text(played_ms)} ms`;
  return `${count_text(frames, 'frame')}, ${time} a loop as browsers play it (a delay of 0 or 1 ` +
    `hundredth is played as 100 ms); ${loop_text(loop_given ? loop_count : null)}`;
}

export const frame_caption = (frame) => `${number_text(frame.delay_ms)} ms` +
  `${frame.delay <= 1 ? ` (delay ${frame.delay})` : ''}, ${disposal_text(frame.disposal)}`;

// A size in bytes as a person reads it at a glance: MB past a million, kB past a thousand.
function bytes_text(bytes) {
  if (bytes >= 1e6) return `${number_text(Math.round(bytes / 1e5) / 10)} MB`;
  if (bytes >= 1e3) return `${number_text(Math.round(bytes / 100) / 10)} kB`;
  return count_text(bytes, 'byte');
}

// The file as browsers play it and what composing it costs, in one line (the scan's playback
// and its cost of RGBA on the canvas, every frame).
export function playback_text({
  opens, frames, duration_ms, canvas_width, canvas_height, rgba_bytes,
}) {
  const needs = `a decoder composing it needs ${bytes_text(rgba_bytes)}`;
  if (!opens) return `browsers show nothing of it; ${needs}`;
  const canvas = `canvas ${number_text(canvas_width)} × ${number_text(canvas_height)}`;
  if (frames === 1) return `shows in browsers as 1 frame, ${canvas}; ${needs}`;
  return `plays in browsers as ${count_text(frames, 'frame')}, ` +
    `${seconds_text(duration_ms)} a loop, ${canvas}; ${needs}`;
}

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
