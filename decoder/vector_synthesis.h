// Vector synthesis: one codeword to 5 reconstructed samples and 5 PCM
// samples. The codevector is scaled by the predicted gain, its log-gain
// recorded, and it passes through the synthesis filter.
#ifndef QUORVEL_DECODER_VECTOR_SYNTHESIS_H
#define QUORVEL_DECODER_VECTOR_SYNTHESIS_H

#include <cstdint>

#include "decoder/decoder.h"

namespace quorvel {

// Synthesizes the vector at the slot that DecodeFrame has just advanced to
// and advances VectorPhase as its last action.
void DecodeVector(DecoderState& state, Codeword codeword, int16_t* pcm);

// The end of every vector, decoded or concealed: the gain-scaled excitation
// `e` through the synthesis filter on top of its zero-input response `q`,
// stored in SynthesisMemory and SampleHistory at the current slot and
// converted to PCM; VectorPhase advances as the last action.
void ReconstructVector(DecoderState& state, const float* q, const float* e, int16_t* pcm);

// Reconstructed samples to PCM: rounded to nearest (halves to even), times 6.
void ConvertToPcm(const float* samples, int16_t* pcm, int count);

}  // namespace quorvel

#endif  // QUORVEL_DECODER_VECTOR_SYNTHESIS_H
