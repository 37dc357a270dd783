#include "decoder/vector_synthesis.h"

#include <cmath>

#include "frame/codebooks.h"
#include "processor/instruction_set.h"

#if defined(QUORVEL_HAVE_SSE2_KERNELS)
#include <immintrin.h>
#endif

namespace quorvel {

void DecodeVector(DecoderState& state, Codeword codeword, int16_t* pcm) {
  BackwardAdaptationState& adaptation = state.adaptation;
  const int slot = adaptation.historySlot;
  const SynthesisCoefficientSet& a = adaptation.SynthesisCoefficients;

  float q[kVectorSize];
  SynthesisZeroInput(a, state.SynthesisMemory, q);

  const float sigma = PredictGain(adaptation.logGains, adaptation.GainPredictorCoefficients);
  float e[kVectorSize];
  GainScaledCodevector(codeword, sigma, e);
  UpdateLogGains(adaptation.logGains, e, slot / kVectorSize);
  RecordExcitation(state.concealment, e);

  ReconstructVector(state, q, e, pcm);
}

void ReconstructVector(DecoderState& state, const float* q, const float* e, int16_t* pcm) {
  BackwardAdaptationState& adaptation = state.adaptation;
  float z[kVectorSize];
  SynthesisZeroState(adaptation.SynthesisCoefficients, e, z);
  float y[kVectorSize];
  StoreReconstruction(q, z, state.SynthesisMemory, adaptation.SampleHistory, adaptation.historySlot,
                      y);
  ConvertToPcm(y, pcm, kVectorSize);

  adaptation.VectorPhase = NextVectorPhase(adaptation.VectorPhase);
}

// With the reconstruction limit, |6 r| <= 24570 always fits 16 bits.
static_assert(kSampleLimit * kOutputScale <= 32767.0f, "decoded samples fit 16 bits");

void ConvertToPcm(const float* samples, int16_t* pcm, int count) {
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
  if (ActiveInstructionSet() != InstructionSet::kScalar) {
    // One conversion instruction per sample, rounding to nearest with
    // halves to even as nearbyint does in the default rounding mode,
    // without a call.
    for (int i = 0; i < count; ++i) {
      pcm[i] = static_cast<int16_t>(_mm_cvtss_si32(_mm_set_ss(samples[i])) * kOutputScale);
    }
    return;
  }
#endif
  for (int i = 0; i < count; ++i) {
    pcm[i] = static_cast<int16_t>(static_cast<int32_t>(std::nearbyint(samples[i])) * kOutputScale);
  }
}

}  // namespace quorvel
