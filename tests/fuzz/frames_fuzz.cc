// Fuzz target "frames": any bytes as a coded stream into QVDecode, on a new
// decoder, on the same stream cut into two calls, and on decoders whose
// state has been warmed up by speech-like frames and by frames that drive
// the reconstruction into its limits. Every 38-byte pattern is a valid
// frame, so the decoder must always answer: whole frames only, PCM within
// the conversion's range of +-24570, a state without NaN or infinity, and
// the same samples however the host cuts the stream into calls; and so with
// lost frames concealed between the frames that arrive.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "api/codec_instance.h"
#include "api/quorvel.h"
#include "api/quorvel_extensions.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/test_signals.h"

namespace {

using quorvel::DecoderState;

// Largest PCM magnitude: a reconstructed sample limited to 4095, times 6.
constexpr int kPcmLimit = 24570;

template <size_t N>
bool AllFinite(const std::array<float, N>& values) {
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Reconstructed samples are stored only after the limiter: within +-4095,
// and so finite too.
template <size_t N>
bool AllLimited(const std::array<float, N>& samples) {
  for (float s : samples) {
    if (!(std::fabs(s) <= quorvel::kSampleLimit)) return false;
  }
  return true;
}

bool StateIsSound(const DecoderState& state) {
  const quorvel::BackwardAdaptationState& a = state.adaptation;
  const bool finite =
      AllLimited(state.SynthesisMemory) && AllLimited(a.SampleHistory) &&
      AllFinite(a.logGains.GainPredictorMemory) && AllFinite(a.logGains.LogGainHistory) &&
      AllFinite(a.SynthesisCoefficients) && AllFinite(a.SynthesisBandwidthFactors) &&
      AllFinite(a.synthesisWindow.buffer) && AllFinite(a.synthesisWindow.recursive) &&
      AllFinite(a.GainPredictorCoefficients) && AllFinite(a.gainWindow.buffer) &&
      AllFinite(a.gainWindow.recursive);
  // Frame boundaries: the slot is on the ring's grid, the phase at its start.
  const bool boundary = a.historySlot >= 0 && a.historySlot < quorvel::kHistoryLength &&
                        a.historySlot % quorvel::kVectorSize == 0 && a.VectorPhase == 1 &&
                        a.AdaptationToggle == 0;
  return finite && boundary;
}

// An initialized decoder instance, optionally carrying a warmed-up state.
class Decoder {
 public:
  explicit Decoder(const DecoderState* warmState = nullptr) {
    QVOpenCodec2(&handle_, 0);
    QV_FUZZ_CHECK(handle_ != nullptr);
    const QVAudioFormat format = {8000, 16, 1};
    QV_FUZZ_CHECK(QVInitDecoder(handle_, &format) == QV_OK);
    if (warmState != nullptr) handle_->decoder = *warmState;
  }
  ~Decoder() {
    QVFreeDecoder(handle_);
    QVCloseCodec(handle_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // One QVDecode call into an output of exactly the promised size, so that a
  // write past it is a heap overflow. Appends the samples to `pcm` and
  // returns the input bytes consumed.
  size_t Decode(const uint8_t* coded, size_t size, std::vector<int16_t>& pcm) {
    const size_t frames = size / QV_FRAME_BYTES;
    const std::unique_ptr<int16_t[]> out(new int16_t[frames * QV_FRAME_SAMPLES]);
    uint32_t outputBytes = 0xFFFFFFFF;
    QV_FUZZ_CHECK(
        QVDecode(handle_, coded, static_cast<uint32_t>(size), out.get(), &outputBytes, 0) == QV_OK);
    QV_FUZZ_CHECK(outputBytes == frames * QV_FRAME_PCM_BYTES);
    for (size_t i = 0; i < frames * QV_FRAME_SAMPLES; ++i) {
      QV_FUZZ_CHECK(out[i] >= -kPcmLimit && out[i] <= kPcmLimit);
      pcm.push_back(out[i]);
    }
    QV_FUZZ_CHECK(StateIsSound(handle_->decoder));
    return frames * QV_FRAME_BYTES;
  }

  // One QVConcealFrame call, in place of a lost frame.
  void Conceal(std::vector<int16_t>& pcm) {
    int16_t out[QV_FRAME_SAMPLES];
    uint32_t outputBytes = 0;
    QV_FUZZ_CHECK(QVConcealFrame(handle_, out, &outputBytes) == QV_OK);
    QV_FUZZ_CHECK(outputBytes == QV_FRAME_PCM_BYTES);
    for (int16_t s : out) {
      QV_FUZZ_CHECK(s >= -kPcmLimit && s <= kPcmLimit);
      pcm.push_back(s);
    }
    QV_FUZZ_CHECK(StateIsSound(handle_->decoder));
  }

  const DecoderState& state() const { return handle_->decoder; }

 private:
  QVHandle handle_ = nullptr;
};

// Frames of one second of a chirp through the encoder: what a decoder sees
// in ordinary use.
std::vector<uint8_t> EncodedChirp() {
  QVHandle encoder = nullptr;
  QVOpenCodec2(&encoder, 0);
  QVEncoderSetup setup = {0, 0, {8000, 16, 1}};
  QV_FUZZ_CHECK(QVInitEncoder(encoder, &setup) == QV_OK);
  const std::vector<int16_t> chirp = quorvel::testing_support::Chirp(8000, 8000);
  std::vector<uint8_t> coded;
  uint8_t frame[QV_FRAME_BYTES];
  for (size_t at = 0; at + setup.inputSamplesPerFrame <= chirp.size();
       at += setup.inputSamplesPerFrame) {
    QV_FUZZ_CHECK(QVEncode(encoder, &chirp[at], frame) == QV_OK);
    coded.insert(coded.end(), frame, frame + QV_FRAME_BYTES);
  }
  QVFreeEncoder(encoder);
  QVCloseCodec(encoder);
  return coded;
}

DecoderState WarmState(const std::vector<uint8_t>& coded) {
  Decoder decoder;
  std::vector<int16_t> pcm;
  decoder.Decode(coded.data(), coded.size(), pcm);
  return decoder.state();
}

struct WarmStates {
  DecoderState speech = WarmState(EncodedChirp());
  // All-ones frames hold every vector at the largest gain and shape: the
  // reconstruction sits at its limits and the gain predictor at its cap.
  DecoderState saturated = WarmState(std::vector<uint8_t>(25 * QV_FRAME_BYTES, 0xFF));
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const WarmStates warm;

  std::vector<int16_t> whole;
  Decoder().Decode(data, size, whole);

  // The same stream in two calls, cut where the first byte says; the host
  // passes the bytes of a partial frame again at the front of the next call.
  if (size > 0) {
    const size_t cut = size * data[0] / 256;
    std::vector<int16_t> split;
    Decoder decoder;
    const size_t consumed = decoder.Decode(data, cut, split);
    decoder.Decode(data + consumed, size - consumed, split);
    QV_FUZZ_CHECK(split == whole);
  }

  for (const DecoderState* state : {&warm.speech, &warm.saturated}) {
    std::vector<int16_t> pcm;
    Decoder(state).Decode(data, size, pcm);
  }

  // Frames and losses interleaved, on the warmed-up decoders: the bits of
  // each frame's first byte say how many frames are lost after it.
  for (const DecoderState* state : {&warm.speech, &warm.saturated}) {
    Decoder decoder(state);
    std::vector<int16_t> pcm;
    for (size_t at = 0; at + QV_FRAME_BYTES <= size; at += QV_FRAME_BYTES) {
      decoder.Decode(data + at, QV_FRAME_BYTES, pcm);
      for (int lost = data[at] % 8; lost > 0; --lost) decoder.Conceal(pcm);
    }
  }
  return 0;
}
