// One Node.js process over a list of GIFs, as a service that checks uploads would go through
// them: the npm package's scanMany with JOBS workers, or sharp(file).metadata() with JOBS calls
// at a time (and JOBS threads of libuv's pool, which sharp's calls run on).
//
//   node collection.mjs quarvel|sharp JOBS LIST MODULES [FACTS]
//
// LIST: the files, one a line. MODULES: the folder whose node_modules holds both. FACTS: where to write, for each file, what the tool read of it
// (pages, loop, delays in ms), or null where it could not read it, as one JSON array.
import fs from 'node:fs';
import { createRequire } from 'node:module';

const [tool, jobsText, list, modules, factsFile] = process.argv.slice(2);
const jobs = Number(jobsText);
const files = fs.readFileSync(list, 'utf8').split('\n').filter((line) => line !== '');
const require = createRequire(`${modules}/`);
const facts = new Array(files.length).fill(null);

if (tool === 'quarvel') {
  const { scanMany } = require('quarvel');
  let index = 0;
  for await (const object of scanMany(files, { jobs })) {
    // Read as sharp reads: a file the browsers would show something of.
    if (object.status === 0 && Array.isArray(object.images) && object.images.length > 0) {
      facts[index] = {
        pages: object.animation.frames,
        loop: object.animation.loop_count,
        // null: no Graphic Control applies to the frame.
        delays: object.images.map((image) => (image.control
          ? image.control.delay_cs * 10 : null)),
      };
    }
    ++index;
  }
} else if (tool === 'sharp') {
  const sharp = require('sharp');
  sharp.cache(false);
  let next = 0;
  const worker = async () => {
    while (next < files.length) {
      const index = next++;
      try {
        const metadata = await sharp(files[index], { animated: true }).metadata();
        facts[index] = { pages: metadata.pages ?? 1, loop: metadata.loop ?? null,
          delays: metadata.delay ?? [] };
      } catch {
        facts[index] = null;
      }
    }
  };
  await Promise.all(Array.from({ length: jobs }, worker));
} else {
  throw new Error(`no tool ${tool}: quarvel or sharp`);
}
if (factsFile) fs.writeFileSync(factsFile, JSON.stringify(facts));
