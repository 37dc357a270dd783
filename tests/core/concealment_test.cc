// Frame-loss concealment: a concealed frame moves the decoder's state as a
// decoded one does, a long loss fades to exact silence and stays bounded,
// silence never enters the synthesis analysis, and the output around a
// loss never rises above the bounds of the level before it.
#include "decoder/concealment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "encoder/encoder.h"
#include "tests/support/recovery_bounds.h"
#include "tests/support/test_signals.h"

namespace quorvel {
namespace {

using Frame = std::vector<int16_t>;

// Coded frames of a 125 Hz voiced-like signal (harmonics, period 64).
std::vector<uint8_t> EncodedVoice(int frames) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * kFrameSamples);
  for (size_t n = 0; n < pcm.size(); ++n) {
    double value = 0.0;
    for (int h = 1; h <= 12; ++h)
      value += std::cos(2.0 * M_PI * h * static_cast<double>(n) / 64.0) / h;
    pcm[n] = static_cast<int16_t>(std::lround(2500.0 * value));
  }
  EncoderState encoder;
  uint32_t samplesPerFrame = 0;
  uint32_t frameBytes = 0;
  EXPECT_EQ(InitEncoder(encoder, 8000, samplesPerFrame, frameBytes), 0);
  std::vector<uint8_t> coded(static_cast<size_t>(frames) * kFrameBytes);
  for (int f = 0; f < frames; ++f) {
    EncodeFrame(encoder, &pcm[static_cast<size_t>(f) * kFrameSamples], &coded[f * kFrameBytes]);
  }
  FreeEncoderBuffers(encoder);
  return coded;
}

struct WarmCase {
  const char* name;
  std::vector<uint8_t> (*stream)();
};

const WarmCase kWarmCases[] = {
    {"Voice", [] { return EncodedVoice(25); }},
    {"RandomFrames", [] { return testing_support::RandomFrames(25, 7); }},
    // Every vector at the largest gain and shape: reconstruction at its limits.
    {"Saturated", [] { return std::vector<uint8_t>(25 * kFrameBytes, 0xFF); }},
};

std::string CaseName(const testing::TestParamInfo<WarmCase>& info) { return info.param.name; }

class ConcealmentTest : public testing::TestWithParam<WarmCase> {
 protected:
  void SetUp() override {
    InitDecoder(state_);
    coded_ = GetParam().stream();
    for (size_t at = 0; at < coded_.size(); at += kFrameBytes) Decode(&coded_[at]);
  }
  Frame Decode(const uint8_t* frame) {
    Frame pcm(kFrameSamples);
    DecodeFrame(state_, frame, pcm.data());
    output_.push_back(pcm);
    lost_.push_back(false);
    return pcm;
  }
  Frame Conceal() {
    Frame pcm(kFrameSamples);
    ConcealFrame(state_, pcm.data());
    output_.push_back(pcm);
    lost_.push_back(true);
    return pcm;
  }
  // The first frame of the output so far above the bounds of a recovery,
  // -1 when none is.
  long FirstFrameAboveBounds() const {
    std::vector<int16_t> pcm;
    for (const Frame& frame : output_) pcm.insert(pcm.end(), frame.begin(), frame.end());
    return testing_support::FirstFrameAboveRecoveryBounds(pcm, lost_);
  }
  // Peak of the 100 ms of output that ended `framesBack` frames ago.
  int PeakBefore(size_t framesBack) const {
    int peak = 0;
    for (size_t f = output_.size() - framesBack - kPeakFrames; f < output_.size() - framesBack;
         ++f) {
      for (int16_t s : output_[f]) peak = std::max(peak, std::abs(int{s}));
    }
    return peak;
  }

  DecoderState state_;
  std::vector<uint8_t> coded_;
  std::vector<Frame> output_;
  std::vector<bool> lost_;
};

int Peak(const Frame& pcm) {
  int peak = 0;
  for (int16_t s : pcm) peak = std::max(peak, std::abs(int{s}));
  return peak;
}

bool Sound(const DecoderState& state) {
  const BackwardAdaptationState& a = state.adaptation;
  auto limited = [](const auto& values) {
    return std::all_of(values.begin(), values.end(),
                       [](float v) { return std::fabs(v) <= kSampleLimit; });
  };
  auto finite = [](const auto& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
  };
  return limited(state.SynthesisMemory) && limited(a.SampleHistory) &&
         finite(a.logGains.GainPredictorMemory) && finite(a.SynthesisCoefficients) &&
         finite(a.GainPredictorCoefficients) && finite(a.synthesisWindow.recursive) &&
         finite(a.gainWindow.recursive) && finite(state.concealment.excitation);
}

