// Rational resampling by upsampling / 11. Every frame covers exactly 1760
// grid points, a multiple of both 11 and the upsampling factor, so the
// phase pattern repeats in every frame and the grid history lines up from
// frame to frame.
#include "encoder/resampler.h"

#include <cstdlib>
#include <cstring>

#include "processor/instruction_set.h"

#if defined(QUORVEL_HAVE_SSE2_KERNELS)
#include <immintrin.h>
#endif

namespace quorvel {
namespace {

// First halves, tap 0 first; the last value is the centre tap (for 26
// taps, the first of the two centre taps).
// clang-format off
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
// clang-format on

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

// The taps as doubles (exactly), the form in which they enter the sums.
template <std::size_t Full>
constexpr std::array<double, Full> Widen(const std::array<float, Full>& taps) {
  std::array<double, Full> wide{};
  for (std::size_t i = 0; i < Full; ++i) wide[i] = taps[i];
  return wide;
}

struct RateConfig {
  int32_t rate;
  int inputSamplesPerFrame;
  int upsampling;           // 0 at the working rate
  const double* prefilter;  // its taps, widened
  int prefilterTaps;
};

}  // namespace

constexpr std::array<float, 26> PrefilterTaps11025 = Mirror<26>(kPrefilter11025Half);
constexpr std::array<float, 51> PrefilterTaps22050 = Mirror<51>(kPrefilter22050Half);
constexpr std::array<float, 101> PrefilterTaps44100 = Mirror<101>(kPrefilter44100Half);
constexpr std::array<float, 65> InterpolationTaps = Mirror<65>(kInterpolationHalf);

namespace {

constexpr std::array<double, 26> kWidePrefilter11025 = Widen(PrefilterTaps11025);
constexpr std::array<double, 51> kWidePrefilter22050 = Widen(PrefilterTaps22050);
constexpr std::array<double, 101> kWidePrefilter44100 = Widen(PrefilterTaps44100);

// A converted rate: its samples per frame follow from the upsampling factor.
template <std::size_t Taps>
constexpr RateConfig ConvertedRate(int32_t rate, int upsampling,
                                   const std::array<double, Taps>& prefilter) {
  return {rate, kGridPointsPerFrame / upsampling, upsampling, prefilter.data(),
          static_cast<int>(Taps)};
}

constexpr RateConfig kRates[] = {
    {kSampleRate, kFrameSamples, 0, nullptr, 0},
    ConvertedRate(11025, kMaxUpsampling, kWidePrefilter11025),
    ConvertedRate(22050, 4, kWidePrefilter22050),
    ConvertedRate(44100, kMinUpsampling, kWidePrefilter44100),
};
static_assert(kMaxPrefilterTaps == static_cast<int>(PrefilterTaps44100.size()),
              "the longest pre-filter");

const RateConfig* FindRate(int32_t rate) {
  for (const RateConfig& config : kRates) {
    if (config.rate == rate) return &config;
  }
  return nullptr;
}

// Allocates `count` values into `buffer` unless it is already held, then
// clears them.
template <typename T>
bool Obtain(T*& buffer, std::size_t count, Allocator allocate) {
  if (buffer == nullptr) buffer = static_cast<T*>(allocate(count * sizeof(T)));
  if (buffer == nullptr) return false;
  std::memset(buffer, 0, count * sizeof(T));
  return true;
}

// The pre-filter at the input rate, scaled to the working scale. Each
// output's sum runs over the taps k = 0, 1, .. in increasing k from 0.0
// (`taps` the filter, `tapCount` its length, `outputs` the frame's); the forms
// below only work on several outputs at a time, four (plain), 2 x 6 (SSE2)
// or 4 x 12 (AVX2) side by side, each lane with its own sum. The products of
// a tap and a 16-bit sample are exact in double. The taps are symmetric,
// but adding the two samples that share a tap first would change the
// rounding of the sum, so every product is added on its own.

void PrefilterPlain(const double* taps, int tapCount, int outputs, const int16_t* history,
                    float* out) {
  for (int n = 0; n < outputs; n += 4) {
    const int16_t* x = history + tapCount + n;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int k = 0; k < tapCount; ++k) {
      s0 += taps[k] * x[0 - k];
      s1 += taps[k] * x[1 - k];
      s2 += taps[k] * x[2 - k];
      s3 += taps[k] * x[3 - k];
    }
    out[n] = static_cast<float>(kWorkingScale * s0);
    out[n + 1] = static_cast<float>(kWorkingScale * s1);
    out[n + 2] = static_cast<float>(kWorkingScale * s2);
    out[n + 3] = static_cast<float>(kWorkingScale * s3);
  }
}

#if defined(QUORVEL_HAVE_SSE2_KERNELS)

constexpr int kPrefilterChains = 6;  // independent sums in flight per lane group

// Outputs n .. n + 2C - 1 from the history widened to double, `x`.
template <int C>
void PrefilterBlockSse2(const double* taps, int tapCount, const double* x, int n, float* out) {
  __m128d sum[C];
#pragma GCC unroll 6
  for (int c = 0; c < C; ++c) sum[c] = _mm_setzero_pd();
  const double* at = x + tapCount + n;
  for (int k = 0; k < tapCount; ++k) {
    const __m128d tap = _mm_set1_pd(taps[k]);
#pragma GCC unroll 6
    for (int c = 0; c < C; ++c) {
      sum[c] = _mm_add_pd(sum[c], _mm_mul_pd(tap, _mm_loadu_pd(at + 2 * c - k)));
    }
  }
  const __m128d scale = _mm_set1_pd(kWorkingScale);
#pragma GCC unroll 6
  for (int c = 0; c < C; ++c) {
    const __m128 single = _mm_cvtpd_ps(_mm_mul_pd(scale, sum[c]));
    _mm_storel_pi(reinterpret_cast<__m64*>(out + n + 2 * c), single);
  }
}

// x[i] = history[i] for i < count, eight samples at a time.
void Widen(const int16_t* history, int count, double* x) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(history + i));
    // Each 16-bit sample into the top half of a 32-bit lane, then shifted
    // down with its sign.
    const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    _mm_storeu_pd(x + i, _mm_cvtepi32_pd(low));
    _mm_storeu_pd(x + i + 2, _mm_cvtepi32_pd(_mm_unpackhi_epi64(low, low)));
    _mm_storeu_pd(x + i + 4, _mm_cvtepi32_pd(high));
    _mm_storeu_pd(x + i + 6, _mm_cvtepi32_pd(_mm_unpackhi_epi64(high, high)));
  }
  for (; i < count; ++i) x[i] = history[i];
}

