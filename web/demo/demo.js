// The demo page: decodes .qvl files, codes audio files and the microphone
// with the quorvel package, and draws what it hears. The loaded module is
// window.quorvel; what the page last made is window.quorvelDemo, for
// automated tests.
import * as quorvel from './quorvel/index.js';

window.quorvel = quorvel;
const state = { coded: null, decoded: null, original: null, live: null };
window.quorvelDemo = state;

const $ = (id) => document.getElementById(id);
const message = $('message');

function showMessage(text) {
  message.textContent = text;
  message.hidden = false;
}
function clearMessage() {
  message.hidden = true;
}

// Views
for (const button of document.querySelectorAll('nav button')) {
  button.addEventListener('click', () => {
    for (const b of document.querySelectorAll('nav button')) b.setAttribute('aria-pressed', String(b === button));
    for (const v of document.querySelectorAll('.view')) v.hidden = v.id !== `view-${button.dataset.view}`;
    clearMessage();
  });
}
$('module-status').textContent = `Codec ${quorvel.version} loaded: ${quorvel.properties()[0]}, ${quorvel.FRAME_BYTES} bytes per 20 ms frame.`;

// Drawing
function drawWave(canvas, samples) {
  const g = canvas.getContext('2d');
  const { width, height } = canvas;
  g.fillStyle = '#10151f';
  g.fillRect(0, 0, width, height);
  g.strokeStyle = '#7fc4ff';
  g.beginPath();
  const per = Math.max(1, samples.length / width);
  for (let x = 0; x < width; ++x) {
    let lo = 0;
    let hi = 0;
    const end = Math.min(samples.length, Math.floor((x + 1) * per));
    for (let i = Math.floor(x * per); i < end; ++i) {
      lo = Math.min(lo, samples[i]);
      hi = Math.max(hi, samples[i]);
    }
    g.moveTo(x + 0.5, height / 2 - (hi / 32768) * (height / 2));
    g.lineTo(x + 0.5, height / 2 - (lo / 32768) * (height / 2) + 1);
  }
  g.stroke();
}

// Power spectrum of 256 samples (Hann window), radix-2 in place.
function spectrum(samples, at, re, im, window) {
  const n = re.length;
  for (let i = 0; i < n; ++i) {
    re[i] = (samples[at + i] ?? 0) * window[i];
    im[i] = 0;
  }
  for (let i = 1, j = 0; i < n; ++i) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let size = 2; size <= n; size <<= 1) {
    const step = (-2 * Math.PI) / size;
    for (let start = 0; start < n; start += size) {
      for (let k = 0; k < size / 2; ++k) {
        const wr = Math.cos(step * k);
        const wi = Math.sin(step * k);
        const a = start + k;
        const b = a + size / 2;
        const tr = re[b] * wr - im[b] * wi;
        const ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
}

function drawSpectrogram(canvas, samples) {
  const g = canvas.getContext('2d');
  const { width, height } = canvas;
  const n = 256;
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  const window = Float64Array.from({ length: n }, (_, i) => 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / n));
  const image = g.createImageData(width, height);
  const hop = Math.max(1, (samples.length - n) / width);
  for (let x = 0; x < width; ++x) {
    spectrum(samples, Math.floor(x * hop), re, im, window);
    for (let y = 0; y < height; ++y) {
      const bin = Math.floor(((height - 1 - y) / height) * (n / 2));
      const db = 10 * Math.log10(re[bin] ** 2 + im[bin] ** 2 + 1e-9) - 100;
      const v = Math.max(0, Math.min(1, (db + 60) / 60));
      const p = 4 * (y * width + x);
      image.data[p] = 255 * Math.min(1, v * 1.6);
      image.data[p + 1] = 255 * Math.max(0, v * 1.4 - 0.4);
      image.data[p + 2] = 90 + 120 * (1 - v);
      image.data[p + 3] = 255;
    }
  }
  g.putImageData(image, 0, 0);
}

// Playback at 8000 Hz
let player = null;
function play(samples) {
  player ??= new AudioContext({ sampleRate: quorvel.SAMPLE_RATE });
  const buffer = player.createBuffer(1, Math.max(1, samples.length), quorvel.SAMPLE_RATE);
  buffer.getChannelData(0).set(Float32Array.from(samples, (s) => s / 32768));
  const source = player.createBufferSource();
  source.buffer = buffer;
  source.connect(player.destination);
  source.start();
}

function offer(link, bytes, type) {
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob([bytes], { type }));
}

