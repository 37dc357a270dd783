// Shared definitions of the backward adaptation: the history rings and
// their slots, and the coefficient sets of A(z).
//
// A coefficient set holds 1, a1..aM of A(z) = 1 + a1 z^-1 + ... + aM z^-M;
// entry i multiplies the value i steps in the past. Every stored value is a
// single-precision float; sums of products accumulate in double.
#ifndef QUORVEL_ADAPTATION_ADAPTATION_H
#define QUORVEL_ADAPTATION_ADAPTATION_H

#include <array>
#include <cstdint>

#include "frame/codec_constants.h"

namespace quorvel {

// Reconstructed samples live on the 16-bit PCM scale divided by 8 and are
// limited to this magnitude.
constexpr float kSampleLimit = 4095.0f;

template <int Order>
using CoefficientSet = std::array<float, Order + 1>;

using SynthesisCoefficientSet = CoefficientSet<kSynthesisOrder>;
using GainCoefficientSet = CoefficientSet<kGainPredictorOrder>;
using WeightingCoefficientSet = CoefficientSet<kWeightingOrder>;

// The 60 most recent samples of one signal, 12 slots of 5. The vector in
// slot s (a multiple of 5) holds entries s..s+4 in time order.
using SampleRing = std::array<float, kHistoryLength>;

// Offset log-gain of the vector in each slot: entry s / 5.
using LogGainRing = std::array<float, kHistorySlots>;

// Slot of the vector after the one in `slot`: 0, 5, .., 55, then 0 again.
constexpr int32_t NextSlot(int32_t slot) {
  return slot + kVectorSize >= kHistoryLength ? 0 : slot + kVectorSize;
}

// VectorPhase counts 1..4 and is advanced as the last action of a vector.
constexpr int32_t NextVectorPhase(int32_t phase) { return phase == 4 ? 1 : phase + 1; }

}  // namespace quorvel

#endif  // QUORVEL_ADAPTATION_ADAPTATION_H