void PrefilterSse2(const double* taps, int tapCount, int outputs, const double* x, float* out) {
  int n = 0;
  for (; n + 2 * kPrefilterChains <= outputs; n += 2 * kPrefilterChains) {
    PrefilterBlockSse2<kPrefilterChains>(taps, tapCount, x, n, out);
  }
  for (; n < outputs; n += 2) PrefilterBlockSse2<1>(taps, tapCount, x, n, out);
}

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

// AVX2: 12 x 4 outputs at a time. At each tap a group of 4 outputs reads 4
// consecutive samples at an offset that moves by one sample per tap, so
// most such loads would straddle two cache lines. Instead every run of 4
// consecutive samples is widened once into its own aligned slot, and each
// product takes one aligned load: window[i] holds samples first + i ..
// first + i + 3 of the history.
constexpr int kWideChains = 12;
constexpr int kWindowOutputs = 144;  // outputs per filling of the slots
constexpr int kWindowSlots = kWindowOutputs + static_cast<int>(PrefilterTaps44100.size()) - 3;

template <int C>
__attribute__((target("avx2"))) void PrefilterBlockAvx2(const double* taps, int tapCount,
                                                        const __m256d* window, int n, float* out) {
  __m256d sum[C];
#pragma GCC unroll 12
  for (int c = 0; c < C; ++c) sum[c] = _mm256_setzero_pd();
  // The slot of output n's four samples at tap k is n + tapCount - 1 - k (the
  // first slot starts one sample after the oldest that output 0 reaches).
  const __m256d* at = window + n + tapCount - 1;
  for (int k = 0; k < tapCount; ++k) {
    const __m256d tap = _mm256_broadcast_sd(&taps[k]);
#pragma GCC unroll 12
    for (int c = 0; c < C; ++c) sum[c] = _mm256_add_pd(sum[c], _mm256_mul_pd(tap, at[4 * c - k]));
  }
  const __m256d scale = _mm256_set1_pd(kWorkingScale);
#pragma GCC unroll 12
  for (int c = 0; c < C; ++c)
    _mm_storeu_ps(out + n + 4 * c, _mm256_cvtpd_ps(_mm256_mul_pd(scale, sum[c])));
}

__attribute__((target("avx2"))) void PrefilterAvx2(const double* taps, int tapCount, int outputs,
                                                   const int16_t* history, float* out) {
  alignas(32) __m256d window[kWindowSlots];
  for (int start = 0; start < outputs; start += kWindowOutputs) {
    const int count = outputs - start < kWindowOutputs ? outputs - start : kWindowOutputs;
    const int16_t* first = history + start + 1;
    for (int i = 0; i < count + tapCount - 4; ++i) {
      const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + i));
      window[i] = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(four));
    }
    float* frame = out + start;
    int n = 0;
    for (; n + 4 * kWideChains <= count; n += 4 * kWideChains) {
      PrefilterBlockAvx2<kWideChains>(taps, tapCount, window, n, frame);
    }
    for (; n < count; n += 4) PrefilterBlockAvx2<1>(taps, tapCount, window, n, frame);
  }
}

