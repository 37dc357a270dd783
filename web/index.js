// quorvel: the codec as an ES module. The WebAssembly module is compiled
// and instantiated while this module is imported, so every export works as
// soon as the import completes, in Node and in browsers (main thread and
// Web Workers). An AudioWorklet, which has no fetch, imports
// 'quorvel/instantiate' and is handed `wasmModule` from here.
import { instantiate } from './instantiate.js';

export { FRAME_BYTES, FRAME_SAMPLES, SAMPLE_RATE, RATES, instantiate } from './instantiate.js';
export { version } from './version.js';

const wasmUrl = new URL('./quorvel.wasm', import.meta.url);

async function compile() {
  if (wasmUrl.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return WebAssembly.compile(await readFile(wasmUrl));
  }
  const response = await fetch(wasmUrl);
  if (!response.ok) throw new Error(`quorvel: cannot load ${wasmUrl}: HTTP ${response.status}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

/** The compiled module, to hand to a Worker or an AudioWorklet. */
export const wasmModule = await compile();

const api = await instantiate(wasmModule);

export const {
  encode, decode, roundtrip, encodeWav, decodeToWav, readWav, segmentalSnr, properties, Encoder, Decoder,
} = api;
