// The concealment's frame loop mirrors DecodeFrame: for each of the 32
// vectors the slot advances, a vector is reconstructed through the same
// synthesis path as a decoded one, and the adaptation cycle runs. Only the
// excitation differs: the last pitch cycle of the excitation history,
// repeated, scaled by how periodic it was and fading to exact silence over
// kFadeVectors.
//
// The gain histories are not given that fading excitation. Both sides
// predict the gain from the log-gains of the last ten vectors, so after
// the loss the decoder's gain stays off the encoder's for as long as its
// log-gains do. The encoder's speech most often carries on through a short
// loss at about the level it had, so the histories get the repeated cycle
// at full level, falling by only 2 dB per lost frame: the gain
// of the first frames after the loss then starts close to the encoder's.
// (Measured on speech, bench/concealment: histories that follow the faded
// output leave the gain too low for a long time after a loss; histories
// that stay at full level overshoot after bursts.)
//
// The synthesis analysis is not given the silence either. Once the fade has
// reached exact silence the concealed samples say nothing of the talker's
// spectrum, so each lost frame from then on leaves the analysis as it was
// when the output fell silent (measured: this and the fast fade after the
// first lost frame lift the segmental SNR after bursts of 2 to 5 frames;
// going back to the analysis of before the loss after a long one lifts it
// over the whole stream but costs more in the frames after the loss).
//
// After the loss the decoder's gain and filter differ from the encoder's
// for a while, and a decoder that is louder than the encoder stays louder:
// nothing received tells it so. The output of the 100 ms after a loss is
// therefore held under the loudest the decoded stream was in the second
// before the loss (the first frame after it under the tighter bound of the
// loss itself). Only the PCM is held: the state carries the decoder's own
// reconstruction on, as it would without the hold. (Measured: scaling the
// excitation instead, or the gain, feeds back into the log-gain histories
// and costs several dB of segmental SNR.)
#include "decoder/concealment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "decoder/decoder.h"
#include "decoder/vector_synthesis.h"
#include "processor/float_environment.h"

