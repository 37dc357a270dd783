/**
 * The package's interface over one instance of the WebAssembly module, for
 * contexts that instantiate it themselves: an AudioWorkletGlobalScope (no
 * fetch) or a Worker handed the compiled module.
 *
 * ```js
 * // in the worklet's module, with `wasmModule` from 'quorvel' passed in
 * // processorOptions:
 * import { instantiate } from 'quorvel/instantiate';
 * const quorvel = await instantiate(options.processorOptions.wasmModule);
 * ```
 */

/** Bytes per coded frame: 38. */
export declare const FRAME_BYTES: 38;
/** Decoded samples per frame: 160 (20 ms at 8000 Hz). */
export declare const FRAME_SAMPLES: 160;
/** The decoder's output rate: 8000 Hz. */
export declare const SAMPLE_RATE: 8000;
/** The encoder's input rates, in Hz. */
export declare const RATES: readonly [8000, 11025, 22050, 44100];

/** An encoder input rate. */
export type Rate = 8000 | 11025 | 22050 | 44100;

/**
 * Samples to encode: 16-bit PCM, or floats on a full scale of 1.0, which are
 * scaled by 32768, rounded to nearest (halves to even) and clipped to
 * 16 bits as the quorvel tool does (NaN becomes 0).
 */
export type Samples = Int16Array | Float32Array;

/** Coded bytes: a Uint8Array, an ArrayBuffer or any typed array's bytes. */
export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView;

/** A format record: tag, sample rate, bits per sample, channels. */
export interface FormatRecord {
  tag: number;
  sampleRate: number;
  bitsPerSample: number;
  channels: number;
}

/** A WAV file as encodeWav reads it. */
export interface WavPcm {
  /** 16-bit mono samples at 8000 Hz: the exact input the encoder gets. */
  samples: Int16Array;
  sampleRate: 8000;
  /** The file's own rate; converted to 8000 Hz by the tool's converter. */
  sourceRate: number;
  /** The file's channels, mixed to their mean. */
  channels: number;
  bitsPerSample: number;
  float: boolean;
}

/** What Encoder and Decoder share. */
export interface Stream {
  /** Gives the stream's memory back; later calls throw TypeError. Memory
   * of a stream that is never closed is given back when it is collected. */
  close(): void;
  /** True after close(). */
  readonly closed: boolean;
}

/** A streaming encoder: chunks of any length in, the frames they complete out. */
export declare class Encoder implements Stream {
  /** RangeError for a rate outside RATES. */
  constructor(rate?: Rate);
  /** The input rate in Hz. */
  readonly rate: Rate;
  /** Input samples per coded frame: 160, 220, 440 or 880. */
  readonly samplesPerFrame: number;
  /** Samples of the unfinished frame held since the last call. */
  readonly pending: number;
  /** Appends samples and returns the whole frames they complete (38 bytes each). */
  encode(samples: Samples): Uint8Array;
  /** Codes the unfinished frame padded with silence; empty when none is held. */
  flush(): Uint8Array;
  close(): void;
  readonly closed: boolean;
}

/** A streaming decoder: coded bytes in chunks of any length in, 8000 Hz samples out. */
export declare class Decoder implements Stream {
  constructor();
  /** Bytes of the unfinished frame held since the last call. */
  readonly pending: number;
  /** Appends coded bytes and returns the samples of the frames they complete. */
  decode(data: Bytes): Int16Array;
  /**
   * Stands in for `frames` lost frames in their place in the stream:
   * frames × 160 samples that carry the speech on and fade to silence over
   * consecutive losses. RangeError with bytes of an unfinished frame
   * pending, or for a count that is not a whole number of 0 or more.
   */
  conceal(frames?: number): Int16Array;
  close(): void;
  readonly closed: boolean;
}

/** Everything the package exports, bound to one instance. */
export interface Quorvel {
  /**
   * Encodes a whole signal at `rate` (the library's own converters for
   * 11025, 22050 and 44100 Hz) into whole frames; the last partial frame is
   * padded with silence. TypeError for another array type, RangeError for
   * another rate.
   */
  encode(samples: Samples, rate?: Rate): Uint8Array;
  /**
   * Decodes whole frames into 16-bit samples at 8000 Hz. Bytes that make no
   * whole frame at the end are a RangeError, or dropped with strict false.
   */
  decode(data: Bytes, options?: { strict?: boolean }): Int16Array;
  /** decode(encode(samples, rate)). */
  roundtrip(samples: Samples, rate?: Rate): Int16Array;
  /**
   * Encodes a PCM WAV file (8, 16, 24 or 32-bit integer, 32 or 64-bit float,
   * any rate up to 1 MHz, any channels, mixed to their mean) exactly as
   * `quorvel encode file.wav out.qvl` does: other rates are converted to
   * 8000 Hz by the tool's own converter. TypeError for a file that is not a
   * WAV file, RangeError for one this reader cannot take or that is empty.
   */
  encodeWav(file: Bytes): Uint8Array;
  /** The samples encodeWav would encode, with what the file held. */
  readWav(file: Bytes): WavPcm;
  /** decode() as the bytes of a 16-bit mono 8000 Hz WAV file. */
  decodeToWav(data: Bytes, options?: { strict?: boolean }): Uint8Array;
  /**
   * The segmental SNR in dB that the quorvel tool reports, of decoded
   * samples against the codec's input (over their common length; NaN when
   * every 20 ms segment is silent).
   */
  segmentalSnr(original: Int16Array, decoded: Int16Array): number;
  /** The flavor properties by id: texts, format records and numbers. */
  properties(): Record<number, string | number | FormatRecord | Uint8Array>;
  Encoder: typeof Encoder;
  Decoder: typeof Decoder;
  FRAME_BYTES: 38;
  FRAME_SAMPLES: 160;
  SAMPLE_RATE: 8000;
  RATES: readonly [8000, 11025, 22050, 44100];
}

/** Instantiates a compiled module (or the bytes of quorvel.wasm). */
export declare function instantiate(source: WebAssembly.Module | BufferSource): Promise<Quorvel>;
