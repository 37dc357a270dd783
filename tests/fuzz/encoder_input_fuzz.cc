// Fuzz target "encoder_input": any bytes as 16-bit PCM into the encoder at
// the rate that the first byte picks, frame by frame (the last frame padded
// with silence), with a decoder beside it. Every input is valid PCM, so the
// encoder must always answer: after every frame the decoder holds exactly
// the encoder's reconstruction, filters and gains, the stored samples stay
// within the limiter's range, and a second encoder given the same input
// writes the same bytes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder/decoder.h"
#include "encoder/encoder.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/lock_step.h"

namespace {

using quorvel::DecoderState;
using quorvel::EncoderState;

constexpr std::array<int32_t, 4> kRates = {8000, 11025, 22050, 44100};

// The coded frames of `pcm` from a new encoder; with `decoder`, each frame
// is checked against it in lock step.
std::vector<uint8_t> Encode(int32_t rate, const std::vector<int16_t>& pcm, DecoderState* decoder) {
  EncoderState encoder;
  uint32_t perFrame = 0, frameBytes = 0;
  QV_FUZZ_CHECK(quorvel::InitEncoder(encoder, rate, perFrame, frameBytes) == 0);
  std::vector<uint8_t> coded(pcm.size() / perFrame * frameBytes);
  int16_t decoded[quorvel::kFrameSamples];
  for (size_t f = 0; f < pcm.size() / perFrame; ++f) {
    const int16_t* input = &pcm[f * perFrame];
    uint8_t* frame = &coded[f * frameBytes];
    if (decoder == nullptr) {
      quorvel::EncodeFrame(encoder, input, frame);
      continue;
    }
    QV_FUZZ_CHECK(
        quorvel::testing_support::CodeFrameInLockStep(encoder, *decoder, input, frame, decoded));
    for (float s : encoder.adaptation.SampleHistory)
      QV_FUZZ_CHECK(std::fabs(s) <= quorvel::kSampleLimit);
  }
  quorvel::FreeEncoderBuffers(encoder);
  return coded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t rate = kRates[data[0] % kRates.size()];
  const size_t perFrame = static_cast<size_t>(quorvel::InputSamplesPerFrame(rate));
  std::vector<int16_t> pcm((size - 1) / 2);
  for (size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] = static_cast<int16_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8);
  }
  pcm.resize(std::max<size_t>(1, (pcm.size() + perFrame - 1) / perFrame) * perFrame, 0);

  DecoderState decoder;
  quorvel::InitDecoder(decoder);
  const std::vector<uint8_t> coded = Encode(rate, pcm, &decoder);
  QV_FUZZ_CHECK(Encode(rate, pcm, nullptr) == coded);
  return 0;
}
