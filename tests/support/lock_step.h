// One frame through an encoder and a decoder side by side, and the check
// that the decoder has rebuilt exactly what the encoder reconstructed:
// the same PCM, filters, gains and history.
#ifndef QUORVEL_TESTS_SUPPORT_LOCK_STEP_H
#define QUORVEL_TESTS_SUPPORT_LOCK_STEP_H

#include <algorithm>
#include <cstdint>

#include "decoder/decoder.h"
#include "decoder/vector_synthesis.h"
#include "encoder/encoder.h"

namespace quorvel::testing_support {

inline bool SidesAgree(const EncoderState& encoder, const DecoderState& decoder) {
  const BackwardAdaptationState& e = encoder.adaptation;
  const BackwardAdaptationState& d = decoder.adaptation;
  return e.SynthesisCoefficients == d.SynthesisCoefficients &&
         e.GainPredictorCoefficients == d.GainPredictorCoefficients &&
         e.SampleHistory == d.SampleHistory &&
         e.logGains.LogGainHistory == d.logGains.LogGainHistory && e.historySlot == d.historySlot &&
         encoder.SynthesisMemory == decoder.SynthesisMemory;
}

// Encodes one frame of `input` into `frame`, decodes it into `decoded` and
// returns whether both sides are still in lock step.
inline bool CodeFrameInLockStep(EncoderState& encoder, DecoderState& decoder, const int16_t* input,
                                uint8_t* frame, int16_t* decoded) {
  float reconstruction[kFrameSamples];
  int16_t expected[kFrameSamples];
  EncodeFrame(encoder, input, frame, reconstruction);
  DecodeFrame(decoder, frame, decoded);
  ConvertToPcm(reconstruction, expected, kFrameSamples);
  return std::equal(decoded, decoded + kFrameSamples, expected) && SidesAgree(encoder, decoder);
}

}  // namespace quorvel::testing_support

#endif  // QUORVEL_TESTS_SUPPORT_LOCK_STEP_H