const seconds = (samples) => `${(samples / quorvel.SAMPLE_RATE).toFixed(2)} s`;
const isRiffWave = (b) => b.length >= 12 && String.fromCharCode(...b.subarray(0, 4)) === 'RIFF' && String.fromCharCode(...b.subarray(8, 12)) === 'WAVE';

// Opening and dropping
function acceptFiles(dropZone, input, handle) {
  input.addEventListener('change', () => input.files[0] && run(handle, input.files[0]));
  dropZone.addEventListener('dragover', (e) => {
    e.preventDefault();
    dropZone.classList.add('over');
  });
  dropZone.addEventListener('dragleave', () => dropZone.classList.remove('over'));
  dropZone.addEventListener('drop', (e) => {
    e.preventDefault();
    dropZone.classList.remove('over');
    const file = e.dataTransfer.files[0];
    if (file) run(handle, file);
  });
}

async function run(handle, file) {
  clearMessage();
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (bytes.length === 0) throw new Error(`${file.name} is empty`);
    await handle(file.name, bytes);
  } catch (error) {
    showMessage(error.message);
  }
}

acceptFiles($('drop-coded'), $('open-coded'), (name, bytes) => {
  $('coded-result').hidden = true;
  if (isRiffWave(bytes)) throw new Error(`${name} is a WAV file, not a coded stream: open it under "Code an audio file"`);
  if (bytes.length % quorvel.FRAME_BYTES !== 0) {
    throw new Error(`${name} is not a coded stream: ${bytes.length} bytes is not a whole number of ${quorvel.FRAME_BYTES}-byte frames`);
  }
  const pcm = quorvel.decode(bytes);
  Object.assign(state, { coded: bytes, decoded: pcm });
  $('coded-summary').textContent = `${name}: ${bytes.length / quorvel.FRAME_BYTES} frames, ${seconds(pcm.length)} of speech.`;
  $('coded-result').hidden = false;
  drawWave($('coded-wave'), pcm);
  drawSpectrogram($('coded-spectrum'), pcm);
  offer($('coded-download'), quorvel.decodeToWav(bytes), 'audio/wav');
  $('coded-download').download = name.replace(/\.qvl$/i, '') + '.wav';
});
$('coded-play').addEventListener('click', () => state.decoded && play(state.decoded));

// 8000 Hz mono samples from the browser's own decoder and resampler.
async function browserDecode(name, bytes) {
  const context = new OfflineAudioContext(1, 1, quorvel.SAMPLE_RATE);
  let audio;
  try {
    audio = await context.decodeAudioData(bytes.slice().buffer);
  } catch {
    throw new Error(`${name} is not an audio file this browser can read`);
  }
  const mono = new Float32Array(audio.length);
  for (let c = 0; c < audio.numberOfChannels; ++c) {
    const channel = audio.getChannelData(c);
    for (let i = 0; i < mono.length; ++i) mono[i] += channel[i] / audio.numberOfChannels;
  }
  return mono;
}

