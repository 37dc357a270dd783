// Rational resampling by U / 11. Every frame covers exactly 1760 grid
// points, a multiple of both 11 and U, so the phase pattern repeats in
// every frame and the grid history lines up from frame to frame.
#include "encoder/resampler.h"

#include <cstdlib>
#include <cstring>

namespace quorvel {
namespace {

// First halves, tap 0 first; the last value is the centre tap (for 26
// taps, the first of the two centre taps).
constexpr float kPrefilter11025Half[] = {
    -0.003496f, -0.006611f, 0.011393f, -0.014860f, 0.012129f, -0.000091f, -0.020398f,
    0.043251f, -0.057414f, 0.048671f, -0.000100f, -0.122502f, 0.604266f,
};
constexpr float kPrefilter22050Half[] = {
    0.000928f, -0.006859f, -0.002977f, 0.002921f, 0.005620f, 0.000004f, -0.007534f,
    -0.005358f, 0.006127f, 0.011330f, 0.000007f, -0.014696f, -0.010350f, 0.011781f,
    0.021796f, 0.000010f, -0.028819f, -0.020718f, 0.024354f, 0.047146f, 0.000010f,
    -0.073440f, -0.061331f, 0.092843f, 0.302168f, 0.400010f,
};
constexpr float kPrefilter44100Half[] = {
    0.002731f, -0.003847f, -0.003066f, -0.002514f, -0.001567f, -0.000141f, 0.001429f,
    0.002590f, 0.002819f, 0.001887f, 0.000008f, -0.002170f, -0.003780f, -0.004059f,
    -0.002696f, -0.000012f, 0.003064f, 0.005311f, 0.005682f, 0.003757f, 0.000014f,
    -0.004253f, -0.007358f, -0.007859f, -0.005191f, -0.000014f, 0.005890f, 0.010197f,
    0.010910f, 0.007226f, 0.000015f, -0.008279f, -0.014415f, -0.015533f, -0.010374f,
    -0.000016f, 0.012172f, 0.021503f, 0.023582f, 0.016083f, 0.000017f, -0.020003f,
    -0.036715f, -0.042276f, -0.030681f, -0.000017f, 0.046412f, 0.100482f, 0.151089f,
    0.187027f, 0.200020f,
};
// Interpolation prototype P[0..32]; P[i] = P[64 - i].
constexpr float kInterpolationHalf[] = {
    0.000000f, -0.002431f, -0.004559f, -0.006087f, -0.006778f, -0.006486f, -0.005178f,
    -0.002944f, 0.000000f, 0.013572f, 0.025784f, 0.034907f, 0.039458f, 0.038380f, 0.031187f,
    0.018076f, 0.000000f, -0.044993f, -0.087701f, -0.122185f, -0.142658f, -0.143968f,
    -0.122047f, -0.074315f, 0.000000f, 0.136968f, 0.291006f, 0.452218f, 0.609836f,
    0.752958f, 0.871305f, 0.955956f, 1.000000f,
};

// Symmetric table of `Full` taps from its first `Half` taps.
template <std::size_t Full, std::size_t Half>
constexpr std::array<float, Full> Mirror(const float (&half)[Half]) {
  static_assert(Half == (Full + 1) / 2, "half length");
  std::array<float, Full> taps{};
  for (std::size_t i = 0; i < Half; ++i) {
    taps[i] = half[i];
    taps[Full - 1 - i] = half[i];
  }
  return taps;
}

constexpr float kWorkingScale = 0.125f;  // 16-bit PCM scale to the codec's
constexpr int kDecimation = 11;
constexpr int kInterpolationTerms = 8;  // non-zero grid points per output

struct RateConfig {
  int32_t rate;
  int inputSamplesPerFrame;  // N
  int upsamplingFactor;      // U; 0 at the working rate
  const float* prefilter;    // T1
  int prefilterTaps;         // L1
};

}  // namespace

constexpr std::array<float, 26> PrefilterTaps11025 = Mirror<26>(kPrefilter11025Half);
constexpr std::array<float, 51> PrefilterTaps22050 = Mirror<51>(kPrefilter22050Half);
constexpr std::array<float, 101> PrefilterTaps44100 = Mirror<101>(kPrefilter44100Half);
constexpr std::array<float, 65> InterpolationTaps = Mirror<65>(kInterpolationHalf);

namespace {

constexpr RateConfig kRates[] = {
    {8000, 160, 0, nullptr, 0},
    {11025, 220, 8, PrefilterTaps11025.data(), 26},
    {22050, 440, 4, PrefilterTaps22050.data(), 51},
    {44100, 880, 2, PrefilterTaps44100.data(), 101},
};

const RateConfig* FindRate(int32_t rate) {
  for (const RateConfig& config : kRates) {
    if (config.rate == rate) return &config;
  }
  return nullptr;
}

// Allocates `bytes` into `buffer` unless it is already held.
template <typename T>
bool Obtain(T*& buffer, std::size_t count, Allocator allocate) {
  if (buffer == nullptr) buffer = static_cast<T*>(allocate(count * sizeof(T)));
  if (buffer == nullptr) return false;
  std::memset(buffer, 0, count * sizeof(T));
  return true;
}

// Step 2: pre-filter at the input rate, scaled to the working scale.
void Prefilter(const RateConfig& config, const int16_t* history, float* out) {
  const int L1 = config.prefilterTaps;
  const float* T1 = config.prefilter;
  for (int n = 0; n < config.inputSamplesPerFrame; ++n) {
    double sum = 0.0;
    for (int k = 0; k < L1; ++k) sum += static_cast<double>(T1[k]) * history[L1 + n - k];
    out[n] = static_cast<float>(kWorkingScale * sum);
  }
}

// Step 5: the interpolation filter at every 11th grid point. Only the 8
// non-zero grid points that the table reaches from point g are multiplied;
// the table's last entry, which would reach a ninth, is zero.
template <int U>
void Interpolate(const float* grid, float* WorkingFrame) {
  constexpr int kStride = 8 / U;  // T2[i] = P[i * kStride]
  constexpr int G = 8 * U + 1;
  for (int j = 0; j < kFrameSamples; ++j) {
    const int g = kDecimation * j;
    const int p = g % U;
    const int b = g - p;
    double sum = 0.0;
    for (int k = 0; k < kInterpolationTerms; ++k) {
      sum += static_cast<double>(InterpolationTaps[(p + U * k) * kStride]) * grid[G + b - U * k];
    }
    WorkingFrame[j] = static_cast<float>(sum);
  }
}

}  // namespace

int InputSamplesPerFrame(int32_t sampleRate) {
  const RateConfig* config = FindRate(sampleRate);
  return config == nullptr ? 0 : config->inputSamplesPerFrame;
}

bool PrepareResampler(Resampler& resampler, int32_t sampleRate, Allocator allocate) {
  resampler.rate = sampleRate;
  resampler.inputSamplesPerFrame = static_cast<int16_t>(InputSamplesPerFrame(sampleRate));
  // Every rate gets all three buffers, the working rate included.
  bool ok = Obtain(resampler.ResamplerInputBuffer, kResamplerInputCapacity, allocate);
  ok = Obtain(resampler.PrefilteredFrame, kPrefilteredCapacity, allocate) && ok;
  ok = Obtain(resampler.InterpolationGrid, kInterpolationGridCapacity, allocate) && ok;
  return ok;
}

void FreeResamplerBuffers(Resampler& resampler) {
  std::free(resampler.ResamplerInputBuffer);
  std::free(resampler.PrefilteredFrame);
  std::free(resampler.InterpolationGrid);
  resampler.ResamplerInputBuffer = nullptr;
  resampler.PrefilteredFrame = nullptr;
  resampler.InterpolationGrid = nullptr;
}

bool ResamplerReady(const Resampler& resampler) {
  return resampler.ResamplerInputBuffer != nullptr && resampler.PrefilteredFrame != nullptr &&
         resampler.InterpolationGrid != nullptr && FindRate(resampler.rate) != nullptr;
}

void ResampleInput(Resampler& resampler, const int16_t* input, float* WorkingFrame) {
  const RateConfig& config = *FindRate(resampler.rate);
  const int N = config.inputSamplesPerFrame;
  if (config.upsamplingFactor == 0) {
    for (int i = 0; i < N; ++i) WorkingFrame[i] = input[i] * kWorkingScale;
    return;
  }
  const int U = config.upsamplingFactor;
  const int L1 = config.prefilterTaps;
  const int G = 8 * U + 1;
  int16_t* history = resampler.ResamplerInputBuffer;
  float* prefiltered = resampler.PrefilteredFrame;
  float* grid = resampler.InterpolationGrid;

  std::memcpy(history + L1, input, N * sizeof(int16_t));
  Prefilter(config, history, prefiltered);
  std::memmove(history, history + N, L1 * sizeof(int16_t));

  std::memset(grid + G, 0, kGridPointsPerFrame * sizeof(float));
  for (int i = 0; i < N; ++i) grid[G + U * i] = prefiltered[i];

  switch (U) {
    case 8: Interpolate<8>(grid, WorkingFrame); break;
    case 4: Interpolate<4>(grid, WorkingFrame); break;
    default: Interpolate<2>(grid, WorkingFrame); break;
  }
  std::memmove(grid, grid + kGridPointsPerFrame, G * sizeof(float));
}

}  // namespace quorvel
