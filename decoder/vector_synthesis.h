// Vector synthesis: one codeword to 5 reconstructed samples and 5 PCM
// samples. The codevector is scaled by the predicted gain, its log-gain
// recorded, and it passes through the synthesis filter.
#ifndef QUORVEL_DECODER_VECTOR_SYNTHESIS_H
#define QUORVEL_DECODER_VECTOR_SYNTHESIS_H

#include <cstdint>
#include <optional>

#include "decoder/decoder.h"
#include "frame/frame_bitstream.h"
#include "reconstruction/reconstruction_group.h"
#include "reconstruction/synthesis_filter_fast.h"

namespace quorvel {

// The decoders of one group, the tables of their parts that each step of
// a vector takes (one entry per stream, set up once per frame) and buffers
// for each stream's values of the current vector. Built, it has entered
// every decoder; destroyed, it has left them (reconstruction_group.h).
struct VectorGroup : ReconstructionGroup {
  VectorGroup(DecoderState* const* members, int size);

  // After an adaptation cycle: the synthesis and gain predictor sets of the
  // streams in `streams` (bit s for stream s) entered again.
  void EnterCoefficients(uint32_t streams);

  DecoderState* const* states;
  // Zero-input response, gain-scaled excitation, zero-state response and
  // reconstruction of the vector, and a pointer to each stream's. A decoded
  // vector's excitation goes straight to its place in the concealment's
  // excitation ring: e[s] points there while the group decodes.
  float zeroInput[kStreamsPerGroup][kVectorSize];
  float excitation[kStreamsPerGroup][kVectorSize];
  float zeroState[kStreamsPerGroup][kVectorSize];
  float reconstructed[kStreamsPerGroup][kVectorSize];
  float* q[kStreamsPerGroup];
  float* e[kStreamsPerGroup];
  float* z[kStreamsPerGroup];
  float* y[kStreamsPerGroup];
};

// Room for a VectorGroup, built there at the start of a group's frame and
// destroyed at its end, and for the group's adaptation; `pcm` is where a
// caller whose own buffers may be misaligned has the group's samples
// decoded.
struct DecoderGroupSpace {
  std::optional<VectorGroup> group;
  DecoderAdaptationSpace adaptation;
  int16_t pcm[kStreamsPerGroup][kFrameSamples];
};

// Advances the slot, synthesizes the vector there and advances
// VectorPhase, as DecodeFrame does for each vector; `wide` is the state's
// synthesis coefficients widened.
void DecodeVector(DecoderState& state, const WideSynthesisCoefficients& wide, Codeword codeword,
                  int16_t* pcm);

// DecodeVector for every stream of the group, each step of the vector
// taken by all streams before the next: stream s decodes codeword v of
// codewords[s] into the 5 samples from pcm[s] + 5 v. The gain predictor
// memories stay in the group's lanes until it is destroyed.
void DecodeVectors(VectorGroup& group, const FrameCodewords* codewords, int v, int16_t* const* pcm);

// The end of a concealed vector: the gain-scaled excitation e through the
// synthesis filter on top of its zero-input response q, stored in
// SynthesisMemory and SampleHistory at the current slot and converted to
// PCM; VectorPhase advances as the last action.
void ReconstructVector(DecoderState& state, const float* q, const float* e, int16_t* pcm);

// Reconstructed samples to PCM: rounded to nearest (halves to even), times 6.
void ConvertToPcm(const float* samples, int16_t* pcm, int count);

}  // namespace quorvel

#endif  // QUORVEL_DECODER_VECTOR_SYNTHESIS_H
