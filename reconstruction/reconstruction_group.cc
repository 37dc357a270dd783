#include "reconstruction/reconstruction_group.h"

namespace quorvel {

ReconstructionGroup::ReconstructionGroup(int size) : count(size) {
  // The lanes of the last block that no stream takes, which the forms for
  // several streams compute on (the form for one reads its own lane only).
  for (int s = count; count > 1 && s % kGainLanes != 0; ++s) {
    for (auto& row : gainMemory.rows[s / kGainLanes]) row[s % kGainLanes] = 0.0;
  }
}

void ReconstructionGroup::Bind(int s, BackwardAdaptationState& adaptation,
                               SynthesisMemoryBuffer& memory) {
  synthesisCoefficients[s] = &adaptation.SynthesisCoefficients;
  WidenSynthesisCoefficients(adaptation.SynthesisCoefficients, wideCoefficients[s]);
  wide[s] = &wideCoefficients[s];
  synthesisMemory[s] = &memory;
  sampleHistory[s] = &adaptation.SampleHistory;
  logGains[s] = &adaptation.logGains;
  LoadGainMemory(adaptation.logGains, s, gainMemory);
  gainCoefficients[s] = &adaptation.GainPredictorCoefficients;
}

void ReconstructionGroup::Rewiden(uint32_t adapted) {
  // Only the streams that adapted: on average two of sixteen at a vector.
  for (uint32_t left = adapted; left != 0; left &= left - 1) {
    const int s = __builtin_ctz(left);
    WidenSynthesisCoefficients(*synthesisCoefficients[s], wideCoefficients[s]);
  }
}

void ReconstructionGroup::StoreGainMemories() {
  for (int s = 0; s < count; ++s) StoreGainMemory(gainMemory, s, *logGains[s]);
}

}  // namespace quorvel
