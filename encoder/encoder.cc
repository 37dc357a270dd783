// Encoder set-up, frame loop and vector. A frame: resample it, then for each
// vector advance the slot, store its input, code it and run the adaptation
// cycle; finally pack the 32 codewords. Several streams run the loop
// together, each vector of every stream before the next. A vector: install
// what the last adaptation staged, form the search target, search, and
// reconstruct as the decoder will, each step over all the streams at once.
#include "encoder/encoder.h"

#include <cstring>

#include "adaptation/gain_scaling.h"
#include "encoder/codebook_search.h"
#include "encoder/encoder_adaptation.h"
#include "encoder/encoder_filtering.h"
#include "frame/frame_bitstream.h"
#include "processor/float_environment.h"

namespace quorvel {

int32_t InitEncoder(EncoderState& state, int32_t sampleRate, uint32_t& inputSamplesPerFrame,
                    uint32_t& frameBytes, Allocator allocate) {
  const FloatEnvironmentGuard floatEnvironment;
  const int samples = InputSamplesPerFrame(sampleRate);
  if (samples == 0) return -1;
  inputSamplesPerFrame = static_cast<uint32_t>(samples);
  frameBytes = kFrameBytes;
  if (!PrepareResampler(state.frontEnd.resampler, sampleRate, allocate)) return -1;
  ResetEncoderState(state);
  state.frontEnd.InputHistory.fill(0.0f);
  return 0;
}

void ResetEncoderState(EncoderState& state) {
  const FloatEnvironmentGuard floatEnvironment;
  ResetWeightingAnalysis(state);
  state.stagedWeightingNumerator = {state.WeightingNumerator, false};
  state.stagedWeightingDenominator = {state.WeightingDenominator, false};

  ResetBackwardAdaptation(state.adaptation);  // also sets VectorPhase to 1
  state.stagedGainPredictorCoefficients = {state.adaptation.GainPredictorCoefficients, false};

  state.ImpulseResponse = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  ComputeCodevectorEnergies(state.ImpulseResponse, state.CodevectorEnergies);
  state.stagedImpulseResponse = {state.ImpulseResponse, false};
  state.stagedCodevectorEnergies = {state.CodevectorEnergies, false};
}

void FreeEncoderBuffers(EncoderState& state) { FreeResamplerBuffers(state.frontEnd.resampler); }

bool EncoderReady(const EncoderState& state) {
  return ResamplerReady(state.frontEnd.resampler) && state.adaptation.VectorPhase >= 1;
}

namespace {

const float* AdaptationInput(const EncoderState& state, int v, int32_t startSlot, float* scratch);
void StoreInputHistory(EncoderFrontEnd& frontEnd, int32_t slot);

// One vector of one stream from its `input` at `slot`: install what the
// last adaptation staged, form the search target, search, and reconstruct
// as the decoder will. Nothing of the vector reads VectorPhase.
Codeword CodeVector(EncoderState& state, const WideSynthesisCoefficients& wide,
                    WideWeightingCoefficients& weighting, const float* input, int slot, int shapes,
                    float* reconstructed) {
  BackwardAdaptationState& adaptation = state.adaptation;
  if (InstallStagedSets(state).weighting) {
    WidenWeightingCoefficients(state.WeightingNumerator, state.WeightingDenominator, weighting);
  }
  const float sigma = PredictGain(adaptation.logGains, adaptation.GainPredictorCoefficients);
  // The target at unit gain, u = (1 / sigma) (w - z) in single precision,
  // filtered backward through the impulse response.
  float w[kVectorSize];
  ZeroInputParts zeroInput;
  WeightInputAndZeroInput(state, wide, weighting, input, w, zeroInput);
  const float reciprocal = 1.0f / sigma;
  float u[kVectorSize];
  for (int k = 0; k < kVectorSize; ++k) u[k] = reciprocal * (w[k] - zeroInput.z[k]);
  float p[kVectorSize];
  BackwardFilterTarget(state.ImpulseResponse, u, p);
  const Codeword codeword = SearchCodebook(p, state.CodevectorEnergies, shapes);

  float e[kVectorSize];
  GainScaledCodevector(codeword, sigma, e);
  UpdateLogGains(adaptation.logGains, e, slot / kVectorSize);
  UpdateFilterState(state, weighting, e, slot, zeroInput, reconstructed);
  return codeword;
}

}  // namespace

void EncodeFrame(EncoderState& state, const int16_t* input, uint8_t* output,
                 float* reconstruction) {
  const FloatEnvironmentGuard floatEnvironment;
  EncoderFrontEnd& frontEnd = state.frontEnd;
  BackwardAdaptationState& adaptation = state.adaptation;
  ResampleInput(frontEnd.resampler, input, frontEnd.WorkingFrame.data());
  const int32_t startSlot = adaptation.historySlot;
  FrameCodewords codewords;
  // The filters read their coefficients widened: the synthesis set once per
  // frame and again after each adaptation, the weighting pair once per
  // frame and again when a vector installs a new one.
  WideSynthesisCoefficients wide;
  WidenSynthesisCoefficients(adaptation.SynthesisCoefficients, wide);
  WideWeightingCoefficients weighting;
  WidenWeightingCoefficients(state.WeightingNumerator, state.WeightingDenominator, weighting);
  for (int v = 0; v < kVectorsPerFrame; ++v) {
    // The slot and the phase move on first (nothing of the vector reads
    // the phase), which tells whether the adaptation after the vector is due.
    const int32_t slot = NextSlot(adaptation.historySlot);
    adaptation.historySlot = slot;
    adaptation.VectorPhase = NextVectorPhase(adaptation.VectorPhase);
    const bool due = AdaptationDue(adaptation);
    codewords[v] = CodeVector(
        state, wide, weighting, frontEnd.WorkingFrame.data() + v * kVectorSize, slot,
        ShapesSearched(v), reconstruction == nullptr ? nullptr : reconstruction + v * kVectorSize);
    if (due) {
      float scratch[kAdaptationBlock];
      AdaptStream(state, AdaptationInput(state, v, startSlot, scratch));
      WidenSynthesisCoefficients(adaptation.SynthesisCoefficients, wide);
    }
  }
  StoreInputHistory(frontEnd, adaptation.historySlot);
  PackFrame(output, codewords);
}

namespace {

// One vector of every stream of the group, step by step: each step runs
// over all the streams before the next begins. The group comes in with each
// stream's slot, log-gain slot and reconstruction destination and leaves
// with its codeword. Nothing of the vector reads VectorPhase.
void EncodeVectors(EncoderGroup& group, int shapes) {
  const int count = group.count;
  for (uint32_t staged = group.staged; staged != 0; staged &= staged - 1) {
    const int s = __builtin_ctz(staged);
    const InstalledSets installed = InstallStagedSets(*group.states[s]);
    if (installed.weighting) group.EnterWeightingCoefficients(s);
    if (installed.gain) group.EnterGainCoefficients(s);
    if (installed.impulseResponse) group.EnterImpulseResponse(s);
  }
  group.staged = 0;
  PredictGain(group.gainMemory, group.gainRows, group.sigma, count);
  SearchTargets(group);
  const float* targets[kStreamsPerGroup];
  const EnergyTable* energies[kStreamsPerGroup];
  for (int s = 0; s < count; ++s) {
    targets[s] = group.p[s];
    energies[s] = &group.states[s]->CodevectorEnergies;
  }
  SearchCodebooks(targets, energies, shapes, group.codeword, count);
  GainScaledCodevectors(group.codeword, group.sigma, group.e, count);
  UpdateLogGains(group.logGains, group.gainMemory, group.e, group.logGainSlot, count);
  UpdateFilterStates(group);
}

// The 40 input samples that stream s's adaptation after vector v of the
// frame takes, oldest first: within the working frame from vector 7 on;
// before, the last frame's newest vectors, still in InputHistory as the
// frame began at `startSlot`, come first.
const float* AdaptationInput(const EncoderState& state, int v, int32_t startSlot, float* scratch) {
  constexpr int kNewest = kVectorsPerAdaptation - 1;
  const float* frame = state.frontEnd.WorkingFrame.data();
  if (v >= kNewest) return frame + (v - kNewest) * kVectorSize;
  const int earlier = (kNewest - v) * kVectorSize;
  float last[kAdaptationBlock];
  GatherSamples(state.frontEnd.InputHistory, startSlot, last);
  std::memcpy(scratch, last + kAdaptationBlock - earlier, sizeof(float) * earlier);
  std::memcpy(scratch + earlier, frame, sizeof(float) * (kAdaptationBlock - earlier));
  return scratch;
}

// The frame's last 12 vectors into InputHistory at their slots, the newest
// at `slot`: what storing each vector there in turn leaves.
void StoreInputHistory(EncoderFrontEnd& frontEnd, int32_t slot) {
  static_assert(kHistoryLength <= kFrameSamples, "the frame fills the ring");
  const float* newest = frontEnd.WorkingFrame.data() + kFrameSamples - kHistoryLength;
  int32_t at = slot;
  for (int v = 0; v < kHistorySlots; ++v) {
    at = NextSlot(at);  // the slot of the frame's vector 32 - 12 + v
    std::memcpy(&frontEnd.InputHistory[at], newest + v * kVectorSize, sizeof(float) * kVectorSize);
  }
}

// One frame of up to kStreamsPerGroup streams. The vectors read their input
// from the working frame; InputHistory takes the frame's end once the
// frame is done.
void EncodeGroup(EncoderState* const* states, const int16_t* const* inputs, uint8_t* const* outputs,
                 float* const* reconstructions, int count, EncoderGroupSpace& space) {
  FrameCodewords codewords[kStreamsPerGroup];
  int32_t startSlot[kStreamsPerGroup];
  for (int s = 0; s < count; ++s) {
    EncoderFrontEnd& frontEnd = states[s]->frontEnd;
    ResampleInput(frontEnd.resampler, inputs[s], frontEnd.WorkingFrame.data());
    startSlot[s] = states[s]->adaptation.historySlot;
  }
  EncoderGroup& group = space.group.emplace(states, count);
  for (int v = 0; v < kVectorsPerFrame; ++v) {
    // Each stream's bookkeeping of the vector in one pass: the slot moves
    // on, the phase moves on (as the vector's last action would: nothing of
    // it reads the phase) and tells whether the adaptation after the vector
    // is due.
    uint32_t due = 0;
    for (int s = 0; s < count; ++s) {
      EncoderState& state = *states[s];
      BackwardAdaptationState& adaptation = state.adaptation;
      const int32_t slot = NextSlot(adaptation.historySlot);
      adaptation.historySlot = slot;
      adaptation.VectorPhase = NextVectorPhase(adaptation.VectorPhase);
      if (AdaptationDue(adaptation)) due |= uint32_t{1} << s;
      group.input[s] = state.frontEnd.WorkingFrame.data() + v * kVectorSize;
      group.slot[s] = slot;
      group.logGainSlot[s] = static_cast<int>(static_cast<uint32_t>(slot) / kVectorSize);
      float* reconstruction = reconstructions == nullptr ? nullptr : reconstructions[s];
      group.reconstructed[s] =
          reconstruction == nullptr ? nullptr : reconstruction + v * kVectorSize;
    }
    EncodeVectors(group, ShapesSearched(v));
    for (int s = 0; s < count; ++s) codewords[s][v] = group.codeword[s];
    if (due != 0) {
      float scratch[kStreamsPerGroup][kAdaptationBlock];
      const float* input[kStreamsPerGroup];
      for (uint32_t left = due; left != 0; left &= left - 1) {
        const int s = __builtin_ctz(left);
        input[s] = AdaptationInput(*states[s], v, startSlot[s], scratch[s]);
      }
      AdaptStreams(states, due, input, space.adaptation);
    }
    group.staged = due;
    group.EnterSynthesisCoefficients(due);
  }
  space.group.reset();  // every encoder's state is whole again
  for (int s = 0; s < count; ++s) {
    StoreInputHistory(states[s]->frontEnd, states[s]->adaptation.historySlot);
    PackFrame(outputs[s], codewords[s]);
  }
}

}  // namespace

void EncodeFrames(EncoderState* const* states, const int16_t* const* inputs,
                  uint8_t* const* outputs, float* const* reconstructions, int count) {
  EncoderGroupSpace space;
  EncodeFrames(states, inputs, outputs, reconstructions, count, space);
}

void EncodeFrames(EncoderState* const* states, const int16_t* const* inputs,
                  uint8_t* const* outputs, float* const* reconstructions, int count,
                  EncoderGroupSpace& space) {
  const FloatEnvironmentGuard floatEnvironment;
  for (int first = 0; first < count; first += kStreamsPerGroup) {
    const int group = count - first < kStreamsPerGroup ? count - first : kStreamsPerGroup;
    float* const* reconstruction = reconstructions == nullptr ? nullptr : reconstructions + first;
    // A stream left alone has no other to share the lanes with: the
    // one-stream loop is its fastest form.
    if (group == 1) {
      EncodeFrame(*states[first], inputs[first], outputs[first],
                  reconstruction == nullptr ? nullptr : reconstruction[0]);
    } else {
      EncodeGroup(states + first, inputs + first, outputs + first, reconstruction, group, space);
    }
  }
}

Codeword EncodeVector(EncoderState& state, int slot, int shapes, float* reconstructed) {
  WideSynthesisCoefficients wide;
  WidenSynthesisCoefficients(state.adaptation.SynthesisCoefficients, wide);
  WideWeightingCoefficients weighting;
  WidenWeightingCoefficients(state.WeightingNumerator, state.WeightingDenominator, weighting);
  const Codeword codeword = CodeVector(state, wide, weighting, &state.frontEnd.InputHistory[slot],
                                       slot, shapes, reconstructed);
  state.adaptation.VectorPhase = NextVectorPhase(state.adaptation.VectorPhase);
  return codeword;
}

}  // namespace quorvel
