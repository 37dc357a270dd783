// The encoder's front end: 16-bit input at 8000, 11025, 22050 or 44100 Hz
// to 160 working samples per frame on the codec's scale (input / 8). At
// 8000 Hz it only scales; otherwise it converts by an upsampling factor of
// 8, 4 or 2 over 11: a low-pass pre-filter at the input rate, zero
// insertion onto a grid that many times denser, and an interpolation
// filter evaluated at every 11th grid point.
#ifndef QUORVEL_ENCODER_RESAMPLER_H
#define QUORVEL_ENCODER_RESAMPLER_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "adaptation/adaptation.h"

namespace quorvel {

// Every working sample is taken at every 11th point of the grid, so a
// frame spans 1760 grid points at every rate. An input rate's samples sit
// at every `upsampling`-th point: 1760 / upsampling of them per frame.
constexpr int kDecimation = 11;
constexpr int kGridPointsPerFrame = kDecimation * kFrameSamples;                // 1760
constexpr int kMinUpsampling = 2;                                               // 44100 Hz
constexpr int kMaxUpsampling = 8;                                               // 11025 Hz
constexpr int kMaxInputSamplesPerFrame = kGridPointsPerFrame / kMinUpsampling;  // 880
constexpr int kMaxPrefilterTaps = 101;                                          // 44100 Hz

// The interpolation filter reaches 8 input samples back, so the grid keeps
// 8 * upsampling + 1 points of the previous frame.
constexpr int kInterpolationTerms = 8;
constexpr int GridHistory(int upsampling) { return kInterpolationTerms * upsampling + 1; }

// Input samples per frame at a supported rate, or 0 for any other rate.
int InputSamplesPerFrame(int32_t sampleRate);

// Buffer sizes, each with room for the longest use at any rate.
constexpr int kResamplerInputCapacity = 1024;     // 16-bit samples
constexpr int kPrefilteredCapacity = 1024;        // floats
constexpr int kInterpolationGridCapacity = 2048;  // floats
static_assert(kResamplerInputCapacity >= kMaxPrefilterTaps + kMaxInputSamplesPerFrame,
              "the pre-filter's history and a frame");
static_assert(kPrefilteredCapacity >= kMaxInputSamplesPerFrame, "a pre-filtered frame");
static_assert(kInterpolationGridCapacity >= GridHistory(kMaxUpsampling) + kGridPointsPerFrame,
              "the grid's history and a frame's grid");

// Heap buffers, obtained at encoder initialization and released by
// FreeResamplerBuffers; null when not held.
struct Resampler {
  int32_t rate = 0;
  int16_t inputSamplesPerFrame = 0;
  // The last prefilterTaps input samples of the previous frame, then the
  // current frame's inputSamplesPerFrame.
  int16_t* ResamplerInputBuffer = nullptr;
  // The current frame after the pre-filter.
  float* PrefilteredFrame = nullptr;
  // The last GridHistory(upsampling) grid points of the previous frame,
  // then the current frame's 1760.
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
