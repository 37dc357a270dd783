// The encoder's front end: 16-bit input at 8000, 11025, 22050 or 44100 Hz
// to 160 working samples per frame on the codec's scale (input / 8). At
// 8000 Hz it only scales; otherwise it converts by U / 11 (U = 8, 4, 2):
// a low-pass pre-filter at the input rate, zero insertion onto a grid U
// times denser, and an interpolation filter evaluated at every 11th point.
#ifndef QUORVEL_ENCODER_RESAMPLER_H
#define QUORVEL_ENCODER_RESAMPLER_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "adaptation/adaptation.h"

namespace quorvel {

// Input samples per frame at a supported rate, or 0 for any other rate.
constexpr int kMaxInputSamplesPerFrame = 880;
int InputSamplesPerFrame(int32_t sampleRate);

constexpr int kResamplerInputCapacity = 1024;     // 16-bit samples
constexpr int kPrefilteredCapacity = 1024;        // floats
constexpr int kInterpolationGridCapacity = 2048;  // floats
constexpr int kGridPointsPerFrame = 1760;

// Heap buffers, obtained at encoder initialization and released by
// FreeResamplerBuffers; null when not held.
struct Resampler {
  int32_t rate = 0;
  int16_t inputSamplesPerFrame = 0;
  // Entries 0..L1-1: the last L1 input samples of the previous frame;
  // entries L1..L1+N-1: the current frame.
  int16_t* ResamplerInputBuffer = nullptr;
  // The current frame after the pre-filter.
  float* PrefilteredFrame = nullptr;
  // Entries 0..G-1 (G = 8U + 1): the last G grid points of the previous
  // frame; entries G..G+1759: the current frame's grid.
  float* InterpolationGrid = nullptr;
};

using Allocator = void* (*)(std::size_t);

// Records the rate, then obtains (or keeps, when already held) the three
// buffers and clears them. Returns false when an allocation fails; the
// buffers obtained stay recorded for FreeResamplerBuffers.
bool PrepareResampler(Resampler& resampler, int32_t sampleRate, Allocator allocate);

// Releases the buffers and forgets them; a second call releases nothing.
void FreeResamplerBuffers(Resampler& resampler);

bool ResamplerReady(const Resampler& resampler);

// Reads inputSamplesPerFrame samples and writes 160 working samples.
void ResampleInput(Resampler& resampler, const int16_t* input, float* WorkingFrame);

// Tap tables, full length: pre-filters of 26, 51 and 101 taps for 11025,
// 22050 and 44100 Hz; the 65-tap interpolation prototype for 11025 Hz, of
// which the 33- and 17-tap tables take every second and fourth entry.
extern const std::array<float, 26> PrefilterTaps11025;
extern const std::array<float, 51> PrefilterTaps22050;
extern const std::array<float, 101> PrefilterTaps44100;
extern const std::array<float, 65> InterpolationTaps;

}  // namespace quorvel

#endif  // QUORVEL_ENCODER_RESAMPLER_H
