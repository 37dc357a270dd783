// Every wrong argument and call order gives a TypeError or a RangeError
// with the message a user needs, never a WebAssembly trap or a silent
// wrong result; the module keeps working after each.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';

import { paths, quorvel } from './support.js';

const { Decoder, Encoder } = quorvel;

const riff = (form, ...chunks) => {
  const body = chunks.reduce((n, c) => n + c.length, 0);
  const out = new Uint8Array(12 + body);
  const view = new DataView(out.buffer);
  out.set(new TextEncoder().encode(`RIFF    ${form}`));
  view.setUint32(4, 4 + body, true);
  let at = 12;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
};
const chunk = (id, size, body = new Uint8Array(0)) => {
  const out = new Uint8Array(8 + body.length);
  out.set(new TextEncoder().encode(id));
  new DataView(out.buffer).setUint32(4, size, true);
  out.set(body, 8);
  return out;
};
const fmt = ({ tag = 1, channels = 1, rate = 8000, bits = 16 } = {}) => {
  const body = new Uint8Array(16);
  const view = new DataView(body.buffer);
  view.setUint16(0, tag, true);
  view.setUint16(2, channels, true);
  view.setUint32(4, rate, true);
  view.setUint16(12, channels * bits / 8, true);
  view.setUint16(14, bits, true);
  return chunk('fmt ', 16, body);
};
const data = (bytes) => chunk('data', bytes, new Uint8Array(bytes));

const closedEncoder = () => {
  const e = new Encoder();
  e.close();
  return e;
};
const closedDecoder = () => {
  const d = new Decoder();
  d.close();
  return d;
};

const cases = [
  ['encode of an Array', () => quorvel.encode([1, 2, 3]), TypeError, /Int16Array or a Float32Array, not Array/],
  ['encode of a Float64Array', () => quorvel.encode(new Float64Array(160)), TypeError, /not Float64Array/],
  ['encode of a Uint8Array', () => quorvel.encode(new Uint8Array(160)), TypeError, /not Uint8Array/],
  ['encode of nothing', () => quorvel.encode(), TypeError, /not undefined/],
  ['encode at 16000 Hz', () => quorvel.encode(new Int16Array(160), 16000), RangeError, /rate must be 8000, 11025, 22050, 44100 Hz \(a number\), not 16000/],
  ['encode at a rate given as text', () => quorvel.encode(new Int16Array(160), '8000'), RangeError, /not "8000"/],
  ['an Encoder at 48000 Hz', () => new Encoder(48000), RangeError, /not 48000/],
  ['decode of a string', () => quorvel.decode('abc'), TypeError, /Uint8Array, an ArrayBuffer or a typed array view, not string/],
  ['decode of trailing bytes', () => quorvel.decode(new Uint8Array(40)), RangeError, /^2 trailing bytes after 1 whole 38-byte frame; pass \{ strict: false \}/],
  ['decode of one trailing byte', () => quorvel.decode(new Uint8Array(77)), RangeError, /^1 trailing byte after 2 whole 38-byte frames; pass \{ strict: false \}/],
  ['conceal of -1 frames', () => new Decoder().conceal(-1), RangeError, /frames must be a whole number, 0 or more, not -1/],
  ['conceal of 1.5 frames', () => new Decoder().conceal(1.5), RangeError, /not 1.5/],
  ['conceal of "2" frames', () => new Decoder().conceal('2'), RangeError, /not "2"/],
  ['conceal after half a frame', () => {
    const d = new Decoder();
    d.decode(new Uint8Array(20));
    d.conceal();
  }, RangeError, /a lost frame cannot follow 20 bytes of an unfinished frame/],
  ['a closed encoder encoding', () => closedEncoder().encode(new Int16Array(10)), TypeError, /the encoder is closed/],
  ['a closed encoder flushing', () => closedEncoder().flush(), TypeError, /the encoder is closed/],
  ['a closed encoder pending', () => closedEncoder().pending, TypeError, /the encoder is closed/],
  ['a closed decoder decoding', () => closedDecoder().decode(new Uint8Array(38)), TypeError, /the decoder is closed/],
  ['a closed decoder concealing', () => closedDecoder().conceal(1), TypeError, /the decoder is closed/],
  ['encodeWav of a number', () => quorvel.encodeWav(3), TypeError, /the WAV file must be a Uint8Array/],
  ['encodeWav of an empty file', () => quorvel.encodeWav(new Uint8Array(0)), TypeError, /not a WAV file/],
  ['encodeWav of a coded stream', () => quorvel.encodeWav(quorvel.encode(new Int16Array(800))), TypeError, /not a WAV file/],
  ['encodeWav of an AIFF header', () => quorvel.encodeWav(riff('AIFF', fmt(), data(320))), TypeError, /not a WAV file/],
  ['encodeWav without a data chunk', () => quorvel.encodeWav(riff('WAVE', fmt())), TypeError, /without a fmt or a data chunk/],
  ['encodeWav without a fmt chunk', () => quorvel.encodeWav(riff('WAVE', data(320))), TypeError, /without a fmt or a data chunk/],
  ['encodeWav with an empty data chunk', () => quorvel.encodeWav(riff('WAVE', fmt(), data(0))), RangeError, /empty WAV file/],
  ['encodeWav with half a sample frame', () => quorvel.encodeWav(riff('WAVE', fmt({ channels: 2 }), data(3))), RangeError, /empty WAV file/],
  ['encodeWav of mu-law', () => quorvel.encodeWav(riff('WAVE', fmt({ tag: 7, bits: 8 }), data(320))), RangeError, /sample format that cannot be read/],
  ['encodeWav of 12-bit samples', () => quorvel.encodeWav(riff('WAVE', fmt({ bits: 12 }), data(320))), RangeError, /sample format/],
  ['encodeWav of 16-bit float', () => quorvel.encodeWav(riff('WAVE', fmt({ tag: 3, bits: 16 }), data(320))), RangeError, /sample format/],
  ['encodeWav at 0 Hz', () => quorvel.encodeWav(riff('WAVE', fmt({ rate: 0 }), data(320))), RangeError, /sample rate of 0 or above 1000000 Hz/],
  ['encodeWav at 2 MHz', () => quorvel.encodeWav(riff('WAVE', fmt({ rate: 2000000 }), data(320))), RangeError, /sample rate/],
  ['encodeWav with 0 channels', () => quorvel.encodeWav(riff('WAVE', fmt({ channels: 0 }), data(320))), RangeError, /0 channels/],
  ['encodeWav with a fmt chunk past the end', () => quorvel.encodeWav(riff('WAVE', chunk('fmt ', 16, new Uint8Array(4)))), TypeError, /broken WAV file/],
  ['segmentalSnr of Float32Arrays', () => quorvel.segmentalSnr(new Float32Array(1), new Float32Array(1)), TypeError, /Int16Arrays, not Float32Array and Float32Array/],
];

