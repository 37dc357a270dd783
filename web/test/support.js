// Where the tests find what they check against. Each path can be set in
// the environment (scripts/stages/90-web.sh sets them all); the defaults
// are the folders of a checkout built as the README says.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

export const paths = {
  root,
  package: process.env.QUORVEL_PACKAGE_DIR ?? join(root, 'build/web/package'),
  webBuild: process.env.QUORVEL_WEB_BUILD ?? join(root, 'build/web'),
  expected: process.env.QUORVEL_EXPECTED_DIR ?? join(root, 'build/release/tests/reference/expected'),
  tool: process.env.QUORVEL_TOOL ?? join(root, 'build/release/tools/quorvel'),
  artifacts: process.env.QUORVEL_ARTIFACT_DIR ?? join(root, 'build/web/artifacts'),
  data: join(root, 'tests/data'),
};

export const quorvel = await import(join(paths.package, 'index.js'));

export function readBytes(path) {
  const buffer = readFileSync(path);
  return new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.byteLength);
}

// 16-bit little-endian samples (the reference inputs, a WAV file's data).
export function samplesOf(bytes) {
  const copy = bytes.slice();
  return new Int16Array(copy.buffer, 0, copy.length >> 1);
}

export function bytesOf(samples) {
  return new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
}

// The samples of one of the bundled 16-bit mono WAV clips.
export function clip(name) {
  const bytes = readBytes(join(paths.data, name));
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let at = 12; at + 8 <= bytes.length; at += 8 + view.getUint32(at + 4, true)) {
    if (String.fromCharCode(...bytes.subarray(at, at + 4)) === 'data') {
      return samplesOf(bytes.subarray(at + 8, at + 8 + view.getUint32(at + 4, true)));
    }
  }
  throw new Error(`${name}: no data chunk`);
}

// Runs the quorvel tool; its stdout as bytes.
export function tool(...args) {
  return new Uint8Array(execFileSync(paths.tool, args, { maxBuffer: 1 << 28 }));
}

export function sameBytes(actual, expected) {
  return actual.length === expected.length && Buffer.compare(Buffer.from(actual), Buffer.from(expected)) === 0;
}

// Where two byte arrays first differ, for a message that says more than
// "not equal".
export function firstDifference(actual, expected) {
  const n = Math.min(actual.length, expected.length);
  for (let i = 0; i < n; ++i) if (actual[i] !== expected[i]) return `first difference at byte ${i} of ${actual.length} (expected ${expected.length})`;
  return actual.length === expected.length ? 'equal' : `lengths ${actual.length} and ${expected.length}`;
}
