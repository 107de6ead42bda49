// quarvel-json's `playback` held to what Chromium and Firefox show: every fixture of
// gif_fixtures.mjs and every file of the corpus beside the project, decoded in each browser
// with WebCodecs' ImageDecoder. Where the two agree, playback is what they show; where they
// differ, it is what Chromium shows and the file's findings hold a portability code.
//
//   QUARVEL_JSON=build/release/quarvel-json node --test web/oracle/
//
// It needs Debian's chromium and firefox-esr and puppeteer-core from web/package-lock.json
// (`npm ci` in web/); CTest runs it under the label `browsers`.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { corpus_files, decode_all } from './browser_decode.mjs';
import { cases } from './gif_fixtures.mjs';
import { as_played, judge, portability_codes, quarvel_objects } from './playback_oracle.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const program = process.env.QUARVEL_JSON;

const fixtures = new Map(cases.map((c) => [`fixtures/${c.name}.gif`, c.bytes]));
const corpus = corpus_files(root);
const files = new Map([...fixtures, ...corpus]);

let shown;
let objects;
let unverified;

before(async () => {
  assert.ok(program && fs.existsSync(program),
    'QUARVEL_JSON must name the built quarvel-json (build/release/quarvel-json)');
  objects = quarvel_objects(program, files);
  unverified = quarvel_objects(program, files, { verify: false });
  shown = await decode_all(files);
});

const view = (browser, name) => as_played(shown[browser].get(name));

// What the rules say each browser shows of some fixtures, members as `as_played` gives them.
// They hold the decoding itself to account: a harness that read nothing would show every file
// alike in both browsers, and the judgement below would pass on it. Where Firefox shows the
// same, its column is null.
const rules = [
  // Only GIF87a and GIF89a open; a cut header or a cut block before the first image opens
  // nothing.
  ['plain_still_89a', { opens: true, frames: 1, canvas: { width: 8, height: 8 } }, null],
  ['plain_still_87a', { opens: true, frames: 1 }, null],
  ['plain_animation', { frames: 3, delays_ms: [200, 200, 200], plays: null, loop_count: 0,
    duration_ms: 600, all_plays_ms: null }, null],
  ['version_gif_9a', { opens: false, frames: 0 }, null],
  ['version_gif8_7f', { opens: false }, null],
  ['version_89b', { opens: false }, null],
  ['cut_screen', { opens: false }, null],
  ['cut_global_table', { opens: false }, null],
  ['cut_extension_before_image', { opens: false }, null],
  ['cut_image_descriptor', { opens: false }, null],
  // A control before the first image that is malformed ends the file there for Chromium.
  ['control_size_3_before_image', { opens: false }, null],
  ['control_unterminated_before_image', { opens: false }, null],
  ['control_size_5_before_image', { opens: false }, { opens: true, frames: 2 }],
  ['control_size_5_after_image', { frames: 1 }, { frames: 3 }],
  // The trailer, or any byte that starts no block, ends the stream.
  ['image_after_trailer', { frames: 1 }, null],
  ['content_after_trailer', { frames: 1 }, null],
  ['stray_byte_between_frames', { frames: 1, delays_ms: [200] }, null],
  ['missing_trailer', { frames: 2, delays_ms: [200, 300] }, null],
  // A control sets the next image's delay across other extensions, the last of two wins,
  // nothing carries over; 10 ms or less plays as 100 ms.
  ['control_plain_text_image', { frames: 2, delays_ms: [500, 100] }, null],
  ['control_comment_application_image', { frames: 2, delays_ms: [400, 300] }, null],
  ['two_controls_one_image', { frames: 2, delays_ms: [300, 100] }, null],
  ['delays_0_1_2_10_11', { delays_ms: [100, 100, 20, 100, 110], duration_ms: 430 }, null],
  ['no_controls_animation', { delays_ms: [100, 100, 100], plays: 1, loop_count: null }, null],
  // Chromium grows the canvas to the first image; Firefox takes an image larger than the
  // screen, and the screen otherwise.
  ['first_image_taller', { canvas: { width: 32, height: 58 } }, null],
  ['first_image_outside', { canvas: { width: 28, height: 28 } },
    { canvas: { width: 16, height: 16 } }],
  ['second_image_larger', { canvas: { width: 8, height: 8 }, frames: 2 }, null],
  ['zero_screen', { canvas: { width: 8, height: 8 } }, null],
  ['huge_screen', { opens: false }, null],
  ['wide_32767', { opens: true, canvas: { width: 32767, height: 1 } }, null],
  ['wide_32768', { opens: false }, { opens: true, canvas: { width: 32768, height: 1 } }],
  ['tall_first_image_32768', { opens: false }, { opens: true }],
  ['screen_rgba_past_2_gib', { opens: false }, null],
  // Broken data plays as far as it goes; when every frame fails, the last does not play.
  // Firefox stops after a frame whose codes break or end with an end code early; Chromium
  // after one that the next frame is drawn over.
  ['lzw_broken', { frames: 2, delays_ms: [200, 300] }, { frames: 1 }],
  ['lzw_short', { frames: 2 }, { frames: 1 }],
  ['lzw_short_unended', { frames: 2 }, null],
  ['lzw_short_then_partial_frame', { frames: 1, delays_ms: [200] }, null],
  ['lzw_short_disposed_then_partial_frame', { frames: 2 }, { frames: 1 }],
  ['lzw_cut_by_end_of_file', { frames: 2, delays_ms: [200, 300] }, null],
  ['lzw_every_frame_broken', { frames: 1 }, null],
  ['no_end_code', { opens: true }, null],
  ['too_many_pixels', { opens: true }, null],
  ['index_past_table', { opens: true }, null],
  ['no_color_table', { opens: true }, null],
  // Chromium shows nothing of a code size past 8; Firefox decodes it.
  ['code_size_9', { opens: false }, { opens: true, frames: 2 }],
  ['code_size_10', { opens: false }, { opens: true, frames: 2 }],
  ['code_size_11', { opens: false }, { opens: true, frames: 2 }],
  // For Chromium the stream ends after it.
  ['code_size_9_second', { frames: 2, delays_ms: [200, 300] }, { frames: 3 }],
  // Past 12, Firefox ends the stream before it.
  ['code_size_13', { opens: false }, null],
  ['code_size_255_second', { frames: 2, delays_ms: [200, 300] }, { frames: 1, delays_ms: [200] }],
  // The loop count: a 3-byte sub-block starting with 1 in NETSCAPE2.0 or ANIMEXTS1.0, the
  // last of several; Firefox reads only those before the first image.
  ['netscape_loop_3', { plays: 4, loop_count: 3, all_plays_ms: 2400 }, null],
  ['animexts_loop_3', { plays: 4 }, null],
  ['netscape_5_byte_sub_block', { plays: 1, loop_count: null }, { plays: 6 }],
  ['netscape_sub_block_2', { plays: 1 }, null],
  ['loop_blocks_2_then_4', { plays: 5 }, null],
  ['loop_after_first_image', { plays: 4 }, { plays: 1 }],
  ['loop_before_and_after_first_image', { plays: 6 }, { plays: 3 }],
  ['disposal_4', { frames: 2, delays_ms: [200, 200] }, null],
];

