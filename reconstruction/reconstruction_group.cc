/*
 * Moves several streams' filter state into a layout that can be computed together, runs the
 * synthesis step on it and moves it back. The constructor and Enter fill the tables and lanes, and
 * the destructor returns the memories, so the states must outlive the group. inLanes, fixed at
 * construction, sends each synthesis call either to the lanes or to the per-stream tables; the
 * gain memories are in lanes in both cases.
 */
#include "reconstruction/reconstruction_group.h"

namespace quorvel {

ReconstructionGroup::ReconstructionGroup(int size) : count(size), inLanes(KeepsSynthesisLanes()) {
  // The lanes of the last quad that no stream takes, which the group forms
  // compute on.
  for (int s = count; s % kLanesPerRegister != 0; ++s) {
    // With four lanes and 6 streams, lanes 2 and 3 of the second quad are zeroed; with 8 there is
    // nothing to fill.
    for (auto& row : gainMemory.rows[s / kLanesPerRegister]) row[s % kLanesPerRegister] = 0.0;
    for (auto& row : gainRows.rows[s / kLanesPerRegister]) row[s % kLanesPerRegister] = 0.0;
  }
}

ReconstructionGroup::~ReconstructionGroup() {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
  for (int q = 0; inLanes && kLanesPerRegister * q < count; ++q) {
    LeaveSynthesisQuad(synthesis, q, count, synthesisMemory);
  }
#endif
  // Not tied to inLanes: the gain memories were moved out of the states in either case.
  for (int s = 0; s < count; ++s) LeaveGainMemory(gainMemory, s, *logGains[s]);
}

void ReconstructionGroup::Enter(int s, BackwardAdaptationState& adaptation,
                                SynthesisMemoryBuffer& memory) {
  synthesisCoefficients[s] = &adaptation.SynthesisCoefficients;
  wide[s] = &wideCoefficients[s];
  synthesisMemory[s] = &memory;
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
  // A quad enters the lanes whole, with its last stream.
  if (inLanes && (s % kLanesPerRegister == kLanesPerRegister - 1 || s == count - 1)) {
    // Reads the table entries of the whole quad, hence the entry in order. With four lanes, 6
    // streams enter at s = 3 and s = 5.
    EnterSynthesisQuad(synthesisCoefficients, synthesisMemory, s / kLanesPerRegister, count,
                       synthesis);
  }
#endif
  if (!inLanes) WidenSynthesisCoefficients(adaptation.SynthesisCoefficients, wideCoefficients[s]);
  sampleHistory[s] = &adaptation.SampleHistory;
  logGains[s] = &adaptation.logGains;
  EnterGainMemory(adaptation.logGains, s, gainMemory);
  gainCoefficients[s] = &adaptation.GainPredictorCoefficients;
  // Must follow the line above, whose pointer it reads.
  EnterGainCoefficients(s);
}

void ReconstructionGroup::EnterGainCoefficients(int s) {
  // Qualified because the member of the same name hides the free function.
  quorvel::EnterGainCoefficients(*gainCoefficients[s], s, gainRows);
}

void ReconstructionGroup::EnterSynthesisCoefficients(uint32_t streams) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
  if (inLanes) {
    return quorvel::EnterSynthesisCoefficients(synthesisCoefficients, streams, count, synthesis);
  }
#endif
  // Only the streams that adapted: on average two of sixteen at a vector.
  for (uint32_t left = streams; left != 0; left &= left - 1) {
    // Takes the lowest set bit, which the loop then clears: 0b101 gives stream 0, then 2. Bits at
    // or above `count` must be clear.
    const int s = __builtin_ctz(left);
    WidenSynthesisCoefficients(*synthesisCoefficients[s], wideCoefficients[s]);
  }
}

void SynthesisZeroInput(const ReconstructionGroup& group, float* const* q) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
  if (group.inLanes) {
    return SynthesisZeroInput(group.synthesis, group.synthesisCoefficients, q, group.count);
  }
#endif
  SynthesisZeroInput(group.wide, group.synthesisMemory, q, group.count);
}

void Reconstruct(ReconstructionGroup& group, const float* const* q, const float* const* e,
                 float* const* z, const int* slot, float* const* y) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
  if (group.inLanes) {
    return Reconstruct(group.synthesis, q, e, z, group.sampleHistory, slot, y, group.count);
  }
#endif
  float own[kStreamsPerGroup][kVectorSize];
  float* ownOf[kStreamsPerGroup];
  // The table form works in two steps and needs the zero-state response in between, so a caller
  // that does not want it gets scratch space for the length of this call.
  if (z == nullptr) {
    for (int s = 0; s < group.count; ++s) ownOf[s] = own[s];
    z = ownOf;
  }
  SynthesisZeroState(group.synthesisCoefficients, e, z, group.count);
  StoreReconstruction(q, z, group.synthesisMemory, group.sampleHistory, slot, y, group.count);
}

}  // namespace quorvel
