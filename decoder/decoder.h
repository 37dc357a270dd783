// The decoder: 38-byte coded frames in, 160 samples of 16-bit PCM at
// 8000 Hz out. Nothing but the codewords arrives; the synthesis filter and
// the gain are rebuilt from the decoder's own output (backward adaptation).
#ifndef QUORVEL_DECODER_DECODER_H
#define QUORVEL_DECODER_DECODER_H

#include <cstdint>

#include "adaptation/adaptation_cycle.h"
#include "adaptation/levinson_durbin_lanes.h"
#include "decoder/concealment.h"
#include "frame/frame_bitstream.h"
#include "reconstruction/synthesis_filter.h"

namespace quorvel {

// All of a decoder's state; nothing is kept outside it. A new state is
// cleared (VectorPhase -4, both sizes 0) and decodes nothing until
// InitDecoder.
struct DecoderState {
  uint32_t samplesPerFrame = 0;
  uint32_t frameBytes = 0;
  SynthesisMemoryBuffer SynthesisMemory{};
  BackwardAdaptationState adaptation{};
  ConcealmentState concealment{};
};

// Sets the frame sizes and restarts the adaptation. The synthesis memory,
// sample history, slot and toggle carry on. Returns 0.
int32_t InitDecoder(DecoderState& state);

// Restarts the synthesis and gain analyses, the log-gain histories and the
// concealment.
void ResetDecoderState(DecoderState& state);

// Decodes one 38-byte frame into 160 PCM samples.
void DecodeFrame(DecoderState& state, const uint8_t* frame, int16_t* pcm);

// Decodes one frame for each of `count` independent streams: stream s
// decodes frames[s] into the 160 samples at pcm[s] with states[s]. The
// streams advance vector by vector side by side and their adaptations are
// solved together, so that their serial chains overlap; each stream's
// samples and state come out exactly as DecodeFrame gives them alone. The
// states are distinct; any count from 0 up, taken kStreamsPerGroup at a time.
// DecodeFrame is the case of one stream.
// A group keeps its streams' filters in lanes and works its adaptation in
// `space`, which a caller on a small stack keeps from its set-up on (about
// 68 KB); the form without it takes the room on the caller's stack.
struct DecoderGroupSpace;
void DecodeFrames(DecoderState* const* states, const uint8_t* const* frames, int16_t* const* pcm,
                  int count, DecoderGroupSpace& space);
void DecodeFrames(DecoderState* const* states, const uint8_t* const* frames, int16_t* const* pcm,
                  int count);

// Produces 160 PCM samples in place of a frame that was lost, moving the
// state on exactly as DecodeFrame would (decoder/concealment.h).
void ConcealFrame(DecoderState& state, int16_t* pcm);

// The decoder's adaptation after every vector: synthesis, then gain; for
// up to kStreamsPerGroup streams at once, the streams whose adaptation is due
// solve together. Both return which streams adapted: the one-stream form
// whether its stream did, the group form bit s for stream s.
// The group form works in `space`, a group's instance memory.
struct DecoderAdaptationSpace {
  SynthesisAnalysis synthesis[kStreamsPerGroup];
  GainAnalysis gain[kStreamsPerGroup];
  GatheredHistory gathered[kStreamsPerGroup];
  SolverLanesSpace solver;
};
bool AdaptationCycle(DecoderState& state);
uint32_t AdaptationCycle(DecoderState* const* states, int count, DecoderAdaptationSpace& space);

}  // namespace quorvel

#endif  // QUORVEL_DECODER_DECODER_H
