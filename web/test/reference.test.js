// The package against the reference outputs of the native build: the same
// inputs give the same bytes, coded as a host codes them (whole frames of
// input samples; decoding all at once and in 100-byte pieces), and the
// streaming classes give what the one-shot calls give.
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { bytesOf, firstDifference, paths, quorvel, readBytes, sameBytes, samplesOf } from './support.js';

const { Decoder, Encoder, FRAME_BYTES } = quorvel;

// The cases the native build writes (tests/reference/codec_cases.h).
const cases = [
  { name: 'encode_speech_8000', rate: 8000 },
  { name: 'encode_speech_11025', rate: 11025 },
  { name: 'encode_speech_22050', rate: 22050 },
  { name: 'encode_speech_44100', rate: 44100 },
  { name: 'encode_noise_8000', rate: 8000 },
  { name: 'encode_noise_44100', rate: 44100 },
  { name: 'decode_random_frames' },
  { name: 'decode_encoded_speech' },
];

const input = (name) => readBytes(join(paths.expected, `${name}.input`));
const expected = (name) => readBytes(join(paths.expected, `${name}.expected`));

// Every whole frame of input samples, and nothing of the last partial one.
function encodeWholeFrames(samples, rate) {
  const encoder = new Encoder(rate);
  try {
    const whole = samples.length - (samples.length % encoder.samplesPerFrame);
    return encoder.encode(samples.subarray(0, whole));
  } finally {
    encoder.close();
  }
}

function decodeInPieces(bytes, piece) {
  const decoder = new Decoder();
  const parts = [];
  for (let at = 0; at < bytes.length; at += piece) parts.push(decoder.decode(bytes.subarray(at, at + piece)));
  decoder.close();
  const pcm = new Int16Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    pcm.set(p, at);
    at += p.length;
  }
  return pcm;
}

test('every reference output has a case here', () => {
  const written = readdirSync(paths.expected).filter((f) => f.endsWith('.expected')).map((f) => f.replace(/\.expected$/, ''));
  assert.deepEqual(written.sort(), cases.map((c) => c.name).sort());
});

for (const c of cases) {
  test(`${c.name} gives the native bytes`, () => {
    const want = expected(c.name);
    if (c.rate) {
      const got = encodeWholeFrames(samplesOf(input(c.name)), c.rate);
      assert.ok(sameBytes(got, want), firstDifference(got, want));
    } else {
      const whole = bytesOf(quorvel.decode(input(c.name)));
      assert.ok(sameBytes(whole, want), `whole: ${firstDifference(whole, want)}`);
      const pieces = bytesOf(decodeInPieces(input(c.name), 100));
      assert.ok(sameBytes(pieces, want), `in 100-byte pieces: ${firstDifference(pieces, want)}`);
    }
  });
}

// Chunk lengths that cut frames anywhere, 0 included.
function* chunks(length, seed) {
  let state = seed;
  for (let at = 0; at < length;) {
    state = (state * 1103515245 + 12345) >>> 0;
    const size = Math.min(length - at, state % 1500);
    yield [at, at + size];
    at += size;
  }
}

test('the streaming classes in chunks of any size give what the one-shot calls give', () => {
  const speech = samplesOf(input('encode_speech_44100'));
  for (const rate of quorvel.RATES) {
    const whole = quorvel.encode(speech, rate);
    const encoder = new Encoder(rate);
    const parts = [];
    for (const [from, to] of chunks(speech.length, rate)) {
      parts.push(encoder.encode(speech.subarray(from, to)));
      assert.ok(encoder.pending < encoder.samplesPerFrame);
    }
    parts.push(encoder.flush());
    assert.equal(encoder.flush().length, 0, 'a second flush codes nothing');
    encoder.close();
    assert.ok(sameBytes(Buffer.concat(parts), whole), `rate ${rate}`);

    const decoded = quorvel.decode(whole);
    const decoder = new Decoder();
    const pcm = [];
    for (const [from, to] of chunks(whole.length, rate + 1)) pcm.push(decoder.decode(whole.subarray(from, to)));
    assert.equal(decoder.pending, 0);
    decoder.close();
    assert.ok(sameBytes(Buffer.concat(pcm.map(bytesOf)), bytesOf(decoded)), `decoding at rate ${rate}`);
    assert.ok(sameBytes(bytesOf(quorvel.roundtrip(speech, rate)), bytesOf(decoded)), `roundtrip at rate ${rate}`);
  }
});

test('the last partial frame is padded with silence', () => {
  const speech = samplesOf(input('encode_speech_8000')).subarray(0, 1000);
  const padded = new Int16Array(1120);
  padded.set(speech);
  assert.equal(quorvel.encode(speech).length, 7 * FRAME_BYTES);
  assert.ok(sameBytes(quorvel.encode(speech), quorvel.encode(padded)));
  assert.equal(quorvel.encode(new Int16Array(0)).length, 0);
});

test('float samples are rounded (halves to even) and clipped as the tool does', () => {
  // Values on both sides of each rounding and clipping point, as floats.
  const values = [0, 0.5, 1.5, 2.5, -0.5, -1.5, 100.49, -100.51, 32766.5, 32767.4, 32767.5, 40000, -32768.5, -32769, -50000, NaN];
  const floats = new Float32Array(160 * 4);
  const ints = new Int16Array(160 * 4);
  const toPcm = (v) => {
    if (Number.isNaN(v)) return 0;
    if (v >= 32767) return 32767;
    if (v <= -32768) return -32768;
    const r = Math.round(v);
    return r - v === 0.5 && r % 2 !== 0 ? r - 1 : r;  // halves to even
  };
  for (let i = 0; i < floats.length; ++i) {
    const v = Math.fround(values[i % values.length] / 32768) * 32768;
    floats[i] = values[i % values.length] / 32768;
    ints[i] = toPcm(v);
  }
  assert.ok(sameBytes(quorvel.encode(floats), quorvel.encode(ints)));
});

test('concealment moves the decoder on as decoded frames would', () => {
  const coded = expected('encode_speech_8000');
  const decoder = new Decoder();
  const first = decoder.decode(coded.subarray(0, 10 * FRAME_BYTES));
  const concealed = decoder.conceal(3);
  assert.equal(concealed.length, 3 * 160);
  assert.ok(concealed.some((s) => s !== 0), 'the speech is carried on');
  assert.equal(decoder.decode(coded.subarray(13 * FRAME_BYTES, 20 * FRAME_BYTES)).length, 7 * 160);
  assert.equal(first.length, 10 * 160);
  assert.equal(decoder.conceal(0).length, 0);
  decoder.close();
});
