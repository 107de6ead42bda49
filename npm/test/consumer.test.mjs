// A project of a user's: the packed .tgz installed into an empty folder with no network, then
// the package imported as an ES module and required as CommonJS, its types checked by tsc in
// both forms, and its command run through npx.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  examples, haveNative, native, root, tarball, temporaryDirectory,
} from './support.mjs';

const tsc = ['/usr/bin/tsc', '/usr/share/nodejs/typescript/bin/tsc'].find((file) =>
  fs.existsSync(file));

test('the packed package installs offline and works both ways', {
  skip: tarball ? false : 'no tarball: set QUARVEL_NPM_TARBALL',
}, async (t) => {
  const project = temporaryDirectory(t);
  // An npm cache of its own, empty: nothing can come from an earlier install.
  const env = { ...process.env, npm_config_cache: path.join(project, '.cache') };
  fs.writeFileSync(path.join(project, 'package.json'),
    JSON.stringify({ name: 'consumer', version: '1.0.0', private: true }));
  execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--loglevel=error',
    tarball], { cwd: project, env, stdio: 'pipe' });
  const installed = JSON.parse(fs.readFileSync(
    path.join(project, 'node_modules', 'quarvel', 'package.json'), 'utf8'));
  // The project's one version, in CMakeLists.txt.
  const version = fs.readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8')
    .match(/project\(quarvel VERSION (\S+)/)[1];
  assert.equal(installed.version, version);
  assert.equal(path.basename(tarball), `quarvel-${version}.tgz`);

  const gif = examples[0];
  fs.writeFileSync(path.join(project, 'esm.mjs'), `
    import quarvel, { scan, scanSync, scanMany } from 'quarvel';
    import fs from 'node:fs';
    const object = await scan(${JSON.stringify(gif)});
    const many = [];
    for await (const one of scanMany([${JSON.stringify(gif)}], { jobs: 1 })) many.push(one);
    console.log(JSON.stringify({ object, sync: scanSync(fs.readFileSync(${JSON.stringify(gif)})),
      many, same: quarvel.scan === scan }));`);
  fs.writeFileSync(path.join(project, 'cjs.cjs'), `
    const { scan, scanSync } = require('quarvel');
    scan(${JSON.stringify(gif)}).then((object) => console.log(JSON.stringify({ object })));`);
  const esm = JSON.parse(execFileSync(process.execPath, ['esm.mjs'], { cwd: project }));
  const cjs = JSON.parse(execFileSync(process.execPath, ['cjs.cjs'], { cwd: project }));
  assert.equal(esm.same, true);
  assert.deepEqual(cjs.object, esm.object);
  assert.deepEqual(esm.many, [esm.object]);
  assert.deepEqual(esm.sync, { ...esm.object, path: '-' });
  if (haveNative) assert.deepEqual(esm.object, native([gif])[0]);

  await t.test('its types, with tsc --strict, imported and required', {
    skip: tsc ? false : 'no tsc: tools/install_deps.sh installs node-typescript',
  }, () => {
    const compilerOptions = { strict: true, noEmit: true, module: 'node16',
      moduleResolution: 'node16', target: 'es2022', lib: ['es2022'], types: [] };
    fs.writeFileSync(path.join(project, 'tsconfig.json'), JSON.stringify({
      compilerOptions, files: ['use.mts', 'use.cts'] }));
    fs.writeFileSync(path.join(project, 'tsconfig.wrong.json'), JSON.stringify({
      compilerOptions, files: ['wrong.mts'] }));
    fs.writeFileSync(path.join(project, 'use.mts'), `
      import quarvel, {
        check, scan, scanSync, scanMany, type Limits, type Scanned, type ScanOptions,
      } from 'quarvel';
      const options: ScanOptions = { verify: true, textLimit: 0, colors: false, summary: false };
      export async function frames(file: string): Promise<number> {
        const object: Scanned = await scan(file, options);
        const delays = Array.isArray(object.images)
          ? object.images.map((image) => image.control?.delay_cs ?? 0) : [];
        return (object.animation?.frames ?? 0) + delays.length + object.bytes;
      }
      export function sync(bytes: Uint8Array): number | null {
        return scanSync(bytes).screen?.width ?? null;
      }
      export async function all(paths: string[]): Promise<string[]> {
        const seen: string[] = [];
        for await (const object of scanMany(paths, { jobs: 2 })) seen.push(object.path);
        return seen;
      }
      export const same: boolean = quarvel.scan === scan;
      export async function accepted(file: string): Promise<boolean> {
        const limits: Limits = { frames: 1000, require: ['opens'] };
        return (await check(file, limits)).verdict.accept;
      }`);
    fs.writeFileSync(path.join(project, 'use.cts'), `
      import quarvel = require('quarvel');
      export async function status(file: string): Promise<number> {
        return (await quarvel.scan(file, { summary: true })).status;
      }`);
    // A wrong use must fail, so that the check is not one that passes on anything.
    fs.writeFileSync(path.join(project, 'wrong.mts'), `
      import { scan } from 'quarvel';
      scan('a.gif', { textlimit: 5 });
      export const n: number = scanSync;`);
    const good = spawnSync(tsc, ['-p', project], { cwd: project, encoding: 'utf8' });
    assert.equal(good.status, 0, good.stdout + good.stderr);
    const wrong = spawnSync(tsc, ['-p', path.join(project, 'tsconfig.wrong.json')],
      { cwd: project, encoding: 'utf8' });
    assert.notEqual(wrong.status, 0);
    assert.match(wrong.stdout, /'textlimit' does not exist/);
    assert.match(wrong.stdout, /Cannot find name 'scanSync'/);
  });

  await t.test('npx quarvel-json is the command, offline', () => {
    const run = spawnSync('npx', ['--offline', 'quarvel-json', '--summary', gif, 'missing.gif'],
      { cwd: project, env, encoding: 'utf8' });
    const lines = run.stdout.split('\n').filter((line) => line !== '').map((line) =>
      JSON.parse(line));
    assert.equal(lines.length, 2, run.stderr);
    assert.equal(lines[1].path, 'missing.gif');
    assert.equal(typeof lines[1].error, 'string');
    if (haveNative) assert.deepEqual(lines[0], native([gif], ['--summary'])[0]);
  });
});
