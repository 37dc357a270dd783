// npm pack gives a tarball that installs into an empty project and works
// there in Node with no other step; its declarations type-check a
// consumer (Debian's tsc, from the node-typescript package).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { paths } from './support.js';

const folder = mkdtempSync(join(tmpdir(), 'quorvel-pack-'));
after(() => rmSync(folder, { recursive: true, force: true }));

const run = (command, args, cwd) => execFileSync(command, args, { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

test('the packed package installs into an empty project and works there', () => {
  const packed = JSON.parse(run('npm', ['pack', '--json', '--pack-destination', folder], paths.package));
  const files = packed[0].files.map((f) => f.path).sort();
  assert.deepEqual(files, ['LICENSE', 'README.md', 'index.d.ts', 'index.js', 'instantiate.d.ts', 'instantiate.js', 'package.json', 'quorvel.wasm', 'version.js']);
  const manifest = JSON.parse(readFileSync(join(paths.package, 'package.json'), 'utf8'));
  assert.equal(manifest.license, 'BSD-3-Clause');

  const project = join(folder, 'project');
  run('mkdir', ['-p', project]);
  writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'consumer', private: true, type: 'module' }));
  run('npm', ['install', '--offline', '--no-audit', '--no-fund', join(folder, packed[0].filename)], project);
  writeFileSync(join(project, 'use.js'), `
    import { encode, decode, version, properties } from 'quorvel';
    import { instantiate } from 'quorvel/instantiate';
    import { readFileSync } from 'node:fs';
    const speech = new Int16Array(8000).map((_, i) => Math.round(8000 * Math.sin(i / 9)));
    const pcm = decode(encode(speech, 11025));
    const other = await instantiate(readFileSync(new URL('./node_modules/quorvel/quorvel.wasm', import.meta.url)));
    console.log(JSON.stringify({ version, samples: pcm.length, label: properties()[7], same: other.decode(other.encode(speech, 11025)).every((s, i) => s === pcm[i]) }));
  `);
  const result = JSON.parse(run(process.execPath, ['use.js'], project));
  assert.deepEqual(result, { version: manifest.version, samples: 5920, label: 'Quorvel 2.0', same: true });

  writeFileSync(join(project, 'use.mts'), `
    import { encode, decode, Encoder, RATES, type Rate } from 'quorvel';
    import { instantiate } from 'quorvel/instantiate';
    const rate: Rate = RATES[3];
    const pcm: Int16Array = decode(encode(new Float32Array(160), rate), { strict: false });
    const e = new Encoder(rate); const frames: Uint8Array = e.flush(); e.close();
    const q = await instantiate(new Uint8Array(0)); const n: number = q.segmentalSnr(pcm, pcm);
    // @ts-expect-error a rate outside RATES
    encode(pcm, 16000);
    // @ts-expect-error a Float64Array
    encode(new Float64Array(1));
    export { frames, n };
  `);
  run('tsc', ['--strict', '--noEmit', '--module', 'nodenext', '--moduleResolution', 'nodenext', '--target', 'es2022', '--lib', 'es2022,dom', 'use.mts'], project);
});
