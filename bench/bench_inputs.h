// Inputs prepared once, before any timing: the bundled speech clip coded
// into frames, and pseudo-random frames.
#ifndef QUORVEL_BENCH_BENCH_INPUTS_H
#define QUORVEL_BENCH_BENCH_INPUTS_H

#include <cstdint>
#include <vector>

#include "frame/codec_constants.h"

namespace quorvel::bench {

constexpr double kFramesPerSecond = 50.0;  // 20 ms frames

// The bundled speech clip at 8000 or 44100 Hz; empty for another rate.
std::vector<int16_t> SpeechClip(uint32_t rate);

// The 8000 Hz speech clip coded through the exported encoder.
const std::vector<uint8_t>& SpeechFrames();

// `count` frames of pseudo-random bytes from a fixed seed.
std::vector<uint8_t> RandomFrames(int count);

}  // namespace quorvel::bench

#endif  // QUORVEL_BENCH_BENCH_INPUTS_H