for (const [name, call, type, message] of cases) {
  test(`${name}: ${type.name}`, () => {
    assert.throws(call, (error) => {
      assert.equal(error.constructor, type, `${error.constructor.name}: ${error.message}`);
      assert.match(error.message, message);
      return true;
    });
    // Still in working order.
    assert.equal(quorvel.decode(quorvel.encode(new Int16Array(320))).length, 320);
  });
}

test('decode with strict false drops the trailing bytes', () => {
  const coded = quorvel.encode(new Int16Array(480).map((_, i) => (i * 37) % 2000 - 1000));
  const extra = new Uint8Array(coded.length + 5);
  extra.set(coded);
  assert.deepEqual(quorvel.decode(extra, { strict: false }), quorvel.decode(coded));
  assert.deepEqual(quorvel.decode(coded.buffer), quorvel.decode(coded), 'an ArrayBuffer decodes as its bytes');
});

test('close is idempotent and closed says so', () => {
  const e = new Encoder(22050);
  assert.equal(e.closed, false);
  assert.equal(e.samplesPerFrame, 440);
  e.close();
  e.close();
  assert.equal(e.closed, true);
});

test('the constants and properties are the library\'s', () => {
  assert.equal(quorvel.FRAME_BYTES, 38);
  assert.equal(quorvel.FRAME_SAMPLES, 160);
  assert.equal(quorvel.SAMPLE_RATE, 8000);
  assert.deepEqual(quorvel.RATES, [8000, 11025, 22050, 44100]);
  const p = quorvel.properties();
  assert.equal(p[0], '15.2 Kbps Voice');
  assert.equal(p[6], 38);
  assert.equal(p[20], 304);
  assert.deepEqual(p[2], { tag: 1, sampleRate: 8000, bitsPerSample: 16, channels: 1 });
  assert.equal(p[7], `Quorvel ${quorvel.version.split('.').slice(0, 2).join('.')}`);
});

test('streams that are never closed give their memory back when collected', () => {
  // 100 000 encoders and decoders hold about 3 GB: more than the module's
  // memory can grow to, unless the collected ones are freed.
  const script = `
    const q = await import(${JSON.stringify(join(paths.package, 'index.js'))});
    for (let batch = 0; batch < 400; ++batch) {
      for (let i = 0; i < 250; ++i) {
        new q.Encoder(44100).encode(new Int16Array(100));
        new q.Decoder();
      }
      globalThis.gc();
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    console.log('done');`;
  const out = execFileSync(process.execPath, ['--expose-gc', '--input-type=module', '-e', script], { encoding: 'utf8' });
  assert.equal(out.trim(), 'done');
});
