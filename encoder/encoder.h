// The encoder: one frame of 16-bit mono PCM per call to one 38-byte coded
// frame. It reconstructs, vector by vector, exactly what the decoder will
// reconstruct from the same codewords and adapts its filters from that.
#ifndef QUORVEL_ENCODER_ENCODER_H
#define QUORVEL_ENCODER_ENCODER_H

#include <cstdint>
#include <cstdlib>

#include "encoder/encoder_state.h"

namespace quorvel {

// Prepares the encoder for `sampleRate` (8000, 11025, 22050 or 44100 Hz):
// writes the input samples per frame and the frame bytes, obtains the
// resampler buffers and resets the state. Returns 0; -1 for another rate
// (nothing written or changed) or when an allocation fails (the buffers
// obtained stay recorded; the state is not reset).
int32_t InitEncoder(EncoderState& state, int32_t sampleRate, uint32_t& inputSamplesPerFrame,
                    uint32_t& frameBytes, Allocator allocate = std::malloc);

// Restarts the weighting, synthesis and gain analyses, the log-gains, the
// search tables and the staged sets. The filter memories and the sample
// history carry on.
void ResetEncoderState(EncoderState& state);

// Releases the resampler buffers; a second call releases nothing.
void FreeEncoderBuffers(EncoderState& state);

// True between a successful InitEncoder and FreeEncoderBuffers.
bool EncoderReady(const EncoderState& state);

// Encodes one frame of inputSamplesPerFrame samples into 38 bytes. The
// encoder must be ready. `reconstruction`, when not null, receives the 160
// reconstructed samples on the working scale, which the decoder reproduces.
void EncodeFrame(EncoderState& state, const int16_t* input, uint8_t* output,
                 float* reconstruction = nullptr);

// Encodes one frame for each of `count` independent streams: stream s codes
// the inputSamplesPerFrame samples at inputs[s] into the 38 bytes at
// outputs[s] with states[s], and, when `reconstructions` is not null and
// reconstructions[s] is not, writes its 160 reconstructed samples there.
// The streams advance vector by vector side by side and their adaptations
// are solved together; each stream's bytes and state come out exactly as
// EncodeFrame gives them alone. The states are distinct and ready, at any
// rates; any count from 0 up, taken kStreamsPerGroup at a time. EncodeFrame is
// the case of one stream.
// A group keeps its streams' filters in lanes and works its adaptation in
// `space`, which a caller on a small stack keeps from its set-up on (about
// 73 KB); the form without it takes the room on the caller's stack.
struct EncoderGroupSpace;
void EncodeFrames(EncoderState* const* states, const int16_t* const* inputs,
                  uint8_t* const* outputs, float* const* reconstructions, int count,
                  EncoderGroupSpace& space);
void EncodeFrames(EncoderState* const* states, const int16_t* const* inputs,
                  uint8_t* const* outputs, float* const* reconstructions, int count);

// Codes the vector at `slot`, choosing among the first `shapes` shapes, and
// advances VectorPhase as its last action. `reconstructed`, when not null,
// receives its 5 reconstructed samples.
Codeword EncodeVector(EncoderState& state, int slot, int shapes, float* reconstructed);

}  // namespace quorvel

#endif  // QUORVEL_ENCODER_ENCODER_H
