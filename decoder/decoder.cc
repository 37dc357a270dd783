// Decoder frame loop: unpack, then for each of the 32 vectors advance the
// slot, synthesize the vector and run the adaptation cycle.
#include "decoder/decoder.h"

#include <array>

#include "decoder/vector_synthesis.h"
#include "processor/float_environment.h"

namespace quorvel {

int32_t InitDecoder(DecoderState& state) {
  const FloatEnvironmentGuard floatEnvironment;
  state.frameBytes = kFrameBytes;
  state.samplesPerFrame = kFrameSamples;
  ResetDecoderState(state);
  return 0;
}

void ResetDecoderState(DecoderState& state) {
  ResetBackwardAdaptation(state.adaptation);
  ResetConcealment(state.concealment);
}

void DecodeFrame(DecoderState& state, const uint8_t* frame, int16_t* pcm) {
  const FloatEnvironmentGuard floatEnvironment;
  FrameCodewords codewords;
  UnpackFrame(codewords, frame);
  for (int v = 0; v < kVectorsPerFrame; ++v) {
    state.adaptation.historySlot = NextSlot(state.adaptation.historySlot);
    DecodeVector(state, codewords[v], pcm + v * kVectorSize);
    AdaptationCycle(state);
  }
  FinishDecodedFrame(state.concealment, pcm);
}

void AdaptationCycle(DecoderState& state) {
  BackwardAdaptationState& adaptation = state.adaptation;
  if (!AdaptationDue(adaptation)) return;
  GatheredHistory gathered;
  GatherHistory(adaptation, gathered);
  SynthesisAnalysis synthesis;
  GainAnalysis gain;
  SynthesisAutocorrelation(adaptation, gathered, synthesis);
  GainAutocorrelation(adaptation, gathered, gain);
  SolvePredictors(synthesis, gain);
  ExpandSynthesisCoefficients(synthesis, adaptation);
  ExpandGainCoefficients(gain, adaptation.GainPredictorCoefficients);
}

}  // namespace quorvel
