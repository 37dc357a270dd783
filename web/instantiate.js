// The package's whole interface over one instance of the WebAssembly
// module. index.js builds it once during the import; a context without
// fetch (an AudioWorkletGlobalScope) or one that shares a compiled module
// (a Web Worker) calls instantiate() with the WebAssembly.Module itself.

export const FRAME_BYTES = 38;
export const FRAME_SAMPLES = 160;
export const SAMPLE_RATE = 8000;
export const RATES = Object.freeze([8000, 11025, 22050, 44100]);

// Why qvw_read_wav refused a file, by its status number.
const WAV_ERRORS = {
  1: [TypeError, 'not a WAV file (no RIFF/WAVE header)'],
  2: [TypeError, 'a broken WAV file (a chunk runs past the end of the file)'],
  3: [RangeError, 'a WAV sample format that cannot be read: only 8, 16, 24 and 32-bit integer and 32 and 64-bit float PCM'],
  4: [TypeError, 'a WAV file without a fmt or a data chunk'],
  5: [RangeError, 'an empty WAV file: its data chunk holds no samples'],
  6: [RangeError, 'a WAV sample rate of 0 or above 1000000 Hz'],
  7: [RangeError, 'a WAV file with 0 channels'],
  8: [RangeError, 'out of memory while converting the WAV file'],
};

// The few system calls the module imports. It reads no files and loads no
// libraries here: the registry lookups of the library's language texts
// find nothing and fall back to its own English table.
function systemImports(memoryOf) {
  const ENOSYS = 52;
  const EBADF = 8;
  const noSystem = () => -ENOSYS;
  return {
    env: {
      emscripten_notify_memory_growth: () => {},
      _dlopen_js: () => 0,
      _dlsym_js: () => 0,
      __syscall_mkdir: noSystem,
      __syscall_rename: noSystem,
      __syscall_getdents64: noSystem,
      __syscall_stat64: noSystem,
      __syscall_fstat64: noSystem,
      __syscall_fstatat64: noSystem,
      __syscall_lstat64: noSystem,
      __syscall_unlink: noSystem,
    },
    wasi_snapshot_preview1: {
      // Every argument is checked before a call goes in, so the module
      // stops only when it cannot allocate.
      proc_exit: (code) => {
        throw new RangeError(`the quorvel module ran out of memory (it stopped with exit ${code})`);
      },
      fd_close: () => EBADF,
      fd_read: () => EBADF,
      fd_write: () => EBADF,
      environ_sizes_get: (countAt, sizeAt) => {
        const view = new DataView(memoryOf().buffer);
        view.setUint32(countAt, 0, true);
        view.setUint32(sizeAt, 0, true);
        return 0;
      },
      environ_get: () => 0,
    },
  };
}

function typeName(value) {
  if (value === null) return 'null';
  if (typeof value !== 'object') return typeof value;
  return value.constructor?.name ?? 'Object';
}

// A value as a message shows it: a string in quotes, so that '8000' is
// told apart from 8000.
const shown = (value) => (typeof value === 'string' ? JSON.stringify(value) : String(value));

function checkRate(rate) {
  if (!RATES.includes(rate)) {
    throw new RangeError(`rate must be ${RATES.join(', ')} Hz (a number), not ${shown(rate)}`);
  }
  return rate;
}

function checkSamples(samples) {
  if (!(samples instanceof Int16Array) && !(samples instanceof Float32Array)) {
    throw new TypeError(`samples must be an Int16Array or a Float32Array, not ${typeName(samples)}`);
  }
  return samples;
}

function checkBytes(data, name = 'data') {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError(`${name} must be a Uint8Array, an ArrayBuffer or a typed array view, not ${typeName(data)}`);
}

function checkFrameCount(frames) {
  if (!Number.isSafeInteger(frames) || frames < 0) {
    throw new RangeError(`frames must be a whole number, 0 or more, not ${shown(frames)}`);
  }
  return frames;
}

// A WAV file of 16-bit mono PCM at 8000 Hz.
function wavFile(samples) {
  const dataBytes = samples.length * 2;
  const out = new Uint8Array(44 + dataBytes);
  const view = new DataView(out.buffer);
  const text = (at, s) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);  // PCM
  view.setUint16(22, 1, true);  // mono
  view.setUint32(24, SAMPLE_RATE, true);
  view.setUint32(28, SAMPLE_RATE * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, dataBytes, true);
  for (let i = 0; i < samples.length; ++i) view.setInt16(44 + 2 * i, samples[i], true);
  return out;
}

/**
 * Instantiates the module (a compiled WebAssembly.Module, or the bytes of
 * quorvel.wasm) and returns the package's interface over it.
 */
