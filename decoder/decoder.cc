// Decoder frame loop: unpack, then for each of the 32 vectors advance the
// slot, synthesize the vector and run the adaptation cycle. One stream runs
// it over the one-stream forms of each block; several streams run it
// together in groups, each vector of every stream before the next, over
// the group forms.
#include "decoder/decoder.h"

#include <array>

#include "adaptation/levinson_durbin_lanes.h"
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
  // The zero-input response reads the coefficients widened: once per
  // frame, and again after each adaptation.
  WideSynthesisCoefficients wide;
  WidenSynthesisCoefficients(state.adaptation.SynthesisCoefficients, wide);
  for (int v = 0; v < kVectorsPerFrame; ++v) {
    DecodeVector(state, wide, codewords[v], pcm + v * kVectorSize);
    if (AdaptationCycle(state))
      WidenSynthesisCoefficients(state.adaptation.SynthesisCoefficients, wide);
  }
  FinishDecodedFrame(state.concealment, pcm);
}

namespace {

// One frame of up to kStreamsPerGroup streams.
void DecodeGroup(DecoderState* const* states, const uint8_t* const* frames, int16_t* const* pcm,
                 int count, DecoderGroupSpace& space) {
  FrameCodewords codewords[kStreamsPerGroup];
  for (int s = 0; s < count; ++s) UnpackFrame(codewords[s], frames[s]);
  VectorGroup& group = space.group.emplace(states, count);
  for (int v = 0; v < kVectorsPerFrame; ++v) {
    DecodeVectors(group, codewords, v, pcm);
    group.EnterCoefficients(AdaptationCycle(states, count, space.adaptation));
  }
  space.group.reset();  // every decoder's state is whole again
  for (int s = 0; s < count; ++s) FinishDecodedFrame(states[s]->concealment, pcm[s]);
}

}  // namespace

void DecodeFrames(DecoderState* const* states, const uint8_t* const* frames, int16_t* const* pcm,
                  int count) {
  DecoderGroupSpace space;
  DecodeFrames(states, frames, pcm, count, space);
}

void DecodeFrames(DecoderState* const* states, const uint8_t* const* frames, int16_t* const* pcm,
                  int count, DecoderGroupSpace& space) {
  const FloatEnvironmentGuard floatEnvironment;
  for (int first = 0; first < count; first += kStreamsPerGroup) {
    const int group = count - first < kStreamsPerGroup ? count - first : kStreamsPerGroup;
    // A stream left alone has no other to share the lanes with: the
    // one-stream loop is its fastest form.
    if (group == 1) {
      DecodeFrame(*states[first], frames[first], pcm[first]);
    } else {
      DecodeGroup(states + first, frames + first, pcm + first, group, space);
    }
  }
}

namespace {

// One stream's adaptation, due now.
void Adapt(BackwardAdaptationState& adaptation) {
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

}  // namespace

bool AdaptationCycle(DecoderState& state) {
  if (!AdaptationDue(state.adaptation)) return false;
  Adapt(state.adaptation);
  return true;
}

static_assert(kStreamsPerGroup <= 32, "one bit per stream of a group");

uint32_t AdaptationCycle(DecoderState* const* states, int count, DecoderAdaptationSpace& space) {
  BackwardAdaptationState* due[kStreamsPerGroup];
  int dueCount = 0;
  uint32_t adapted = 0;
  for (int s = 0; s < count; ++s) {
    if (AdaptationDue(states[s]->adaptation)) {
      due[dueCount++] = &states[s]->adaptation;
      adapted |= uint32_t{1} << s;
    }
  }
  if (dueCount == 0) return 0;
  // A stream due alone has no other to solve beside: its one-stream
  // adaptation is the fastest form.
  if (dueCount == 1) {
    Adapt(*due[0]);
    return adapted;
  }
  SynthesisAnalysis* const synthesis = space.synthesis;
  GainAnalysis* const gain = space.gain;
  GatheredHistory* const gathered = space.gathered;
  SynthesisAnalysis* synthesisOf[kStreamsPerGroup];
  GainAnalysis* gainOf[kStreamsPerGroup];
  for (int d = 0; d < dueCount; ++d) {
    GatherHistory(*due[d], gathered[d]);
    synthesisOf[d] = &synthesis[d];
    gainOf[d] = &gain[d];
  }
  SynthesisAutocorrelations(due, gathered, synthesisOf, dueCount);
  GainAutocorrelations(due, gathered, gainOf, dueCount);
  SolvePredictors(synthesisOf, gainOf, dueCount, space.solver);
  for (int d = 0; d < dueCount; ++d) {
    ExpandSynthesisCoefficients(synthesis[d], *due[d]);
    ExpandGainCoefficients(gain[d], due[d]->GainPredictorCoefficients);
  }
  return adapted;
}

}  // namespace quorvel