TEST_P(ConcealmentTest, MovesEveryPieceOfStateAsADecodedFrame) {
  DecoderState decoded = state_;
  Frame ignored(kFrameSamples);
  DecodeFrame(decoded, &coded_[0], ignored.data());
  const DecoderState before = state_;
  Conceal();
  const BackwardAdaptationState& a = state_.adaptation;

  EXPECT_EQ(a.historySlot, decoded.adaptation.historySlot);
  EXPECT_EQ(a.VectorPhase, 1);
  EXPECT_EQ(a.AdaptationToggle, 0);
  EXPECT_EQ(state_.concealment.excitationPosition, decoded.concealment.excitationPosition);

  // The filter memory and the sample history hold the same newest vector.
  for (int n = 0; n < kVectorSize; ++n) {
    EXPECT_EQ(state_.SynthesisMemory[4 - n], a.SampleHistory[a.historySlot + n]);
  }
  // The 8 newest log-gains, in both histories.
  float logGains[kGainBlock];
  GatherLogGains(a.logGains.LogGainHistory, a.historySlot, logGains);
  for (int i = 0; i < kGainBlock; ++i)
    EXPECT_EQ(logGains[i], a.logGains.GainPredictorMemory[2 + i]);

  // The last adaptation came after vector 27, four vectors before the end,
  // and took the concealed samples and log-gains that it should.
  const int32_t slot27 = (a.historySlot + kHistoryLength - 4 * kVectorSize) % kHistoryLength;
  float samples[kAdaptationBlock];
  GatherSamples(a.SampleHistory, slot27, samples);
  GatherLogGains(a.logGains.LogGainHistory, slot27, logGains);
  const auto& synthesis = a.synthesisWindow.buffer;
  const auto& gain = a.gainWindow.buffer;
  for (int i = 0; i < kAdaptationBlock; ++i) {
    EXPECT_EQ(synthesis[synthesis.size() - kAdaptationBlock + i], samples[i]) << i;
  }
  for (int i = 0; i < kGainBlock; ++i) EXPECT_EQ(gain[gain.size() - kGainBlock + i], logGains[i]);
  EXPECT_NE(a.synthesisWindow.recursive, before.adaptation.synthesisWindow.recursive);
}

TEST_P(ConcealmentTest, LongLossFadesToExactSilenceAndStaysBounded) {
  const int limit = PeakBefore(0);
  constexpr int kLost = 60;  // 1.2 s
  for (int f = 0; f < kLost; ++f) {
    const Frame pcm = Conceal();
    EXPECT_LE(Peak(pcm), limit) << "frame " << f;
    // Silent from the first frame that begins after the fade.
    if (f * kVectorsPerFrame >= kFadeVectors) {
      EXPECT_EQ(Peak(pcm), 0) << "frame " << f;
    }
    ASSERT_TRUE(Sound(state_)) << "frame " << f;
  }
  // The gain histories have come down to the floor, and no level the
  // concealment keeps has gone subnormal.
  for (float g : state_.adaptation.logGains.GainPredictorMemory) EXPECT_EQ(g, -kLogGainOffset);
  EXPECT_TRUE(std::isnormal(state_.concealment.logGainLevel));
  for (int f = 0; f < 10; ++f) {
    Decode(&coded_[f * kFrameBytes]);
    ASSERT_TRUE(Sound(state_)) << "frame " << f;
  }
  EXPECT_EQ(FirstFrameAboveBounds(), -1);
}

TEST_P(ConcealmentTest, ShortLossesNeverRiseAboveTheLevelBeforeThem) {
  for (int lost = 1; lost <= 3; ++lost) {
    const int limit = PeakBefore(0);
    for (int f = 0; f < lost; ++f) EXPECT_LE(Peak(Conceal()), limit) << lost << " lost";
    for (int f = 0; f < kRecoveryFrames + 2; ++f) Decode(&coded_[f * kFrameBytes]);
  }
  EXPECT_EQ(FirstFrameAboveBounds(), -1);
}

