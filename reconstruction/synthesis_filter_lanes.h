// The synthesis filter of a group of streams: the same steps as the
// one-stream forms (synthesis_filter.h) for several streams at once, their
// serial chains side by side, and on AVX2 the filters kept in lanes for a
// group's life. Each stream's values are exactly those of its one-stream
// form.
#ifndef QUORVEL_RECONSTRUCTION_SYNTHESIS_FILTER_LANES_H
#define QUORVEL_RECONSTRUCTION_SYNTHESIS_FILTER_LANES_H

#include <cstdint>

#include "adaptation/adaptation_cycle.h"
#include "processor/instruction_set.h"
#include "reconstruction/synthesis_filter_fast.h"

namespace quorvel {

// The same three steps for `count` streams at once (any count from 1 up):
// stream s uses the s-th entry of every array; the zero-input response
// reads its coefficients widened. A stream whose zero-input response must
// be summed again in increasing lag is summed so alone.
void SynthesisZeroInput(const WideSynthesisCoefficients* const* a,
                        const SynthesisMemoryBuffer* const* memory, float* const* q, int count);
void SynthesisZeroState(const SynthesisCoefficientSet* const* a, const float* const* e,
                        float* const* z, int count);
void StoreReconstruction(const float* const* q, const float* const* z,
                         SynthesisMemoryBuffer* const* memory, SampleRing* const* history,
                         const int* slot, float* const* y, int count);

// Whether a group keeps its filters in lanes on this processor (the forms
// below, on AVX2) rather than reading them through the tables above.
bool KeepsSynthesisLanes();

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

// The synthesis filters of a group's streams kept in lanes for as long as
// the group lives, one stream to a lane of each quad's rows, widened to
// double: the memories as rows of outputs, newest first from `position`,
// the coefficients as rows of taps. The zero-input response reads them as
// they are, and each vector only writes its five rows below the newest.
// A row sits at its place modulo kSynthesisRing and again kSynthesisRing
// rows on, so that the 41 newest rows are always contiguous.
constexpr int kSynthesisRing = 45;
constexpr int kSynthesisRingVectors = kSynthesisRing / kVectorSize;
static_assert(kSynthesisRing % kVectorSize == 0 && kSynthesisRing >= kVectorSize + kSynthesisOrder,
              "a vector's rows never wrap, and the ring holds a whole memory");

struct SynthesisLanes {
  // outputs[q][r][l]: lane l of quad q, stream 4 q + l.
  alignas(32) double outputs[kQuadsPerGroup][2 * kSynthesisRing][kLanesPerRegister];
  // The largest magnitude among the rows 5 v .. 5 v + 4, as the bits of
  // the float (a NaN above every number); twice, as the rows.
  alignas(16) int32_t peaks[kQuadsPerGroup][2 * kSynthesisRingVectors][kLanesPerRegister];
  // taps[q][i][l] = a_(i+1); |a1| + .. + |a36| as WidenSynthesisCoefficients.
  alignas(32) double taps[kQuadsPerGroup][kSynthesisOrder][kLanesPerRegister];
  alignas(32) double magnitude[kQuadsPerGroup][kLanesPerRegister];
  int32_t position;  // the row of the newest output, memory entry 0
};

// The streams of quad `quad` (streams 4 quad .. 4 quad + 3 of the `count`
// given) enter the lanes with their memories and coefficients, before the
// group's first vector; the lanes past the streams repeat the quad's first
// stream. Leaving writes the quad's memories back. EnterSynthesisCoefficients takes
// the new coefficient set a[s] of each stream s with bit s set in `streams`.
void EnterSynthesisQuad(const SynthesisCoefficientSet* const* a,
                        const SynthesisMemoryBuffer* const* memory, int quad, int count,
                        SynthesisLanes& lanes);
void EnterSynthesisCoefficients(const SynthesisCoefficientSet* const* a, uint32_t streams,
                                int count, SynthesisLanes& lanes);
void LeaveSynthesisQuad(const SynthesisLanes& lanes, int quad, int count,
                        SynthesisMemoryBuffer* const* memory);

// SynthesisZeroInput, SynthesisZeroState and StoreReconstruction of the
// `count` streams in `lanes` (a[s] is stream s's coefficient set), the
// same values as the forms above. Reconstruct writes z[s] unless z is null.
void SynthesisZeroInput(const SynthesisLanes& lanes, const SynthesisCoefficientSet* const* a,
                        float* const* q, int count);
void Reconstruct(SynthesisLanes& lanes, const float* const* q, const float* const* e,
                 float* const* z, SampleRing* const* history, const int* slot, float* const* y,
                 int count);

#endif  // QUORVEL_HAVE_AVX2_KERNELS

}  // namespace quorvel

#endif  // QUORVEL_RECONSTRUCTION_SYNTHESIS_FILTER_LANES_H
