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

// Reconstructed samples to PCM: rounded to nearest (halves to even), times 6.
void ConvertToPcm(const float* samples, int16_t* pcm, int count);

}  // namespace quorvel

#endif  // QUORVEL_DECODER_VECTOR_SYNTHESIS_H