namespace quorvel {
namespace {

// Output level after `lost` concealed vectors. Over the first lost frame
// it falls in equal steps of 1/80 (the slope of a 50 ms fade), to 0.6: most
// losses last one frame, and carrying the speech on near its level serves
// them best. A loss that goes on is as likely a gap in the speech as
// speech, so the rest falls to exact silence within 10 ms, from
// kFadeVectors on.
constexpr int kFirstFrameSlope = 80;
float FadeLevel(int32_t lost) {
  static_assert(kFadeVectors > kVectorsPerFrame, "the first lost frame fades at its own slope");
  if (lost >= kFadeVectors) return 0.0f;
  if (lost <= kVectorsPerFrame) {
    return static_cast<float>(kFirstFrameSlope - lost) / static_cast<float>(kFirstFrameSlope);
  }
  const float firstFrameEnd = static_cast<float>(kFirstFrameSlope - kVectorsPerFrame) /
                              static_cast<float>(kFirstFrameSlope);
  return firstFrameEnd * static_cast<float>(kFadeVectors - lost) /
         static_cast<float>(kFadeVectors - kVectorsPerFrame);
}

// Amplitude step per lost vector of what the gain histories get:
// 10^(-2 / 20 / 32), 2 dB per frame of 32 vectors. It stops at -100 dB,
// where even the largest excitation (gain 1000 times a codevector entry
// of at most 23.6) has a mean square below 1 and so the floor log-gain of
// -32: a long loss never takes the level into subnormal numbers.
constexpr float kLogGainStep = 0.99283028f;
constexpr float kLogGainLevelFloor = 1.0e-5f;

// The largest and the smallest sample, then the larger magnitude: two
// 16-bit extremes that the compiler keeps eight samples at a time, where
// the magnitude of each sample would need 32 bits (for -32768).
int32_t FramePeak(const int16_t* pcm) {
  int16_t high = 0;
  int16_t low = 0;
  for (int i = 0; i < kFrameSamples; ++i) {
    high = std::max(high, pcm[i]);
    low = std::min(low, pcm[i]);
  }
  return std::max(int32_t{high}, -int32_t{low});
}

void RecordFramePeak(ConcealmentState& state, int32_t peak) {
  state.framePeaks[state.peakPosition] = peak;
  state.peakPosition = (state.peakPosition + 1) % kPeakFrames;
}

// A decoded frame's peak, which is at most 24570 (the reconstruction limit
// times 6) and so fits 16 bits.
void RecordDecodedPeak(ConcealmentState& state, int32_t peak) {
  state.decodedPeaks[state.decodedPosition] = static_cast<int16_t>(peak);
  state.decodedPosition = (state.decodedPosition + 1) % kLevelFrames;
}

// Scales every vector whose peak exceeds `limit` down to it, truncating
// towards zero, so no sample ends above the limit.
void HoldUnderPeak(int16_t* pcm, int32_t limit) {
  for (int v = 0; v < kFrameSamples; v += kVectorSize) {
    int32_t peak = 0;
    for (int i = 0; i < kVectorSize; ++i) peak = std::max(peak, std::abs(int32_t{pcm[v + i]}));
    if (peak <= limit) continue;
    for (int i = 0; i < kVectorSize; ++i) {
      pcm[v + i] = static_cast<int16_t>(int32_t{pcm[v + i]} * limit / peak);
    }
  }
}

void SaveSynthesisAnalysis(const BackwardAdaptationState& adaptation, SynthesisWindowState& window,
                           SynthesisCoefficientSet& coefficients) {
  window = adaptation.synthesisWindow;
  coefficients = adaptation.SynthesisCoefficients;
}

void RestoreSynthesisAnalysis(BackwardAdaptationState& adaptation,
                              const SynthesisWindowState& window,
                              const SynthesisCoefficientSet& coefficients) {
  adaptation.synthesisWindow = window;
  adaptation.SynthesisCoefficients = coefficients;
}

// The start of a loss: the period to repeat, how strongly, and the bounds.
void BeginLoss(ConcealmentState& conceal) {
  float correlation = 0.0f;
  conceal.pitchLag = EstimatePitchLag(conceal, correlation);
  conceal.voicing = correlation;
  conceal.logGainLevel = 1.0f;
  conceal.peakLimit = *std::max_element(conceal.framePeaks.begin(), conceal.framePeaks.end());
  conceal.levelLimit = std::max<int32_t>(
      conceal.peakLimit,
      *std::max_element(conceal.decodedPeaks.begin(), conceal.decodedPeaks.end()));
}

void ConcealVector(DecoderState& state, int16_t* pcm) {
  ConcealmentState& conceal = state.concealment;
  BackwardAdaptationState& adaptation = state.adaptation;

  // The filter's ringing carries the fade of the vectors before; only the
  // step from the last level to this one is applied to it.
  const float before = FadeLevel(conceal.lostVectors);
  const float level = FadeLevel(conceal.lostVectors + 1);
  const float ringing = before > 0.0f ? level / before : 0.0f;
  float q[kVectorSize];
  SynthesisZeroInput(adaptation.SynthesisCoefficients, state.SynthesisMemory, q);
  for (float& value : q) value *= ringing;

  // One pitch lag back; the lag is at least 20, so every sample of the
  // vector repeats one that is already in the ring.
  float repeated[kVectorSize];
  for (int i = 0; i < kVectorSize; ++i) {
    const int at = (conceal.excitationPosition + i - conceal.pitchLag + kExcitationHistoryLength) %
                   kExcitationHistoryLength;
    repeated[i] = conceal.excitation[at];
  }
  RecordExcitation(conceal, repeated);
  conceal.logGainLevel = std::max(conceal.logGainLevel * kLogGainStep, kLogGainLevelFloor);
  float held[kVectorSize];
  for (int i = 0; i < kVectorSize; ++i) held[i] = conceal.logGainLevel * repeated[i];
  UpdateLogGains(adaptation.logGains, held, adaptation.historySlot / kVectorSize);

  const float scale = level * conceal.voicing;
  float e[kVectorSize];
  for (int i = 0; i < kVectorSize; ++i) e[i] = scale * repeated[i];
  ReconstructVector(state, q, e, pcm);

  conceal.lostVectors = std::min(conceal.lostVectors + 1, kFadeVectors);
}

}  // namespace

void ResetConcealment(ConcealmentState& state) { state = ConcealmentState{}; }

int32_t EstimatePitchLag(const ConcealmentState& state, float& correlation) {
  // The ring in time order, oldest first.
  std::array<float, kExcitationHistoryLength> x;
  const auto split = state.excitation.begin() + state.excitationPosition;
  std::copy(split, state.excitation.end(), x.begin());
  std::copy(state.excitation.begin(), split, x.begin() + (state.excitation.end() - split));

  constexpr int kStart = kExcitationHistoryLength - kPitchWindow;
  double energy = 0.0;
  for (int n = kStart; n < kExcitationHistoryLength; ++n)
    energy += static_cast<double>(x[n]) * x[n];

  int32_t bestLag = kMaxPitchLag;
  double bestCross = 0.0;
  double bestEnergy = 0.0;
  for (int lag = kMinPitchLag; lag <= kMaxPitchLag; ++lag) {
    double cross = 0.0;
    double lagged = 0.0;
    for (int n = kStart; n < kExcitationHistoryLength; ++n) {
      cross += static_cast<double>(x[n]) * x[n - lag];
      lagged += static_cast<double>(x[n - lag]) * x[n - lag];
    }
    if (cross <= 0.0) continue;
    // The largest cross^2 / lagged, compared without dividing.
    if (bestCross > 0.0 && cross * cross * bestEnergy <= bestCross * bestCross * lagged) continue;
    bestLag = lag;
    bestCross = cross;
    bestEnergy = lagged;
  }
  correlation =
      bestCross > 0.0 ? static_cast<float>(bestCross / std::sqrt(energy * bestEnergy)) : 0.0f;
  return bestLag;
}

void FinishDecodedFrame(ConcealmentState& state, int16_t* pcm) {
  if (state.lostVectors > 0) {
    state.lostVectors = 0;
    state.recoveryFrames = kRecoveryFrames;
  }
  if (state.recoveryFrames > 0) {
    HoldUnderPeak(pcm,
                  state.recoveryFrames == kRecoveryFrames ? state.peakLimit : state.levelLimit);
    --state.recoveryFrames;
  }
  const int32_t peak = FramePeak(pcm);
  RecordFramePeak(state, peak);
  RecordDecodedPeak(state, peak);
}

void ConcealFrame(DecoderState& state, int16_t* pcm) {
  const FloatEnvironmentGuard floatEnvironment;
  ConcealmentState& conceal = state.concealment;
  BackwardAdaptationState& adaptation = state.adaptation;
  if (conceal.lostVectors == 0) BeginLoss(conceal);
  for (int v = 0; v < kVectorsPerFrame; ++v) {
    adaptation.historySlot = NextSlot(adaptation.historySlot);
    const bool last = conceal.lostVectors == kFadeVectors - 1;
    ConcealVector(state, pcm + v * kVectorSize);
    AdaptationCycle(state);
    if (last)
      SaveSynthesisAnalysis(adaptation, conceal.windowAtSilence, conceal.coefficientsAtSilence);
  }
  if (conceal.lostVectors == kFadeVectors) {
    RestoreSynthesisAnalysis(adaptation, conceal.windowAtSilence, conceal.coefficientsAtSilence);
  }
  HoldUnderPeak(pcm, conceal.peakLimit);
  RecordFramePeak(conceal, FramePeak(pcm));
}

}  // namespace quorvel
