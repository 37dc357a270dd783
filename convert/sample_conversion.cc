#include "convert/sample_conversion.h"

#include <cmath>

namespace quorvel::tool {

int16_t ToPcm16(double sample) {
  const double scaled = sample * 32768.0;
  // NaN (a broken float file) becomes silence rather than undefined behaviour.
  if (std::isnan(scaled)) return 0;
  if (scaled >= 32767.0) return 32767;
  if (scaled <= -32768.0) return -32768;
  // The default rounding mode: to nearest, halves to even.
  return static_cast<int16_t>(std::nearbyint(scaled));
}

bool ClipsAtPcm16(double sample) {
  const double scaled = sample * 32768.0;
  // Halves round to even: 32767.5 becomes 32768, -32768.5 stays -32768.
  return scaled >= 32767.5 || scaled < -32768.5;
}

void MixToMono(const double* interleaved, size_t frames, int channels, double* mono) {
  for (size_t f = 0; f < frames; ++f) {
    double sum = 0.0;
    for (int c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
    mono[f] = sum / channels;
  }
}

}  // namespace quorvel::tool