export async function instantiate(source) {
  let memory = null;
  const imports = systemImports(() => memory);
  const result = source instanceof WebAssembly.Module
    ? await WebAssembly.instantiate(source, imports)
    : (await WebAssembly.instantiate(source, imports)).instance;
  const wasm = result.exports;
  memory = wasm.memory;
  wasm._initialize();
  return bind(wasm);
}

function bind(wasm) {
  const u8 = () => new Uint8Array(wasm.memory.buffer);
  // An AudioWorkletGlobalScope has no TextDecoder; the library's own texts
  // are ASCII.
  const decoder = typeof TextDecoder === 'function' ? new TextDecoder() : { decode: (b) => String.fromCharCode(...b) };

  // Runs `work` with `bytes` bytes of module memory for each size given,
  // freed afterwards whatever happens.
  function withBuffers(sizes, work) {
    const pointers = sizes.map((size) => wasm.qvw_alloc(Math.max(1, size)));
    try {
      if (pointers.some((p) => p === 0)) throw new RangeError('the quorvel module is out of memory');
      return work(...pointers);
    } finally {
      pointers.forEach((p) => wasm.qvw_free(p));
    }
  }

  function copyIn(pointer, typed) {
    u8().set(new Uint8Array(typed.buffer, typed.byteOffset, typed.byteLength), pointer);
  }

  function pcmOut(pointer, count) {
    return new Int16Array(wasm.memory.buffer.slice(pointer, pointer + count * 2));
  }

  const handleOf = Symbol('handle');
  const released = new FinalizationRegistry(({ free, handle }) => free(handle));

  class Stream {
    #handle;
    #free;
    #kind;
    constructor(handle, free, kind) {
      if (handle === 0) throw new RangeError(`the quorvel module is out of memory for a new ${kind}`);
      this.#handle = handle;
      this.#free = free;
      this.#kind = kind;
      released.register(this, { free, handle }, this);
    }
    get closed() {
      return this.#handle === 0;
    }
    /** Releases the stream's memory; later calls throw TypeError. */
    close() {
      if (this.#handle === 0) return;
      released.unregister(this);
      this.#free(this.#handle);
      this.#handle = 0;
    }
    // The stream's instance in the module; TypeError once closed.
    [handleOf]() {
      if (this.#handle === 0) throw new TypeError(`the ${this.#kind} is closed`);
      return this.#handle;
    }
  }

  function encodeInto(handle, samples) {
    const frameInput = wasm.qvw_encoder_frame_input(handle);
    const frames = Math.floor((wasm.qvw_encoder_pending(handle) + samples.length) / frameInput);
    return withBuffers([samples.byteLength, frames * FRAME_BYTES], (input, output) => {
      copyIn(input, samples);
      const encode = samples instanceof Int16Array ? wasm.qvw_encoder_encode_i16 : wasm.qvw_encoder_encode_f32;
      const written = encode(handle, input, samples.length, output);
      return u8().slice(output, output + written * FRAME_BYTES);
    });
  }

  function flushInto(handle) {
    return withBuffers([FRAME_BYTES], (output) => {
      const written = wasm.qvw_encoder_flush(handle, output);
      return u8().slice(output, output + written * FRAME_BYTES);
    });
  }

  function decodeInto(handle, bytes) {
    const frames = Math.floor((wasm.qvw_decoder_pending(handle) + bytes.length) / FRAME_BYTES);
    return withBuffers([bytes.length, frames * FRAME_SAMPLES * 2], (input, output) => {
      copyIn(input, bytes);
      const written = wasm.qvw_decoder_decode(handle, input, bytes.length, output);
      return pcmOut(output, written * FRAME_SAMPLES);
    });
  }

  /** A streaming encoder: chunks of any length in, the frames they complete out. */
  class Encoder extends Stream {
    #rate;
    constructor(rate = 8000) {
      checkRate(rate);
      super(wasm.qvw_encoder_new(rate), wasm.qvw_encoder_delete, 'encoder');
      this.#rate = rate;
    }
    get rate() {
      return this.#rate;
    }
    get samplesPerFrame() {
      return wasm.qvw_encoder_frame_input(this[handleOf]());
    }
    get pending() {
      return wasm.qvw_encoder_pending(this[handleOf]());
    }
    encode(samples) {
      checkSamples(samples);
      return encodeInto(this[handleOf](), samples);
    }
    flush() {
      return flushInto(this[handleOf]());
    }
  }

  /** A streaming decoder: coded bytes in chunks of any length in, samples out. */
  class Decoder extends Stream {
    constructor() {
      super(wasm.qvw_decoder_new(), wasm.qvw_decoder_delete, 'decoder');
    }
    get pending() {
      return wasm.qvw_decoder_pending(this[handleOf]());
    }
    decode(data) {
      const bytes = checkBytes(data);
      return decodeInto(this[handleOf](), bytes);
    }
    conceal(frames = 1) {
      checkFrameCount(frames);
      const handle = this[handleOf]();
      const pending = wasm.qvw_decoder_pending(handle);
      if (pending !== 0) {
        throw new RangeError(`a lost frame cannot follow ${pending} bytes of an unfinished frame`);
      }
      return withBuffers([frames * FRAME_SAMPLES * 2], (output) => {
        wasm.qvw_decoder_conceal(handle, frames, output);
        return pcmOut(output, frames * FRAME_SAMPLES);
      });
    }
  }

  // A one-shot call on a stream of its own, closed whatever happens.
  function once(stream, work) {
    try {
      return work(stream);
    } finally {
      stream.close();
    }
  }

  function encode(samples, rate = 8000) {
    checkSamples(samples);
    checkRate(rate);
    return once(new Encoder(rate), (encoder) => {
      const frames = encoder.encode(samples);
      const last = encoder.flush();
      if (last.length === 0) return frames;
      const all = new Uint8Array(frames.length + last.length);
      all.set(frames);
      all.set(last, frames.length);
      return all;
    });
  }

  function decode(data, { strict = true } = {}) {
    const bytes = checkBytes(data);
    const trailing = bytes.length % FRAME_BYTES;
    if (strict && trailing !== 0) {
      const frames = (bytes.length - trailing) / FRAME_BYTES;
      throw new RangeError(`${trailing} trailing ${trailing === 1 ? 'byte' : 'bytes'} after ${frames} whole ${FRAME_BYTES}-byte ${frames === 1 ? 'frame' : 'frames'}; pass { strict: false } to drop them`);
    }
    return once(new Decoder(), (decoder) => decoder.decode(bytes.subarray(0, bytes.length - trailing)));
  }

  function roundtrip(samples, rate = 8000) {
    return decode(encode(samples, rate));
  }

  function readWav(data) {
    const bytes = checkBytes(data, 'the WAV file');
    return withBuffers([bytes.length, 24], (input, out) => {
      copyIn(input, bytes);
      const status = wasm.qvw_read_wav(input, bytes.length, out);
      if (status !== 0) {
        const [ErrorType, message] = WAV_ERRORS[status] ?? [TypeError, `an unreadable WAV file (${status})`];
        throw new ErrorType(message);
      }
      const [samples, count, sourceRate, channels, bitsPerSample, isFloat] = new Uint32Array(wasm.memory.buffer, out, 6);
      try {
        return { samples: pcmOut(samples, count), sampleRate: SAMPLE_RATE, sourceRate, channels, bitsPerSample, float: isFloat === 1 };
      } finally {
        wasm.qvw_free(samples);
      }
    });
  }

  function encodeWav(data) {
    return encode(readWav(data).samples, SAMPLE_RATE);
  }

  function decodeToWav(data, options) {
    return wavFile(decode(data, options));
  }

  function segmentalSnr(original, decoded) {
    if (!(original instanceof Int16Array) || !(decoded instanceof Int16Array)) {
      throw new TypeError(`original and decoded must be Int16Arrays, not ${typeName(original)} and ${typeName(decoded)}`);
    }
    const count = Math.min(original.length, decoded.length);
    return withBuffers([count * 2, count * 2], (a, b) => {
      copyIn(a, original.subarray(0, count));
      copyIn(b, decoded.subarray(0, count));
      return wasm.qvw_segmental_snr(a, b, count);
    });
  }

  // Texts, format records (tag, rate, bits, channels) and numbers by id.
  function properties() {
    const result = {};
    withBuffers([2], (sizeAt) => {
      for (let id = 0; id <= 20; ++id) {
        const at = wasm.qvw_property(id, sizeAt);
        const size = new DataView(wasm.memory.buffer).getUint16(sizeAt, true);
        if (at === 0 || size === 0) continue;
        const value = u8().slice(at, at + size);
        const view = new DataView(value.buffer);
        if (id === 0 || id === 4 || id === 7) {
          const end = value.indexOf(0);
          result[id] = decoder.decode(value.subarray(0, end < 0 ? size : end));
        } else if (size === 2) {
          result[id] = view.getUint16(0, true);
        } else if (size === 4) {
          result[id] = view.getUint32(0, true);
        } else if (size === 10) {
          result[id] = { tag: view.getUint16(0, true), sampleRate: view.getUint32(2, true), bitsPerSample: view.getUint16(6, true), channels: view.getUint16(8, true) };
        } else {
          result[id] = value;
        }
      }
    });
    return result;
  }

  return Object.freeze({
    encode, decode, roundtrip, encodeWav, decodeToWav, readWav, segmentalSnr, properties,
    Encoder, Decoder, FRAME_BYTES, FRAME_SAMPLES, SAMPLE_RATE, RATES,
  });
}
