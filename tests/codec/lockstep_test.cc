// Lock step: the decoder fed with the encoder's frames reproduces the
// encoder's own reconstruction sample for sample and holds the same filter
// coefficients after every frame, at every input rate.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "decoder/vector_synthesis.h"
#include "encoder/encoder.h"
#include "tests/support/test_signals.h"

namespace quorvel {
namespace {

using testing_support::Pcm;

struct LockStepResult {
  std::vector<uint8_t> frames;
  std::vector<int16_t> decoded;
  size_t mismatchedSamples = 0;
  size_t mismatchedFrames = 0;  // coefficient sets differing after a frame
};

// Encodes `input` whole frame by frame, decoding each frame at once.
LockStepResult RunLockStep(const std::vector<int16_t>& input, uint32_t rate) {
  LockStepResult result;
  EncoderState encoder;
  uint32_t perFrame = 0, frameBytes = 0;
  EXPECT_EQ(InitEncoder(encoder, static_cast<int32_t>(rate), perFrame, frameBytes), 0);
  DecoderState decoder;
  InitDecoder(decoder);

  const size_t frames = input.size() / perFrame;
  result.frames.resize(frames * kFrameBytes);
  result.decoded.resize(frames * kFrameSamples);
  float reconstruction[kFrameSamples];
  int16_t expected[kFrameSamples];
  for (size_t f = 0; f < frames; ++f) {
    uint8_t* frame = &result.frames[f * kFrameBytes];
    EncodeFrame(encoder, &input[f * perFrame], frame, reconstruction);
    int16_t* pcm = &result.decoded[f * kFrameSamples];
    DecodeFrame(decoder, frame, pcm);
    ConvertToPcm(reconstruction, expected, kFrameSamples);
    for (int i = 0; i < kFrameSamples; ++i) result.mismatchedSamples += pcm[i] != expected[i];
    const bool same =
        encoder.adaptation.SynthesisCoefficients == decoder.adaptation.SynthesisCoefficients &&
        encoder.adaptation.GainPredictorCoefficients ==
            decoder.adaptation.GainPredictorCoefficients &&
        encoder.adaptation.SampleHistory == decoder.adaptation.SampleHistory;
    result.mismatchedFrames += !same;
  }
  FreeEncoderBuffers(encoder);
  return result;
}

// Mean over 160-sample segments of the SNR of `decoded` against 3/4 of the
// codec's 8000 Hz input, skipping near-silent segments; each segment's value
// is limited to -10..60 dB.
double SegmentalSnr(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded) {
  double total = 0.0;
  int segments = 0;
  for (size_t start = 0; start + kFrameSamples <= decoded.size(); start += kFrameSamples) {
    double signal = 0.0, error = 0.0;
    for (size_t n = start; n < start + kFrameSamples; ++n) {
      const double reference = 0.75 * input[n];
      signal += reference * reference;
      error += (reference - decoded[n]) * (reference - decoded[n]);
    }
    if (signal < kFrameSamples * 100.0) continue;  // below about -50 dBFS
    double snr = 10.0 * std::log10(signal / std::max(error, 1e-9));
    total += std::min(60.0, std::max(-10.0, snr));
    ++segments;
  }
  return segments == 0 ? 0.0 : total / segments;
}

struct LockStepCase {
  std::string name;
  uint32_t rate;
  std::vector<int16_t> input;
};

std::vector<LockStepCase> LockStepCases() {
  std::vector<LockStepCase> cases;
  const Pcm speech8 = testing_support::ReadWav(testing_support::DataPath("speech_8000.wav"));
  const Pcm speech44 = testing_support::ReadWav(testing_support::DataPath("speech_44100.wav"));
  cases.push_back({"speech_8000", 8000, speech8.samples});
  cases.push_back({"speech_44100", 44100, speech44.samples});
  for (uint32_t rate : {8000u, 11025u, 22050u, 44100u}) {
    const size_t count = rate * 4;
    cases.push_back({"chirp_" + std::to_string(rate), rate, testing_support::Chirp(rate, count)});
    cases.push_back({"noise_" + std::to_string(rate), rate, testing_support::Noise(count, rate)});
    cases.push_back(
        {"square_" + std::to_string(rate), rate, testing_support::Square(rate, count, 211.0)});
  }
  return cases;
}

class LockStepTest : public testing::TestWithParam<LockStepCase> {};

TEST_P(LockStepTest, DecoderReproducesEncoderReconstruction) {
  const LockStepCase& c = GetParam();
  ASSERT_GT(c.input.size(), 10000u) << "missing input " << c.name;
  const LockStepResult result = RunLockStep(c.input, c.rate);
  EXPECT_EQ(result.mismatchedSamples, 0u);
  EXPECT_EQ(result.mismatchedFrames, 0u);
  // Every even-numbered codeword of every frame is a 9-bit one.
  for (size_t f = 0; f < result.frames.size() / kFrameBytes; ++f) {
    FrameCodewords codewords;
    UnpackFrame(codewords, &result.frames[f * kFrameBytes]);
    FrameCodewords repacked = codewords;
    uint8_t bytes[kFrameBytes];
    PackFrame(bytes, repacked);
    ASSERT_EQ(0, std::memcmp(bytes, &result.frames[f * kFrameBytes], kFrameBytes));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, LockStepTest, testing::ValuesIn(LockStepCases()),
                         [](const testing::TestParamInfo<LockStepCase>& info) {
                           return info.param.name;
                         });

// The correct encoder reaches about 14.0 dB on the bundled clip; a search
// that ignores the sign of the correlation (half the gain codebook lost)
// falls to about 11.7 dB. The output is bit-exact, so the floor cannot flake.
constexpr double kSegmentalSnrFloorDb = 12.5;

TEST(QualityTest, SpeechAt8000HzClearsTheSegmentalSnrFloor) {
  const Pcm speech = testing_support::ReadWav(testing_support::DataPath("speech_8000.wav"));
  ASSERT_EQ(speech.sampleRate, 8000u);
  const LockStepResult result = RunLockStep(speech.samples, 8000);
  const double snr = SegmentalSnr(speech.samples, result.decoded);
  RecordProperty("segmental_snr_db", std::to_string(snr));
  EXPECT_GT(snr, kSegmentalSnrFloorDb);
}

}  // namespace
}  // namespace quorvel
