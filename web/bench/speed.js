// Speed and size of the package, beside the native library in the same
// run: encoding and decoding 64 s of the bundled speech (8000 Hz), in
// times real time on one core, best of three, natively (`quorvel
// roundtrip`, which times the codec calls alone), in Node and in headless
// Chromium; the size of quorvel.wasm and of the packed package, raw and
// gzipped.
//
//   npm run bench            (after npm run build and the release build)
//
// The same QUORVEL_* variables as the tests say where everything is.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import { chromium } from 'playwright-core';

import { clip, paths, quorvel } from '../test/support.js';

const REPEATS = 8;
const RUNS = 3;
const folder = mkdtempSync(join(tmpdir(), 'quorvel-bench-'));

const one = clip('speech_8000.wav');
const speech = new Int16Array(one.length * REPEATS);
for (let r = 0; r < REPEATS; ++r) speech.set(one, r * one.length);
const audioSeconds = speech.length / 8000;
const wavPath = join(folder, 'speech.wav');
// A WAV file of the speech: decodeToWav's header (16-bit mono 8000 Hz) over
// these samples.
{
  const header = quorvel.decodeToWav(new Uint8Array(0)).slice();
  const view = new DataView(header.buffer);
  view.setUint32(4, 36 + speech.length * 2, true);
  view.setUint32(40, speech.length * 2, true);
  writeFileSync(wavPath, Buffer.concat([header, Buffer.from(speech.buffer)]));
}

function native() {
  let encode = 0;
  let decode = 0;
  for (let run = 0; run < RUNS; ++run) {
    const out = execFileSync(paths.tool, ['roundtrip', wavPath], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    const [, e, d] = out.match(/encode (\d+)x, decode (\d+)x/);
    encode = Math.max(encode, Number(e));
    decode = Math.max(decode, Number(d));
  }
  return { encode, decode };
}

// Best of RUNS, as times real time; `q` is the package in this context.
function timeCodec(q, samples, runs, seconds) {
  let encode = 0;
  let decode = 0;
  let coded = null;
  for (let run = 0; run < runs; ++run) {
    let t = performance.now();
    coded = q.encode(samples);
    encode = Math.max(encode, seconds / ((performance.now() - t) / 1000));
    t = performance.now();
    q.decode(coded);
    decode = Math.max(decode, seconds / ((performance.now() - t) / 1000));
  }
  return { encode: Math.round(encode), decode: Math.round(decode) };
}

async function inChromium() {
  const server = spawn(process.execPath, [join(paths.root, 'web/demo/serve.js'), '--port', '0'], {
    env: { ...process.env, QUORVEL_PACKAGE_DIR: paths.package }, stdio: ['ignore', 'pipe', 'inherit'],
  });
  const address = await new Promise((resolve) => server.stdout.on('data', (t) => {
    const found = String(t).match(/http:\/\/127\.0\.0\.1:\d+\//);
    if (found) resolve(found[0]);
  }));
  const browser = await chromium.launch({
    executablePath: process.env.QUORVEL_CHROMIUM ?? '/usr/bin/chromium',
    args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
  });
  try {
    const page = await browser.newPage();
    await page.goto(address);
    await page.waitForFunction(() => window.quorvel !== undefined);
    return await page.evaluate(({ data, runs, seconds, source }) => {
      const samples = new Int16Array(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)).buffer);
      return new Function('q', 'samples', 'runs', 'seconds', `return (${source})(q, samples, runs, seconds);`)(window.quorvel, samples, runs, seconds);
    }, { data: Buffer.from(speech.buffer).toString('base64'), runs: RUNS, seconds: audioSeconds, source: timeCodec.toString() });
  } finally {
    await browser.close();
    server.kill();
  }
}

function sizes() {
  const wasm = readFileSync(join(paths.package, 'quorvel.wasm'));
  const [packed] = JSON.parse(execFileSync('npm', ['pack', '--json', '--pack-destination', folder], { cwd: paths.package, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }));
  return {
    wasm: wasm.length,
    wasmGzip: gzipSync(wasm, { level: 9 }).length,
    package: packed.unpackedSize,
    packageGzip: statSync(join(folder, packed.filename)).size,
  };
}

try {
  const rows = [['native library', native()], ['Node ' + process.version, timeCodec(quorvel, speech, RUNS, audioSeconds)], ['Chromium (headless)', await inChromium()]];
  const base = rows[0][1];
  console.log(`Speed on ${audioSeconds.toFixed(1)} s of speech at 8000 Hz, times real time, one core, best of ${RUNS}:`);
  console.log('| Where | Encoding | Decoding | Time against native (enc, dec) |');
  console.log('|---|---|---|---|');
  for (const [name, r] of rows) console.log(`| ${name} | ${r.encode} | ${r.decode} | ${(base.encode / r.encode).toFixed(2)}x, ${(base.decode / r.decode).toFixed(2)}x |`);
  const s = sizes();
  const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
  console.log(`\nquorvel.wasm: ${kb(s.wasm)} raw, ${kb(s.wasmGzip)} gzipped; package: ${kb(s.package)} unpacked, ${kb(s.packageGzip)} packed (.tgz)`);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