acceptFiles($('drop-audio'), $('open-audio'), async (name, bytes) => {
  $('audio-result').hidden = true;
  let original;
  let coded;
  let how;
  if (isRiffWave(bytes)) {
    const wav = quorvel.readWav(bytes);
    original = wav.samples;
    coded = quorvel.encode(original, quorvel.SAMPLE_RATE);  // encodeWav, with the samples kept
    how = `WAV, ${wav.bitsPerSample}-bit ${wav.float ? 'float' : 'integer'}, ${wav.channels} channel${wav.channels > 1 ? 's' : ''} at ${wav.sourceRate} Hz, read and converted by the codec (exact)`;
  } else {
    if (/\.wav$/i.test(name)) throw new Error(`${name} is named .wav but is not a WAV file (no RIFF/WAVE header)`);
    const mono = await browserDecode(name, bytes);
    if (mono.length === 0) throw new Error(`${name} holds no audio`);
    coded = quorvel.encode(mono, quorvel.SAMPLE_RATE);
    original = Int16Array.from(mono, (s) => Math.max(-32768, Math.min(32767, Math.round(s * 32768))));
    how = "decoded and resampled by this browser (not bit-exact across browsers)";
  }
  const decoded = quorvel.decode(coded);
  const snr = quorvel.segmentalSnr(original, decoded);
  Object.assign(state, { coded, decoded, original });
  $('audio-summary').textContent = `${name}: ${how}. ${coded.length / quorvel.FRAME_BYTES} frames, ${seconds(original.length)}, segmental SNR ${Number.isNaN(snr) ? 'not measurable (silence)' : `${snr.toFixed(2)} dB`}.`;
  $('audio-result').hidden = false;
  drawWave($('original-wave'), original);
  drawSpectrogram($('original-spectrum'), original);
  drawWave($('decoded-wave'), decoded);
  drawSpectrogram($('decoded-spectrum'), decoded);
  const base = name.replace(/\.[^.]*$/, '');
  offer($('audio-download-qvl'), coded, 'application/octet-stream');
  $('audio-download-qvl').download = `${base}.qvl`;
  offer($('audio-download-wav'), quorvel.decodeToWav(coded), 'audio/wav');
  $('audio-download-wav').download = `${base}-decoded.wav`;
});
$('original-play').addEventListener('click', () => state.original && play(state.original));
$('decoded-play').addEventListener('click', () => state.decoded && play(state.decoded));

// Live
let live = null;
const liveSettings = () => ({ loss: Number($('live-loss').value), conceal: $('live-conceal').checked });
$('live-loss').addEventListener('input', () => {
  $('live-loss-value').textContent = `${$('live-loss').value} %`;
  live?.node.port.postMessage(liveSettings());
});
$('live-conceal').addEventListener('change', () => live?.node.port.postMessage(liveSettings()));

$('live-start').addEventListener('click', async () => {
  clearMessage();
  let stream;
  try {
    stream = await navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } });
  } catch (error) {
    const denied = error.name === 'NotAllowedError' || error.name === 'SecurityError';
    showMessage(denied
      ? 'The microphone was denied: allow it for this page in the browser\'s site settings, then press Start again.'
      : `No microphone could be opened (${error.name}: ${error.message}).`);
    return;
  }
  // The context runs at the codec's rate: the browser converts the
  // microphone to 8000 Hz, and the decoded speech plays as it comes.
  let context;
  let node;
  try {
    context = new AudioContext({ sampleRate: quorvel.SAMPLE_RATE, latencyHint: 'interactive' });
    await context.audioWorklet.addModule('worklet.js');
    node = new AudioWorkletNode(context, 'quorvel-live', { processorOptions: { wasmModule: quorvel.wasmModule, ...liveSettings() } });
    context.createMediaStreamSource(stream).connect(node).connect(context.destination);
  } catch (error) {
    stream.getTracks().forEach((t) => t.stop());
    context?.close();
    showMessage(`This browser cannot run the live path (${error.name}: ${error.message}).`);
    return;
  }
  live = { context, node, stream };
  node.port.onmessage = ({ data }) => {
    if (data.error) {
      showMessage(`The live path failed: ${data.error}`);
      return;
    }
    state.live = data;
    const device = (context.baseLatency + (context.outputLatency || 0)) * 1000;
    $('live-status').textContent = `${data.frames} frames coded, ${data.lost} lost (${data.concealed} concealed). `
      + `The codec path adds ${data.latencyMs.toFixed(1)} ms (20 ms of frame plus buffering); the audio device adds ${device.toFixed(1)} ms.`;
    drawWave($('live-wave'), data.recent);
  };
  $('live-start').disabled = true;
  $('live-stop').disabled = false;
});

$('live-stop').addEventListener('click', async () => {
  if (!live) return;
  live.node.port.postMessage({ close: true });
  live.stream.getTracks().forEach((t) => t.stop());
  await live.context.close();
  live = null;
  $('live-start').disabled = false;
  $('live-stop').disabled = true;
  $('live-status').textContent = 'Stopped.';
});
