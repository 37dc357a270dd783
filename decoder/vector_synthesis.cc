#include "decoder/vector_synthesis.h"

#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "frame/codebooks.h"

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

void ConvertToPcm(const float* samples, int16_t* pcm, int count) {
  // The encoder scales its input by 1/8 and the decoder by 6, so decoded PCM
  // has three quarters of the original amplitude. With the reconstruction
  // limit, |6 r| <= 24570 always fits 16 bits.
  for (int i = 0; i < count; ++i) {
#if defined(__SSE2__)
    // One conversion instruction, rounding to nearest with halves to even
    // as nearbyint does in the default rounding mode, without a call.
    const int32_t r = _mm_cvtss_si32(_mm_set_ss(samples[i]));
#else
    const int32_t r = static_cast<int32_t>(std::nearbyint(samples[i]));
#endif
    pcm[i] = static_cast<int16_t>(r * 6);
  }
}

}  // namespace quorvel
