// The exactness runs in Node: the core as the WebAssembly build compiles
// it gives the golden digests recorded from the plain arithmetic (on the
// kernels it ships, WebAssembly SIMD when built with it, and on the plain
// loops). A copy with multiply-add contraction allowed gives the golden
// digests too: WebAssembly has no fused multiply-add for the compiler to
// contract into.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { paths } from './support.js';

// The recorded digests, read from the native golden test's own table.
function goldenDigests() {
  const source = readFileSync(join(paths.root, 'tests/exactness/golden_digest_test.cc'), 'utf8');
  const rows = [...source.matchAll(/\{"(\w+)", 0x([0-9a-f]{16}), 0x([0-9a-f]{16})\}/g)];
  return new Map(rows.map(([, run, output, state]) => [run, `${output} ${state}`]));
}

function digests(program) {
  const out = execFileSync(process.execPath, [join(paths.webBuild, program)], { encoding: 'utf8' });
  return new Map(out.trim().split('\n').map((line) => {
    const [run, ...values] = line.split(' ');
    return [run, values.join(' ')];
  }));
}

const golden = goldenDigests();

test('the WebAssembly core gives the golden digests, on its SIMD kernels and on its plain loops', () => {
  assert.ok(golden.size >= 19, `the golden table was read (${golden.size} rows)`);
  assert.deepEqual(digests('exactness_digest.js'), golden);
  assert.deepEqual(digests('exactness_digest_plain.js'), golden);
});

test('a build with contraction allowed still gives them: WebAssembly has no fused multiply-add', () => {
  assert.deepEqual(digests('exactness_digest_contracted.js'), golden);
});
