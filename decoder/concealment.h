// Frame-loss concealment: what the decoder does for a frame that never
// arrived. It keeps the recent gain-scaled excitation, and for a lost frame
// repeats its last pitch cycle through the synthesis filter, fading to
// silence over consecutive losses, while every piece of the decoder's state
// moves on as a decoded frame would move it: slot and phase, histories,
// filter memory and the adaptation cycle at the same vectors. Both sides
// adapt from the reconstructed speech, so the closer the concealed frame
// stays to what the encoder reconstructed, the sooner the decoder falls back
// into step with it once frames arrive again. The output of the lost frames
// and of the first frame after them never exceeds the peak of the 100 ms
// before the loss, and the rest of the 100 ms after a loss never exceeds
// the peak of the second of decoded output before it.
#ifndef QUORVEL_DECODER_CONCEALMENT_H
#define QUORVEL_DECODER_CONCEALMENT_H

#include <array>
#include <cstdint>
#include <cstring>

#include "adaptation/adaptation.h"
#include "adaptation/adaptation_cycle.h"

namespace quorvel {

// Pitch lags searched in the excitation, in samples (57 to 400 Hz).
constexpr int kMinPitchLag = 20;
constexpr int kMaxPitchLag = 140;
// Newest excitation samples correlated with those one lag earlier.
constexpr int kPitchWindow = 100;
constexpr int kExcitationHistoryLength = kMaxPitchLag + kPitchWindow;  // 240
static_assert(kExcitationHistoryLength % kVectorSize == 0, "the ring holds whole vectors");

// Frames of output whose peaks bound a loss and the first frame decoded
// after it: 100 ms.
constexpr int kPeakFrames = 5;
// Decoded frames whose peaks bound the rest of the recovery: one second.
// Speech often rises after a loss, so that bound is the loudest the stream
// was of late, not the level just before the loss; what it stops is a
// decoder out of step with the encoder growing louder than the talker.
constexpr int kLevelFrames = 50;
// Decoded frames after a loss that are held: 100 ms, the first of them
// under the bound of the loss. (Holding 200 ms halves the streams that end
// louder than they were sent, but cuts too much speech at high loss rates.)
constexpr int kRecoveryFrames = 5;
// Lost vectors after which the output is exact silence: 30 ms (the fade's
// shape is in concealment.cc).
constexpr int kFadeVectors = 48;

// Everything the concealment keeps; part of the decoder's state, plain
// and fixed in size. Every integer is small and never negative.
struct ConcealmentState {
  // Ring of the newest gain-scaled excitation samples in time order; the
  // next vector goes to `excitationPosition`, a multiple of 5.
  std::array<float, kExcitationHistoryLength> excitation{};
  int32_t excitationPosition = 0;
  // PCM peak magnitude of each of the newest output frames; the next goes
  // to entry `peakPosition`.
  std::array<int32_t, kPeakFrames> framePeaks{};
  int32_t peakPosition = 0;
  // The same for the newest decoded frames only, over a longer span.
  std::array<int16_t, kLevelFrames> decodedPeaks{};
  int32_t decodedPosition = 0;
  // Vectors concealed since the last decoded frame, up to kFadeVectors: 0
  // while frames arrive.
  int32_t lostVectors = 0;
  // Of the current loss: the repeated period, and the output bounds of the
  // loss and the first frame after it, and of the rest of the recovery.
  int32_t pitchLag = kMaxPitchLag;
  int32_t peakLimit = 0;
  int32_t levelLimit = 0;
  // Decoded frames still to be held, the last kRecoveryFrames - 1 of them
  // under levelLimit.
  int32_t recoveryFrames = 0;
  // Scale of the repeated excitation: how periodic it was before the loss.
  float voicing = 0.0f;
  // Amplitude of the repeated excitation that the gain histories get: 1 at
  // the start of a loss, 2 dB less per lost frame.
  float logGainLevel = 1.0f;
  // The synthesis analysis (window and the coefficients it gave) as it was
  // when the output of the current loss fell silent.
  SynthesisWindowState windowAtSilence{};
  SynthesisCoefficientSet coefficientsAtSilence{};
};

void ResetConcealment(ConcealmentState& state);

// The place in the ring of the next vector of gain-scaled excitation,
// which the caller fills; the position moves past it. Inline: every decoded
// vector of every stream calls it, and writes its excitation there.
inline float* NextExcitation(ConcealmentState& state) {
  const int32_t position = state.excitationPosition;
  state.excitationPosition =
      position + kVectorSize == kExcitationHistoryLength ? 0 : position + kVectorSize;
  return state.excitation.data() + position;
}

// Appends one vector of gain-scaled excitation to the ring.
inline void RecordExcitation(ConcealmentState& state, const float* e) {
  std::memcpy(NextExcitation(state), e, sizeof(float) * kVectorSize);
}

// Called with the output of every decoded frame: ends a loss, holds the
// frames of the 100 ms after it under the loss's bounds and records the
// frame's peak. Without a loss it leaves the samples as they are.
void FinishDecodedFrame(ConcealmentState& state, int16_t* pcm);

// The lag in kMinPitchLag..kMaxPitchLag at which the newest kPitchWindow
// samples of the ring best repeat, and their normalised correlation there
// (0 when nothing correlates).
int32_t EstimatePitchLag(const ConcealmentState& state, float& correlation);

}  // namespace quorvel

#endif  // QUORVEL_DECODER_CONCEALMENT_H
