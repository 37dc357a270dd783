/*
 * Synthesises 16-bit test signals from 32-bit phase accumulators, in which a full period is 2^32
 * and wraparound is harmless. Both generators advance a phase by a precomputed step, look up the
 * sine and clamp the sum to a sample. The varied one also draws its parameters from a seeded
 * generator at the start of each stretch, so the order and number of draws are part of the signal.
 */
#include "tests/exactness/integer_signals.h"

#include <algorithm>

#include "tests/exactness/exactness_runs.h"

namespace quorvel {
namespace {

// sin(2π·phase/2^32) × 32767 by Bhaskara's rational approximation (within
// 0.2 % of full scale), in integers.
int32_t IntegerSine(uint32_t phase) {
  const int64_t x = (phase & 0x7FFFFFFFu) >> 15;  // 0..65535 over half a period
  const int64_t p = x * (65536 - x);
  // At the half-period's middle x = 32768, so p = 2^30 and the quotient is 4 * 32767 / (5 - 1) =
  // 32767, the exact peak.
  const int64_t value = 4 * p * 32767 / (5 * int64_t{65536} * 65536 / 4 - p);
  return static_cast<int32_t>(phase >> 31 ? -value : value);
}

int16_t Saturate(int64_t value) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
}

// The phase step of `hertz` at `rate`, in units of 2^-32 periods.
uint32_t PhaseStep(uint64_t hertz, uint32_t rate) {
  // The result fits 32 bits only while hertz is below rate; 440 at 8000 gives 236223201.
  return static_cast<uint32_t>((hertz << 32) / rate);
}

enum Stretch { kTones, kQuietTones, kChirp, kNoise, kColouredNoise, kSpeech, kSilence, kCount };

}  // namespace

std::vector<int16_t> SteadyTones(uint32_t rate, uint32_t seconds) {
  const uint32_t steps[3] = {PhaseStep(440, rate), PhaseStep(1130, rate), PhaseStep(2470, rate)};
  uint32_t phase[3] = {0, 0, 0};
  std::vector<int16_t> out(static_cast<size_t>(rate) * seconds);
  for (int16_t& sample : out) {
    int64_t sum = 0;
    for (int k = 0; k < 3; ++k) {
      phase[k] += steps[k];
      sum += IntegerSine(phase[k]);
    }
    // Three peaks together give 98301 / 4 = 24575, so nothing clips here.
    sample = Saturate(sum / 4);
  }
  return out;
}

// Needs a non-empty clip, whose size is a divisor, and a rate of at least 2, or the stretch length
// is zero.
std::vector<int16_t> VariedInput(uint32_t rate, uint32_t seconds, uint64_t seed,
                                 const std::vector<int16_t>& speech) {
  Random random(seed);
  std::vector<int16_t> out(static_cast<size_t>(rate) * seconds);
  const size_t stretch = rate / 2;
  uint32_t phase[4] = {0, 0, 0, 0};
  int64_t coloured = 0;
  for (size_t start = 0; start < out.size(); start += stretch) {
    // All parameters are drawn whatever the kind, though some go unused; skipping or reordering a
    // draw alters what follows.
    const auto kind = static_cast<Stretch>(random.Next() % kCount);
    uint32_t step[4];
    int64_t level[4];
    for (int k = 0; k < 4; ++k) {
      step[k] = PhaseStep(60 + random.Next() % 3800, rate);
      level[k] = static_cast<int64_t>(random.Next() % 12000);
    }
    // Chirps sweep from the first tone's frequency to the second's.
    const int64_t sweep = (static_cast<int64_t>(step[1]) - step[0]) / static_cast<int64_t>(stretch);
    const int shift = static_cast<int>(random.Next() % 9);
    // A voice: the clip from anywhere, read at 3/4, 1, 5/4 or 3/2 of its
    // speed (in 1/65536 samples), at 1/8 to 2 times its level.
    uint64_t position = (random.Next() % speech.size()) << 16;
    const uint64_t speed = ((uint64_t{44100} << 16) / rate) * (3 + random.Next() % 4) / 4;
    const int64_t eighths = 1 + static_cast<int64_t>(random.Next() % 16);
    // An odd rate leaves a short last stretch: 11025 samples split into 5512, 5512 and 1.
    const size_t end = std::min(out.size(), start + stretch);
    for (size_t n = start; n < end; ++n) {
      int64_t value = 0;
      switch (kind) {
        case kTones:
        case kQuietTones:
          for (int k = 0; k < 4; ++k) {
            phase[k] += step[k];
            value += IntegerSine(phase[k]) * level[k] / 32768;
          }
          if (kind == kQuietTones) value /= 16;
          break;
        case kChirp:
          phase[0] += static_cast<uint32_t>(step[0] + sweep * static_cast<int64_t>(n - start));
          value = IntegerSine(phase[0]) * level[2] / 16384;
          break;
        case kNoise:
          value = static_cast<int16_t>(random.Next() >> 48) >> shift;
          break;
        case kColouredNoise:
          // A leaky sum that loses about 1/32 per sample and carries over between stretches.
          coloured += (static_cast<int16_t>(random.Next() >> 48) >> shift) - (coloured >> 5);
          value = coloured / 16;
          break;
        case kSpeech:
          // The modulo loops the clip when the position runs past its end.
          value = speech[(position >> 16) % speech.size()] * eighths / 8;
          position += speed;
          break;
        case kSilence:
        case kCount:
          break;
      }
      // Four loud tones can add up to nearly 48000, so clamping matters here.
      out[n] = Saturate(value);
    }
  }
  return out;
}

}  // namespace quorvel
