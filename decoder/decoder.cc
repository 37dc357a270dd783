// Decoder frame loop: unpack, then for each of the 32 vectors advance the
// slot, synthesize the vector and run the adaptation cycle.
#include "decoder/decoder.h"

#include <array>

#include "decoder/vector_synthesis.h"

namespace quorvel {

int32_t InitDecoder(DecoderState& state) {
  state.frameBytes = kFrameBytes;
  state.samplesPerFrame = kFrameSamples;
  ResetDecoderState(state);
  return 0;
}

void ResetDecoderState(DecoderState& state) { ResetBackwardAdaptation(state.adaptation); }

void DecodeFrame(DecoderState& state, const uint8_t* frame, int16_t* pcm) {
  FrameCodewords codewords;
  UnpackFrame(codewords, frame);
  for (int v = 0; v < kVectorsPerFrame; ++v) {
    state.adaptation.historySlot = NextSlot(state.adaptation.historySlot);
    DecodeVector(state, codewords[v], pcm + v * kVectorSize);
    AdaptationCycle(state);
  }
}

void AdaptationCycle(DecoderState& state) {
  BackwardAdaptationState& adaptation = state.adaptation;
  if (!AdaptationDue(adaptation)) return;
  GatheredHistory gathered;
  GatherHistory(adaptation, gathered);
  // The synthesis analysis, then the gain analysis, with their two
  // recursions solved side by side: the analyses share nothing, and each
  // recursion is a serial chain that leaves the processor mostly idle, so
  // the order-10 one runs in the order-36 one's shadow. Every value is the
  // one that the two analyses give in turn.
  std::array<float, kSynthesisOrder + 1> synthesisR;
  HybridWindow(adaptation.synthesisWindow, gathered.samples.data(), kSynthesisWindowDecay,
               SynthesisWindow, synthesisR);
  std::array<float, kGainPredictorOrder + 1> gainR;
  HybridWindow(adaptation.gainWindow, gathered.logGains.data(), kGainWindowDecay, GainWindow,
               gainR);
  SynthesisCoefficientSet synthesis;
  GainCoefficientSet gain;
  const SolvedPair solved =
      LevinsonDurbinLongAndShort(synthesisR.data(), synthesis.data(), kSynthesisOrder,
                                 gainR.data(), gain.data(), kGainPredictorOrder);
  // A failed solve leaves its coefficients as they were.
  if (solved.longSolved) {
    BandwidthExpansion(synthesis.data(), adaptation.SynthesisCoefficients.data(), kSynthesisOrder,
                       adaptation.SynthesisBandwidthFactors.data());
  }
  if (solved.shortSolved) {
    BandwidthExpansion(gain.data(), adaptation.GainPredictorCoefficients.data(),
                       kGainPredictorOrder, GainBandwidthFactors.data());
  }
}

}  // namespace quorvel
