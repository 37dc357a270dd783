/**
 * Quorvel speech coding: 15.2 kbit/s, 8000 Hz, 20 ms frames of 38 bytes.
 * The WebAssembly module is compiled while the package is imported, so
 * every export is ready when the import completes.
 *
 * ```js
 * import { encode, decode, encodeWav } from 'quorvel';
 * const coded = encode(samples, 44100);   // Int16Array or Float32Array
 * const pcm = decode(coded);              // Int16Array at 8000 Hz
 * ```
 */
import type { Decoder as DecoderClass, Encoder as EncoderClass, Quorvel } from './instantiate.js';

export {
  FRAME_BYTES, FRAME_SAMPLES, SAMPLE_RATE, RATES, instantiate,
  Bytes, FormatRecord, Quorvel, Rate, Samples, Stream, WavPcm,
} from './instantiate.js';

/** The package's version, "2.0.0". */
export declare const version: string;
/** The compiled module, for a Worker or an AudioWorklet to instantiate. */
export declare const wasmModule: WebAssembly.Module;

export declare const encode: Quorvel['encode'];
export declare const decode: Quorvel['decode'];
export declare const roundtrip: Quorvel['roundtrip'];
export declare const encodeWav: Quorvel['encodeWav'];
export declare const readWav: Quorvel['readWav'];
export declare const decodeToWav: Quorvel['decodeToWav'];
export declare const segmentalSnr: Quorvel['segmentalSnr'];
export declare const properties: Quorvel['properties'];
export declare const Encoder: typeof EncoderClass;
export type Encoder = EncoderClass;
export declare const Decoder: typeof DecoderClass;
export type Decoder = DecoderClass;