// Once the fade has reached silence a lost frame leaves the synthesis
// analysis as it was when the output fell silent; the rest of the state
// moves on.
TEST_P(ConcealmentTest, SilenceNeverEntersTheSynthesisAnalysis) {
  const BackwardAdaptationState before = state_.adaptation;
  static_assert(kFadeVectors <= 2 * kVectorsPerFrame, "silent from the second lost frame on");
  Conceal();
  Conceal();
  const BackwardAdaptationState silent = state_.adaptation;
  EXPECT_NE(silent.synthesisWindow.recursive, before.synthesisWindow.recursive);
  for (int f = 2; f < 6; ++f) {
    Conceal();
    EXPECT_EQ(state_.adaptation.synthesisWindow.buffer, silent.synthesisWindow.buffer) << f;
    EXPECT_EQ(state_.adaptation.synthesisWindow.recursive, silent.synthesisWindow.recursive) << f;
    EXPECT_EQ(state_.adaptation.SynthesisCoefficients, silent.SynthesisCoefficients) << f;
  }
  EXPECT_NE(state_.adaptation.gainWindow.recursive, silent.gainWindow.recursive);
  EXPECT_NE(state_.adaptation.historySlot, silent.historySlot);
}

// The bounds after a loss change the output only, never the state: the
// decoder falls back into step with the encoder as fast as without them,
// and once the recovery is over its output is the plain decoder's again.
TEST_P(ConcealmentTest, RecoveryBoundsTouchOnlyTheOutput) {
  Conceal();
  DecoderState unbounded = state_;
  unbounded.concealment.lostVectors = 0;
  for (int f = 0; f < kRecoveryFrames + 2; ++f) {
    const Frame pcm = Decode(&coded_[f * kFrameBytes]);
    Frame plain(kFrameSamples);
    DecodeFrame(unbounded, &coded_[f * kFrameBytes], plain.data());
    EXPECT_EQ(state_.SynthesisMemory, unbounded.SynthesisMemory);
    EXPECT_EQ(state_.adaptation.SynthesisCoefficients, unbounded.adaptation.SynthesisCoefficients);
    if (f >= kRecoveryFrames) {
      EXPECT_EQ(pcm, plain) << "frame " << f;
    } else {
      for (int i = 0; i < kFrameSamples; ++i) ASSERT_LE(std::abs(pcm[i]), std::abs(plain[i]));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Warm, ConcealmentTest, testing::ValuesIn(kWarmCases), CaseName);

TEST(ConcealmentResetTest, InitDecoderClearsTheConcealment) {
  DecoderState state;
  InitDecoder(state);
  const std::vector<uint8_t> coded = testing_support::RandomFrames(3, 1);
  Frame pcm(kFrameSamples);
  for (int f = 0; f < 3; ++f) DecodeFrame(state, &coded[f * kFrameBytes], pcm.data());
  ConcealFrame(state, pcm.data());
  InitDecoder(state);
  const ConcealmentState fresh{};
  EXPECT_EQ(state.concealment.excitation, fresh.excitation);
  EXPECT_EQ(state.concealment.framePeaks, fresh.framePeaks);
  EXPECT_EQ(state.concealment.lostVectors, 0);
  EXPECT_EQ(state.concealment.recoveryFrames, 0);
}

// A decoder that has heard nothing conceals silence.
TEST(ConcealmentResetTest, NewDecoderConcealsSilence) {
  DecoderState state;
  InitDecoder(state);
  Frame pcm(kFrameSamples, 1);
  ConcealFrame(state, pcm.data());
  EXPECT_EQ(Peak(pcm), 0);
  EXPECT_EQ(state.adaptation.historySlot, 40);
}

class PitchLagTest : public testing::TestWithParam<int> {};

TEST_P(PitchLagTest, FindsThePeriodOfAPulseTrain) {
  const int period = GetParam();
  ConcealmentState state;
  // Pulses with a decaying tail, so a lag off the period does not match.
  float e[kVectorSize];
  for (int n = 0; n < kExcitationHistoryLength; n += kVectorSize) {
    for (int i = 0; i < kVectorSize; ++i) {
      const int phase = (n + i) % period;
      e[i] = phase < 3 ? 100.0f / static_cast<float>(phase + 1) : (phase == 5 ? -20.0f : 0.0f);
    }
    RecordExcitation(state, e);
  }
  float correlation = 0.0f;
  EXPECT_EQ(EstimatePitchLag(state, correlation), period);
  EXPECT_GT(correlation, 0.99f);
}

INSTANTIATE_TEST_SUITE_P(Periods, PitchLagTest,
                         testing::Values(kMinPitchLag, 37, 64, 101, kMaxPitchLag));

TEST(PitchLagTest, SilenceHasNoPeriod) {
  float correlation = 1.0f;
  EstimatePitchLag(ConcealmentState{}, correlation);
  EXPECT_EQ(correlation, 0.0f);
}

}  // namespace
}  // namespace quorvel
