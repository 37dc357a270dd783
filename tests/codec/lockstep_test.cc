// Lock step: the decoder fed with the encoder's frames reproduces the
// encoder's own reconstruction sample for sample and holds the same filters,
// gains and history after every frame, at every input rate; the search uses
// both codebooks whole; and the quality on speech clears a floor.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "encoder/encoder.h"
#include "frame/codebooks.h"
#include "frame/frame_bitstream.h"
#include "tests/support/lock_step.h"
#include "tests/support/test_signals.h"
#include "tools/segmental_snr.h"

namespace quorvel {
namespace {

using testing_support::Pcm;

struct LockStepResult {
  std::vector<uint8_t> frames;
  std::vector<int16_t> decoded;
  size_t framesOutOfStep = 0;  // frames after which the two sides differ
};

// Encodes `input` whole frame by frame, decoding each frame at once and
// checking after each that the decoder has rebuilt the encoder's state.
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
  for (size_t f = 0; f < frames; ++f) {
    result.framesOutOfStep += !testing_support::CodeFrameInLockStep(
        encoder, decoder, &input[f * perFrame], &result.frames[f * kFrameBytes],
        &result.decoded[f * kFrameSamples]);
  }
  FreeEncoderBuffers(encoder);
  return result;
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
  EXPECT_EQ(RunLockStep(c.input, c.rate).framesOutOfStep, 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, LockStepTest, testing::ValuesIn(LockStepCases()),
                         [](const testing::TestParamInfo<LockStepCase>& info) {
                           return info.param.name;
                         });

// The search reaches every codeword its slot can carry: all 64 shapes in
// the 9-bit codewords, all 128 in the 10-bit ones, and all eight gains in
// both. A search confined to part of a codebook (a wrong width, a lost sign)
// never picks the rest, and noise at every rate gives it the chance to.
TEST(LockStepCoverageTest, NoiseReachesEveryShapeAndGainOfBothWidths) {
  std::set<int> shapes[2], gains[2];
  for (uint32_t rate : {8000u, 11025u, 22050u, 44100u}) {
    const LockStepResult result = RunLockStep(testing_support::Noise(rate * 4, rate), rate);
    for (size_t f = 0; f < result.frames.size() / kFrameBytes; ++f) {
      FrameCodewords codewords;
      UnpackFrame(codewords, &result.frames[f * kFrameBytes]);
      for (int i = 0; i < kVectorsPerFrame; ++i) {
        shapes[i % 2].insert(ShapeIndex(codewords[i]));
        gains[i % 2].insert(GainIndex(codewords[i]));
      }
    }
  }
  EXPECT_EQ(shapes[0].size(), 64u);
  EXPECT_EQ(shapes[1].size(), 128u);
  EXPECT_EQ(gains[0].size(), 8u);
  EXPECT_EQ(gains[1].size(), 8u);
}

// The correct encoder reaches about 14.0 dB on the bundled clip; a search
// that ignores the sign of the correlation (half the gain codebook lost)
// falls to about 11.7 dB. The output is bit-exact, so the floor cannot flake.
// The figure is the one `quorvel roundtrip` prints, measured by the same code.
constexpr double kSegmentalSnrFloorDb = 12.5;

TEST(QualityTest, SpeechAt8000HzClearsTheSegmentalSnrFloor) {
  const Pcm speech = testing_support::ReadWav(testing_support::DataPath("speech_8000.wav"));
  ASSERT_EQ(speech.sampleRate, 8000u);
  const LockStepResult result = RunLockStep(speech.samples, 8000);
  tool::SegmentalSnr snr;
  snr.Add(speech.samples.data(), result.decoded.data(), result.decoded.size());
  RecordProperty("segmental_snr_db", std::to_string(snr.MeanDb()));
  EXPECT_GT(snr.MeanDb(), kSegmentalSnrFloorDb);
}

}  // namespace
}  // namespace quorvel