test('the browsers show the fixtures as the rules say', () => {
  const wrong = [];
  for (const [name, chromium, firefox] of rules) {
    assert.ok(cases.some((c) => c.name === name), `no fixture ${name}`);
    for (const [browser, expected] of [['chromium', chromium], ['firefox', firefox ?? chromium]]) {
      const seen = view(browser, `fixtures/${name}.gif`);
      for (const [member, value] of Object.entries(expected)) {
        if (JSON.stringify(seen[member]) !== JSON.stringify(value)) {
          wrong.push(`${name}: ${browser} shows ${member} ${JSON.stringify(seen[member])}, ` +
            `the rules ${JSON.stringify(value)}`);
        }
      }
    }
  }
  assert.deepEqual(wrong, []);
});

// The portability findings are read from the table of findings: those the browsers were seen
// to differ on must be among them.
test('the portability findings are read from the table of findings', () => {
  for (const code of ['version_unknown', 'code_size_past_8', 'loop_after_first_image',
    'disposal_4', 'index_without_color', 'first_image_grows_canvas', 'code_size_past_12']) {
    assert.ok(portability_codes.includes(code), `${code} among ${portability_codes.join(', ')}`);
  }
  assert.ok(!portability_codes.includes('lzw_no_end_code'), 'the LZW faults are not among them');
});

// Files where playback is known not to follow the browsers yet, with why; reported, not failed.
const known = new Map([
  ['fixtures/netscape_no_sub_block.gif', 'Chromium shows 2 of the 3 frames, delays 100 and ' +
    '200 ms, as if the block took the first control and a frame; playback keeps all 3'],
]);

function hold(t, names) {
  return Promise.all(names.map((name) => t.test(name, { todo: known.get(name) }, () => {
    const faults = judge(objects.get(name), view('chromium', name), view('firefox', name));
    assert.deepEqual(faults, []);
  })));
}

test('each fixture plays as the browsers show it', (t) => hold(t, [...fixtures.keys()]));

// Without the LZW check a frame whose codes end early is not known to fail; of a file whose
// pictures the check finds whole, playback must be what the browsers show all the same.
test('without --verify, a file whose pictures are whole plays as the browsers show it', () => {
  const wrong = [];
  let held = 0;
  for (const name of files.keys()) {
    if (objects.get(name).complete !== true || known.has(name)) continue;
    held += 1;
    const faults = judge(unverified.get(name), view('chromium', name), view('firefox', name));
    if (faults.length) wrong.push(`${name}: ${faults.join('; ')}`);
  }
  assert.ok(held > fixtures.size / 2, `only ${held} files with whole pictures`);
  assert.deepEqual(wrong, []);
});

test('each corpus file plays as the browsers show it',
  { skip: corpus.size === 0 && 'no ../shared/corpus beside the project' },
  (t) => hold(t, [...corpus.keys()]));
