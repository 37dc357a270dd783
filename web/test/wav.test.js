// encodeWav against `quorvel encode file.wav`: WAV files of every sample
// format, several rates and channel counts, with the chunk layouts that
// real files have, must give exactly the tool's bytes.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { clip, firstDifference, quorvel, readBytes, sameBytes, tool } from './support.js';

const folder = mkdtempSync(join(tmpdir(), 'quorvel-wav-'));
after(() => rmSync(folder, { recursive: true, force: true }));

// Two seconds of each clip, on the normalised scale.
const speech8000 = Array.from(clip('speech_8000.wav').subarray(0, 16000), (s) => s / 32768);
const speech44100 = Array.from(clip('speech_44100.wav').subarray(0, 88200), (s) => s / 32768);

const encoders = {
  pcm8: { tag: 1, bits: 8, put: (v, s) => v.setUint8(0, Math.max(0, Math.min(255, Math.round(s * 128) + 128))) },
  pcm16: { tag: 1, bits: 16, put: (v, s) => v.setInt16(0, Math.max(-32768, Math.min(32767, Math.round(s * 32768))), true) },
  pcm24: {
    tag: 1, bits: 24, put: (v, s) => {
      const x = Math.max(-8388608, Math.min(8388607, Math.round(s * 8388608)));
      v.setUint8(0, x & 255); v.setUint8(1, (x >> 8) & 255); v.setUint8(2, (x >> 16) & 255);
    },
  },
  pcm32: { tag: 1, bits: 32, put: (v, s) => v.setInt32(0, Math.max(-2147483648, Math.min(2147483647, Math.round(s * 2147483648 + 0.25))), true) },
  float32: { tag: 3, bits: 32, put: (v, s) => v.setFloat32(0, s, true) },
  float64: { tag: 3, bits: 64, put: (v, s) => v.setFloat64(0, s, true) },
};

// A WAV file: `channels` channels of `signal`, each channel scaled and
// delayed a little; `extensible` writes the fmt chunk of WAVE_FORMAT_
// EXTENSIBLE; `extra` puts an odd-length LIST chunk before the data;
// `truncate` cuts the file short of what its data chunk declares.
function wav({ format, rate, channels = 1, signal, gain = 1, extensible = false, extra = false, truncate = 0 }) {
  const { tag, bits, put } = encoders[format];
  const width = bits / 8;
  const frames = signal.length;
  const dataBytes = frames * channels * width;
  const fmtBytes = extensible ? 40 : 16;
  const listBytes = extra ? 8 + 5 + 1 : 0;
  const out = new Uint8Array(12 + 8 + fmtBytes + listBytes + 8 + dataBytes);
  const view = new DataView(out.buffer);
  const text = (at, s) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF'); view.setUint32(4, out.length - 8, true); text(8, 'WAVE');
  text(12, 'fmt '); view.setUint32(16, fmtBytes, true);
  view.setUint16(20, extensible ? 0xfffe : tag, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * channels * width, true);
  view.setUint16(32, channels * width, true);
  view.setUint16(34, bits, true);
  if (extensible) {
    view.setUint16(36, 22, true);
    view.setUint16(38, bits, true);
    view.setUint32(40, (1 << channels) - 1, true);
    view.setUint16(44, tag, true);
    out.set([0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71], 46);
  }
  let at = 20 + fmtBytes;
  if (extra) {
    text(at, 'LIST'); view.setUint32(at + 4, 5, true); text(at + 8, 'INFOx');
    at += listBytes;
  }
  text(at, 'data'); view.setUint32(at + 4, dataBytes, true);
  at += 8;
  for (let f = 0; f < frames; ++f) {
    for (let c = 0; c < channels; ++c) {
      const s = c === 0 ? signal[f] : (signal[Math.max(0, f - 7 * c)] * (1 - 0.3 * c));
      put(new DataView(out.buffer, at, width), s * gain);
      at += width;
    }
  }
  return truncate ? out.subarray(0, out.length - truncate) : out;
}

const files = [
  { name: 'pcm16 mono 8000 (passes as it is)', format: 'pcm16', rate: 8000, signal: speech8000 },
  { name: 'pcm16 mono 44100', format: 'pcm16', rate: 44100, signal: speech44100 },
  { name: 'pcm16 stereo 22050', format: 'pcm16', rate: 22050, channels: 2, signal: speech44100.filter((_, i) => i % 2 === 0) },
  { name: 'pcm8 mono 11025', format: 'pcm8', rate: 11025, signal: speech44100.filter((_, i) => i % 4 === 0) },
  { name: 'pcm24 mono 16000', format: 'pcm24', rate: 16000, signal: speech44100.slice(0, 32000) },
  { name: 'pcm24 three channels 32000, extensible', format: 'pcm24', rate: 32000, channels: 3, extensible: true, signal: speech44100.slice(0, 30000) },
  { name: 'pcm32 stereo 48000', format: 'pcm32', rate: 48000, channels: 2, signal: speech44100 },
  { name: 'float32 mono 44100, past full scale', format: 'float32', rate: 44100, gain: 3, signal: speech44100 },
  { name: 'float32 stereo 8000, extensible', format: 'float32', rate: 8000, channels: 2, extensible: true, signal: speech8000 },
  { name: 'float64 mono 96000', format: 'float64', rate: 96000, signal: speech44100 },
  { name: 'pcm16 mono 8000, an odd LIST chunk before the data', format: 'pcm16', rate: 8000, extra: true, signal: speech8000 },
  { name: 'pcm16 mono 44100, shorter than its data chunk says', format: 'pcm16', rate: 44100, truncate: 1001, signal: speech44100 },
  { name: 'pcm8 mono 7350, 100 samples (under one frame)', format: 'pcm8', rate: 7350, signal: speech8000.slice(4000, 4100) },
];

for (const [index, file] of files.entries()) {
  test(`encodeWav gives the tool's bytes: ${file.name}`, () => {
    const bytes = wav(file);
    const path = join(folder, `input-${index}.wav`);
    const coded = join(folder, `coded-${index}.qvl`);
    writeFileSync(path, bytes);
    tool('encode', '-q', path, coded);
    const want = readBytes(coded);
    const got = quorvel.encodeWav(bytes);
    assert.ok(want.length > 0);
    assert.ok(sameBytes(got, want), firstDifference(got, want));
  });
}

test('readWav reports the file and delivers 8000 Hz samples', () => {
  const read = quorvel.readWav(wav({ format: 'pcm24', rate: 16000, channels: 2, signal: speech44100.slice(0, 16000) }));
  assert.deepEqual({ ...read, samples: read.samples.length }, { samples: 8000, sampleRate: 8000, sourceRate: 16000, channels: 2, bitsPerSample: 24, float: false });
});

test('decodeToWav writes a 16-bit mono 8000 Hz WAV file that reads back as the decoded samples', () => {
  const coded = quorvel.encode(clip('speech_8000.wav').subarray(0, 8000));
  const file = quorvel.decodeToWav(coded);
  const back = quorvel.readWav(file);
  assert.deepEqual(back.samples, quorvel.decode(coded));
  assert.equal(back.bitsPerSample, 16);
  assert.equal(back.channels, 1);
  assert.equal(back.sourceRate, 8000);
});
