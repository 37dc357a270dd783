// The live path in the audio thread: the microphone (at 8000 Hz, the
// context's rate) is coded frame by frame, each frame is lost at random at
// the chosen rate, and the decoder decodes, conceals or (concealment off)
// skips it. Its output plays as soon as a whole frame is ready.
import { instantiate } from './quorvel/instantiate.js';

const REPORT_EVERY = 25;  // frames: twice a second

class LiveProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasmModule, loss, conceal } = options.processorOptions;
    Object.assign(this, { loss, conceal, codec: null, closed: false });
    this.fifo = new Int16Array(8000);
    this.fill = 0;
    this.playing = false;
    this.recent = new Int16Array(8000);
    this.stats = { frames: 0, lost: 0, concealed: 0, decodedSamples: 0, peak: 0, delaySum: 0, delayCount: 0 };
    this.port.onmessage = ({ data }) => {
      if (data.close) {
        this.closed = true;
        this.codec?.encoder.close();
        this.codec?.decoder.close();
        return;
      }
      Object.assign(this, data);
    };
    instantiate(wasmModule).then(
      (quorvel) => {
        this.codec = { quorvel, encoder: new quorvel.Encoder(8000), decoder: new quorvel.Decoder() };
      },
      (error) => this.port.postMessage({ error: String(error) }));
  }

  push(pcm) {
    if (this.fill + pcm.length > this.fifo.length) this.fill = 0;  // fell far behind: start again
    this.fifo.set(pcm, this.fill);
    this.fill += pcm.length;
    this.recent.copyWithin(0, pcm.length);
    this.recent.set(pcm, this.recent.length - pcm.length);
    this.stats.decodedSamples += pcm.length;
    for (const s of pcm) this.stats.peak = Math.max(this.stats.peak, Math.abs(s));
  }

  codeFrames(input) {
    const { quorvel, encoder, decoder } = this.codec;
    const frames = encoder.encode(input);
    for (let at = 0; at < frames.length; at += quorvel.FRAME_BYTES) {
      const s = this.stats;
      ++s.frames;
      if (Math.random() * 100 < this.loss) {
        ++s.lost;
        if (this.conceal) {
          ++s.concealed;
          this.push(decoder.conceal(1));
        } else {
          this.push(new Int16Array(quorvel.FRAME_SAMPLES));
        }
      } else {
        this.push(decoder.decode(frames.subarray(at, at + quorvel.FRAME_BYTES)));
      }
      if (s.frames % REPORT_EVERY === 0) this.report();
    }
  }

  report() {
    const s = this.stats;
    this.port.postMessage({
      frames: s.frames, lost: s.lost, concealed: s.concealed, decodedSamples: s.decodedSamples, peak: s.peak,
      latencyMs: (s.delaySum / Math.max(1, s.delayCount) / 8000) * 1000, recent: this.recent.slice(),
    });
  }

  process(inputs, outputs) {
    if (this.closed) return false;
    const out = outputs[0][0];
    const input = inputs[0]?.[0];
    if (this.codec && input) this.codeFrames(input);
    if (!this.playing && this.fill >= out.length) this.playing = true;
    if (this.playing && this.fill >= out.length) {
      for (let i = 0; i < out.length; ++i) out[i] = this.fifo[i] / 32768;
      this.fifo.copyWithin(0, out.length, this.fill);
      this.fill -= out.length;
    } else {
      out.fill(0);
    }
    // How long a sample now at the microphone waits to be heard: the rest
    // of its frame, then the decoded samples queued before it.
    if (this.codec && input) {
      this.stats.delaySum += this.codec.encoder.pending + this.fill + out.length;
      ++this.stats.delayCount;
    }
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    return true;
  }
}

registerProcessor('quorvel-live', LiveProcessor);
