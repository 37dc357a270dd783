// Schedule, gathering and the steps of the two shared analyses of the
// adaptation cycle.
#include "adaptation/adaptation_cycle.h"

#include <cstring>

#include "adaptation/hybrid_window_fast.h"

namespace quorvel {

namespace {

// The `count` entries of a ring of `length` before position `end`, oldest
// first.
void GatherBefore(const float* ring, int length, int end, int count, float* out) {
  // One added length is enough to bring a negative start back into the ring, since end is at least
  // 0 and count at most length. For the 12 log-gain slots with end 3 and count 8, 3 - 8 = -5
  // becomes 7, so entries 7..11 and then 0..2 are read.
  int index = end - count;
  if (index < 0) index += length;
  for (int i = 0; i < count; ++i) {
    out[i] = ring[index];
    if (++index == length) index = 0;
  }
}

}  // namespace

// Whole vectors, each a fixed-size copy: a vector starts at a multiple of
// kVectorSize and the ring holds a whole number of them, so none runs past
// the ring's end.
void GatherSamples(const SampleRing& ring, int32_t slot, float* out) {
  // The vector after the newest is also the oldest position's reference point: slot 10 gives 15 -
  // 40 = -25, wrapped to 35, and the copies take 35, 40, .., 55, 0, 5, 10, ending with the newest
  // vector.
  int32_t vector = NextSlot(slot) - kAdaptationBlock;
  if (vector < 0) vector += kHistoryLength;
  for (int v = 0; v < kVectorsPerAdaptation; ++v) {
    std::memcpy(out + v * kVectorSize, ring.data() + vector, kVectorSize * sizeof(float));
    vector = NextSlot(vector);
  }
}

void GatherLogGains(const LogGainRing& ring, int32_t slot, float* out) {
  // Slots count samples while the log-gain ring has one entry per vector, hence the division; it
  // is exact because slots are multiples of kVectorSize. Slot 55 gives end 0, which reads entries
  // 4..11.
  GatherBefore(ring.data(), kHistorySlots, NextSlot(slot) / kVectorSize, kGainBlock, out);
}

// Both rings are read at the same historySlot, so the newest vector must already be recorded in
// each of them there, or the oldest values would pass as the newest.
void GatherHistory(const BackwardAdaptationState& state, GatheredHistory& gathered) {
  GatherSamples(state.SampleHistory, state.historySlot, gathered.samples.data());
  GatherLogGains(state.logGains.LogGainHistory, state.historySlot, gathered.logGains.data());
}

void SynthesisAutocorrelation(BackwardAdaptationState& state, const GatheredHistory& gathered,
                              SynthesisAnalysis& synthesis) {
  HybridWindow(state.synthesisWindow, gathered.samples.data(), kSynthesisWindowDecay,
               SynthesisWindow, synthesis.R);
}

void GainAutocorrelation(BackwardAdaptationState& state, const GatheredHistory& gathered,
                         GainAnalysis& gain) {
  HybridWindow(state.gainWindow, gathered.logGains.data(), kGainWindowDecay, GainWindow, gain.R);
}

namespace {

// One kind of window for `count` streams: each stream's window (a member of
// its state) takes the gathered values (a member of its GatheredHistory)
// and gives its analysis's R.
template <typename Window, typename Values, typename Analysis>
void WindowsOfStreams(BackwardAdaptationState* const* states,
                      Window BackwardAdaptationState::*window, const GatheredHistory* gathered,
                      Values GatheredHistory::*values, double decay,
                      const std::array<float, Window::kLength>& table, Analysis* const* analyses,
                      int count) {
  // These arrays hold one group, so count must not exceed kStreamsPerGroup. Entries from count on
  // stay uninitialized.
  Window* windows[kStreamsPerGroup];
  const float* newValues[kStreamsPerGroup];
  std::array<float, Window::kOrder + 1>* R[kStreamsPerGroup];
  for (int s = 0; s < count; ++s) {
    // The member pointers select which window and which gathered values to use, so one body serves
    // both the synthesis and the gain analysis.
    windows[s] = &(states[s]->*window);
    newValues[s] = (gathered[s].*values).data();
    R[s] = &analyses[s]->R;
  }
  HybridWindows(windows, newValues, count, decay, table, R);
}

}  // namespace

void SynthesisAutocorrelations(BackwardAdaptationState* const* states,
                               const GatheredHistory* gathered, SynthesisAnalysis* const* synthesis,
                               int count) {
  WindowsOfStreams(states, &BackwardAdaptationState::synthesisWindow, gathered,
                   &GatheredHistory::samples, kSynthesisWindowDecay, SynthesisWindow, synthesis,
                   count);
}

void GainAutocorrelations(BackwardAdaptationState* const* states, const GatheredHistory* gathered,
                          GainAnalysis* const* gain, int count) {
  WindowsOfStreams(states, &BackwardAdaptationState::gainWindow, gathered,
                   &GatheredHistory::logGains, kGainWindowDecay, GainWindow, gain, count);
}

void ExpandSynthesisCoefficients(const SynthesisAnalysis& synthesis,
                                 BackwardAdaptationState& state) {
  // After a failed solve the filter goes on with the coefficients of the last successful one, or
  // with those of the reset.
  if (!synthesis.solved) return;
  // The factors are zero in a new state, so ResetSynthesisAnalysis must have run before the first
  // expansion.
  BandwidthExpansion(synthesis.a.data(), state.SynthesisCoefficients.data(), kSynthesisOrder,
                     state.SynthesisBandwidthFactors.data());
}

void ExpandGainCoefficients(const GainAnalysis& gain, GainCoefficientSet& destination) {
  if (!gain.solved) return;
  BandwidthExpansion(gain.a.data(), destination.data(), kGainPredictorOrder,
                     GainBandwidthFactors.data());
}

void ResetSynthesisAnalysis(BackwardAdaptationState& state) {
  ComputeBandwidthFactors(kSynthesisBandwidthFactor, state.SynthesisBandwidthFactors);
  state.synthesisWindow = SynthesisWindowState{};
  state.SynthesisCoefficients.fill(0.0f);
  // A(z) = 1 leaves the signal unfiltered until an analysis is solved.
  state.SynthesisCoefficients[0] = 1.0f;
}

void ResetGainAnalysis(BackwardAdaptationState& state) {
  state.gainWindow = GainWindowState{};
  state.GainPredictorCoefficients.fill(0.0f);
  state.GainPredictorCoefficients[0] = 1.0f;
  // PredictGain subtracts this entry times the newest log-gain. With the memory reset to -32 that
  // gives 32 - 32 = 0 dB, a linear gain of 1.
  state.GainPredictorCoefficients[1] = -1.0f;
}

void ResetBackwardAdaptation(BackwardAdaptationState& state) {
  ResetSynthesisAnalysis(state);
  ResetGainAnalysis(state);
  ResetLogGains(state.logGains);
  // Phase 1 lets the next AdaptationDue call reach the toggle: a carried-over 0 makes it due at
  // once, a 1 only when the phase next returns to 1.
  state.VectorPhase = 1;
}

}  // namespace quorvel