#endif  // QUORVEL_HAVE_AVX2_KERNELS
#endif  // QUORVEL_HAVE_SSE2_KERNELS

#if defined(QUORVEL_HAVE_SSE2_KERNELS)
// The SSE2 form reads the history widened to double, so that every product
// takes one load; the widened history lives in this frame only, not in the
// caller's while another form runs.
__attribute__((noinline)) void PrefilterWidenedSse2(const double* taps, int tapCount, int outputs,
                                                    const int16_t* history, float* out) {
  double x[kResamplerInputCapacity];
  Widen(history, tapCount + outputs, x);
  PrefilterSse2(taps, tapCount, outputs, x, out);
}
#endif

void Prefilter(const RateConfig& config, const int16_t* history, float* out) {
  const int tapCount = config.prefilterTaps;
  const int outputs = config.inputSamplesPerFrame;
  const double* taps = config.prefilter;
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      return PrefilterAvx2(taps, tapCount, outputs, history, out);
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      return PrefilterWidenedSse2(taps, tapCount, outputs, history, out);
#endif
    default:
      return PrefilterPlain(taps, tapCount, outputs, history, out);
  }
}

// The interpolation filter at every 11th grid point. Its taps for a factor
// are every (8 / upsampling)-th entry of the 65-tap prototype. Only the 8
// non-zero grid points that the taps reach from point g are multiplied; the
// last tap, which would reach a ninth, is zero.

// PhaseTaps<Upsampling>()[p][k]: the tap that meets the k-th non-zero grid
// point back from a point at phase p, widened to double.
template <int Upsampling>
constexpr std::array<std::array<double, kInterpolationTerms>, Upsampling> PhaseTaps() {
  constexpr int kStride = kMaxUpsampling / Upsampling;
  std::array<std::array<double, kInterpolationTerms>, Upsampling> taps{};
  for (int p = 0; p < Upsampling; ++p) {
    for (int k = 0; k < kInterpolationTerms; ++k)
      taps[p][k] = InterpolationTaps[(p + Upsampling * k) * kStride];
  }
  return taps;
}

// Four outputs at a time, each sum in increasing k, side by side.
template <int Upsampling>
void Interpolate(const float* grid, float* WorkingFrame) {
  static constexpr auto kTaps = PhaseTaps<Upsampling>();
  constexpr int kGridHistory = GridHistory(Upsampling);
  constexpr int kLanes = 4;
  for (int j = 0; j < kFrameSamples; j += kLanes) {
    const float* point[kLanes];
    const double* taps[kLanes];
    double sum[kLanes];
#pragma GCC unroll 4
    for (int l = 0; l < kLanes; ++l) {
      const int g = kDecimation * (j + l);
      const int p = g % Upsampling;
      point[l] = grid + kGridHistory + (g - p);
      taps[l] = kTaps[p].data();
      sum[l] = 0.0;
    }
#pragma GCC unroll 8
    for (int k = 0; k < kInterpolationTerms; ++k) {
#pragma GCC unroll 4
      for (int l = 0; l < kLanes; ++l) sum[l] += taps[l][k] * point[l][-Upsampling * k];
    }
#pragma GCC unroll 4
    for (int l = 0; l < kLanes; ++l) WorkingFrame[j + l] = static_cast<float>(sum[l]);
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
  const int count = config.inputSamplesPerFrame;
  if (config.upsampling == 0) {
    // A fixed count, so that the compiler converts several samples at a time.
    for (int i = 0; i < kFrameSamples; ++i) WorkingFrame[i] = input[i] * kWorkingScale;
    return;
  }
  const int upsampling = config.upsampling;
  const int tapCount = config.prefilterTaps;
  const int gridHistory = GridHistory(upsampling);
  int16_t* history = resampler.ResamplerInputBuffer;
  float* prefiltered = resampler.PrefilteredFrame;
  float* grid = resampler.InterpolationGrid;

  std::memcpy(history + tapCount, input, count * sizeof(int16_t));
  Prefilter(config, history, prefiltered);
  std::memmove(history, history + count, tapCount * sizeof(int16_t));

  // Zero insertion. Only the points at multiples of the upsampling factor
  // are ever written: the others were cleared when the buffer was obtained
  // and stay zero, since the history move below shifts by 1760 points, a
  // multiple of every factor.
  for (int i = 0; i < count; ++i) grid[gridHistory + upsampling * i] = prefiltered[i];

  switch (upsampling) {
    case 8:
      Interpolate<8>(grid, WorkingFrame);
      break;
    case 4:
      Interpolate<4>(grid, WorkingFrame);
      break;
    default:
      Interpolate<2>(grid, WorkingFrame);
      break;
  }
  std::memmove(grid, grid + kGridPointsPerFrame, gridHistory * sizeof(float));
}

}  // namespace quorvel
