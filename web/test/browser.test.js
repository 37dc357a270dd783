// The demo page in Debian's Chromium, headless, driven by playwright-core
// (nothing downloads a browser): it loads without a console error, a WAV
// file dropped on it gives exactly the tool's bytes, a .qvl file opened in
// it decodes to exactly the native samples, wrong files and a denied
// microphone give their messages, and the live path codes a fake
// microphone fed from the bundled speech. A screenshot of each view is
// kept in the artefact folder.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

import { firstDifference, paths, readBytes, sameBytes, tool } from './support.js';

const chromiumPath = process.env.QUORVEL_CHROMIUM ?? '/usr/bin/chromium';
const speech = join(paths.data, 'speech_44100.wav');
const folder = mkdtempSync(join(tmpdir(), 'quorvel-browser-'));
mkdirSync(paths.artifacts, { recursive: true });

let server;
let address;
let browser;
let page;
const problems = [];

function startServer() {
  return new Promise((resolve, reject) => {
    server = spawn(process.execPath, [join(paths.root, 'web/demo/serve.js'), '--port', '0'], {
      env: { ...process.env, QUORVEL_PACKAGE_DIR: paths.package },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    server.stdout.setEncoding('utf8');
    server.stdout.on('data', (text) => {
      const found = text.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (found) resolve(found[0]);
    });
    server.on('exit', (code) => reject(new Error(`the demo server exited (${code})`)));
  });
}

before(async () => {
  address = await startServer();
  browser = await chromium.launch({
    executablePath: chromiumPath,
    // Chromium's sandbox cannot run as root.
    args: [
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
      '--use-fake-ui-for-media-stream',
      '--use-fake-device-for-media-stream',
      `--use-file-for-fake-audio-capture=${speech}`,
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
  page = await browser.newPage({ viewport: { width: 1000, height: 900 } });
  page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
  page.on('pageerror', (e) => problems.push(`page: ${e.message}`));
  await page.goto(address);
  await page.waitForFunction(() => window.quorvel !== undefined);
});

after(async () => {
  await browser?.close();
  server?.kill();
  rmSync(folder, { recursive: true, force: true });
});

const view = (name) => page.click(`nav button[data-view="${name}"]`);
const shot = (name) => page.screenshot({ path: join(paths.artifacts, `${name}.png`), fullPage: true });
const demoBytes = (key) => page.evaluate((k) => Array.from(new Uint8Array(window.quorvelDemo[k].buffer, window.quorvelDemo[k].byteOffset, window.quorvelDemo[k].byteLength)), key).then((a) => new Uint8Array(a));
const messageText = () => page.evaluate(() => (document.getElementById('message').hidden ? '' : document.getElementById('message').textContent));

// Drops a file on a drop zone as a person's drag and drop would.
async function drop(selector, name, bytes) {
  await page.evaluate(({ selector, name, data }) => {
    const file = new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name);
    const transfer = new DataTransfer();
    transfer.items.add(file);
    document.querySelector(selector).dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, { selector, name, data: Buffer.from(bytes).toString('base64') });
}

test('the page loads the module with no console error', async () => {
  assert.equal(await page.evaluate(() => typeof window.quorvel.encode), 'function');
  assert.match(await page.textContent('#module-status'), /Codec \d+\.\d+\.\d+ loaded: 15\.2 Kbps Voice/);
  assert.deepEqual(problems, []);
});

test('a .qvl file opened decodes to exactly the native samples', async () => {
  await view('coded');
  await page.setInputFiles('#open-coded', { name: 'speech.qvl', mimeType: 'application/octet-stream', buffer: Buffer.from(readBytes(join(paths.expected, 'decode_encoded_speech.input'))) });
  await page.waitForSelector('#coded-result:not([hidden])');
  const decoded = await demoBytes('decoded');
  const want = readBytes(join(paths.expected, 'decode_encoded_speech.expected'));
  assert.ok(sameBytes(decoded, want), firstDifference(decoded, want));
  assert.match(await page.textContent('#coded-summary'), /409 frames, 8\.18 s/);
  await shot('coded-file');
});

test('a WAV file dropped on the page gives exactly the tool\'s bytes', async () => {
  await view('audio');
  const coded = join(folder, 'speech.qvl');
  tool('encode', '-q', speech, coded);
  await drop('#drop-audio', 'speech_44100.wav', readBytes(speech));
  await page.waitForSelector('#audio-result:not([hidden])');
  const got = await demoBytes('coded');
  const want = readBytes(coded);
  assert.ok(sameBytes(got, want), firstDifference(got, want));
  assert.match(await page.textContent('#audio-summary'), /at 44100 Hz, read and converted by the codec \(exact\).*segmental SNR \d+\.\d+ dB/);
  await shot('audio-file');
});

test('a Web Worker imports the package and codes as the page does', async () => {
  const same = await page.evaluate(async () => {
    const source = `import * as q from '${location.origin}/quorvel/index.js';
      const speech = new Int16Array(8820).map((_, i) => Math.round(9000 * Math.sin(i / 7) * Math.sin(i / 500)));
      postMessage(q.encode(speech, 44100));`;
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), { type: 'module' });
    const coded = await new Promise((resolve, reject) => {
      worker.onmessage = (e) => resolve(e.data);
      worker.onerror = (e) => reject(new Error(e.message));
    });
    worker.terminate();
    const speech = new Int16Array(8820).map((_, i) => Math.round(9000 * Math.sin(i / 7) * Math.sin(i / 500)));
    const here = window.quorvel.encode(speech, 44100);
    return coded.length === here.length && coded.every((b, i) => b === here[i]);
  });
  assert.equal(same, true);
});

test('files that are not what they claim get a clear message', async () => {
  const cases = [
    ['#open-coded', 'coded', 'empty.qvl', new Uint8Array(0), /empty\.qvl is empty/],
    ['#open-coded', 'coded', 'speech.qvl', readBytes(speech), /is a WAV file, not a coded stream/],
    ['#open-coded', 'coded', 'short.qvl', new Uint8Array(50), /50 bytes is not a whole number of 38-byte frames/],
    ['#open-audio', 'audio', 'text.wav', new TextEncoder().encode('hello, not audio'), /named \.wav but is not a WAV file/],
    ['#open-audio', 'audio', 'noise.mp3', new Uint8Array(500).fill(7), /not an audio file this browser can read/],
  ];
  for (const [input, name, file, bytes, message] of cases) {
    await view(name);
    await page.setInputFiles(input, { name: file, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) });
    await page.waitForFunction(() => !document.getElementById('message').hidden);
    assert.match(await messageText(), message, file);
  }
  await shot('wrong-file');
});

test('the live path codes and decodes a fake microphone, with loss and concealment', async () => {
  await view('live');
  await page.click('#live-start');
  await page.waitForFunction(() => window.quorvelDemo.live?.frames >= 50, null, { timeout: 30000 });
  const live = await page.evaluate(() => window.quorvelDemo.live);
  assert.ok(live.decodedSamples >= 50 * 160);
  assert.ok(live.peak > 1000, `decoded speech, not silence (peak ${live.peak})`);
  assert.ok(live.latencyMs >= 20 && live.latencyMs < 200, `${live.latencyMs} ms`);
  assert.match(await page.textContent('#live-status'), /The codec path adds \d+\.\d ms/);
  await page.fill('#live-loss', '20');
  await page.dispatchEvent('#live-loss', 'input');
  await page.waitForFunction(() => window.quorvelDemo.live?.concealed >= 3, null, { timeout: 30000 });
  await shot('live');
  await page.click('#live-stop');
  assert.deepEqual(problems, []);
});

test('a denied microphone gets a clear message', async () => {
  const denied = await browser.newPage();
  await denied.addInitScript(() => {
    navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
  });
  await denied.goto(address);
  await denied.waitForFunction(() => window.quorvel !== undefined);
  await denied.click('nav button[data-view="live"]');
  await denied.click('#live-start');
  await denied.waitForFunction(() => !document.getElementById('message').hidden);
  assert.match(await denied.textContent('#message'), /The microphone was denied/);
  await denied.screenshot({ path: join(paths.artifacts, 'microphone-denied.png') });
  await denied.close();
});
