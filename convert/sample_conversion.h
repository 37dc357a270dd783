// Conversions on the way from an audio file to the encoder's 16-bit mono
// input: channel mixdown and the one rounding point, full-scale double to
// 16-bit PCM.
#ifndef QUORVEL_CONVERT_SAMPLE_CONVERSION_H
#define QUORVEL_CONVERT_SAMPLE_CONVERSION_H

#include <cstddef>
#include <cstdint>

namespace quorvel::tool {

// A sample on libsndfile's normalised scale (full scale is 1.0, so 16-bit
// PCM reads as value / 32768) to 16-bit PCM: scaled by 32768, rounded to
// nearest with halves to even, clipped to -32768..32767. Every 16-bit value
// comes back unchanged.
int16_t ToPcm16(double sample);

// True when ToPcm16 clips `sample`: it rounds to a value beyond
// -32768..32767.
bool ClipsAtPcm16(double sample);

// Mono from `frames` interleaved frames of `channels` samples: the mean of
// the channels, in double. `mono` may be the same array as `interleaved`.
void MixToMono(const double* interleaved, size_t frames, int channels, double* mono);

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_SAMPLE_CONVERSION_H
