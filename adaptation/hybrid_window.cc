// The three window tables and the hybrid-window update of one analysis, the
// reference form of the block: every lag sum starts from 0 and adds
// x[n] x[n - k] in increasing n, in double.
//
// Window tables: most entries are multiples of 1/32768; the oldest entries
// continue the exponential tail as decimal values. Each entry is the float
// nearest to the value given.
#include "adaptation/hybrid_window.h"

#include <cstddef>

namespace quorvel {
namespace {

// GainWindow: 4 decimal tail values, then 34 values in units of 1/32768.
// clang-format off
constexpr float kGainWindowDecimal[] = {
    0.5057f, 0.5242f, 0.5434f, 0.5633f,
};
constexpr int kGainWindowUnits[] = {
    19135, 19836, 20562, 21315, 22096, 22905, 23743, 24613, 25514, 26448,
    27416, 28420, 29461, 30540, 31506, 32203, 32625, 32768, 32631, 32216,
    31525, 30565, 29344, 27872, 26162, 24228, 22088, 19759, 17261, 14615,
    11845, 8973, 6025, 3026,
};

// WeightingWindow: 20 decimal tail values, then 60 values in units of 1/32768.
constexpr float kWeightingWindowDecimal[] = {
    0.411001f, 0.41818f, 0.425484f, 0.432915f, 0.440476f, 0.44817f, 0.455997f,
    0.463962f, 0.472065f, 0.48031f, 0.488699f, 0.497235f, 0.505919f, 0.514756f,
    0.523746f, 0.532894f, 0.542201f, 0.551671f, 0.561307f, 0.57111f,
};
constexpr int kWeightingWindowUnits[] = {
    19041, 19373, 19712, 20057, 20407, 20764, 21127, 21496, 21872, 22254,
    22643, 23039, 23442, 23851, 24268, 24693, 25124, 25563, 26010, 26465,
    26927, 27398, 27877, 28364, 28860, 29365, 29878, 30400, 30931, 31472,
    31961, 32336, 32595, 32738, 32763, 32672, 32464, 32141, 31702, 31150,
    30487, 29715, 28837, 27856, 26775, 25599, 24331, 22976, 21540, 20026,
    18441, 16790, 15079, 13314, 11502, 9648, 7760, 5845, 3908, 1957,
};

// SynthesisWindow: 6 decimal tail values, then 105 values in units of 1/32768.
constexpr float kSynthesisWindowDecimal[] = {
    0.576691f, 0.580838f, 0.585014f, 0.58922f, 0.593456f, 0.597723f,
};
constexpr int kSynthesisWindowUnits[] = {
    19727, 19870, 20013, 20157, 20303, 20450, 20597, 20746, 20896, 21046,
    21198, 21351, 21505, 21661, 21817, 21974, 22133, 22293, 22454, 22616,
    22779, 22943, 23109, 23276, 23444, 23613, 23784, 23955, 24128, 24302,
    24478, 24654, 24832, 25012, 25192, 25374, 25557, 25742, 25927, 26114,
    26303, 26493, 26684, 26877, 27071, 27266, 27463, 27661, 27861, 28062,
    28264, 28468, 28674, 28881, 29089, 29299, 29511, 29724, 29938, 30154,
    30372, 30591, 30812, 31034, 31258, 31484, 31711, 31940, 32171, 32403,
    32599, 32721, 32767, 32739, 32637, 32460, 32208, 31884, 31486, 31016,
    30476, 29866, 29188, 28444, 27634, 26761, 25828, 24835, 23786, 22682,
    21526, 20322, 19071, 17776, 16441, 15068, 13661, 12223, 10757, 9266,
    7755, 6225, 4681, 3127, 1565,
};
// clang-format on

template <std::size_t Total, std::size_t Tail, std::size_t Body>
constexpr std::array<float, Total> JoinWindow(const float (&tail)[Tail], const int (&units)[Body]) {
  static_assert(Tail + Body == Total, "window length");
  std::array<float, Total> window{};
  for (std::size_t i = 0; i < Tail; ++i) window[i] = tail[i];
  for (std::size_t i = 0; i < Body; ++i) window[Tail + i] = static_cast<float>(units[i]) / 32768.0f;
  return window;
}

// The white-noise correction raises R[0] by 1/256 in the output only.

}  // namespace

constexpr std::array<float, SynthesisWindowState::kLength> SynthesisWindow =
    JoinWindow<SynthesisWindowState::kLength>(kSynthesisWindowDecimal, kSynthesisWindowUnits);
constexpr std::array<float, GainWindowState::kLength> GainWindow =
    JoinWindow<GainWindowState::kLength>(kGainWindowDecimal, kGainWindowUnits);
constexpr std::array<float, WeightingWindowState::kLength> WeightingWindow =
    JoinWindow<WeightingWindowState::kLength>(kWeightingWindowDecimal, kWeightingWindowUnits);

namespace {

// The lag sums of x[first..end-1], whether the values are held in single
// or already widened: each term is x[n] x[n - k] in double.
template <typename Value>
void LagSums(const Value* x, int first, int end, int M, float* P) {
  for (int k = 0; k <= M; ++k) {
    double sum = 0.0;
    for (int n = first; n < end; ++n) {
      sum += static_cast<double>(x[n]) * static_cast<double>(x[n - k]);
    }
    P[k] = static_cast<float>(sum);
  }
}

}  // namespace

void BlockAutocorrelationPlain(const float* x, int first, int end, int M, float* P) {
  LagSums(x, first, end, M, P);
}

template <int M, int L, int N>
void HybridWindowPlain(HybridWindowState<M, L, N>& state, const float* newValues, double decay,
                       const std::array<float, M + L + N>& window, std::array<float, M + 1>& R) {
  constexpr int kLength = M + L + N;
  SlideHybridWindow(state, newValues);
  // The windowed values, oldest first, each product rounded to single and
  // widened once for the lag sums.
  double x[kLength];
  for (int i = 0; i < kLength; ++i) x[i] = static_cast<double>(state.buffer[i] * window[i]);
  // A: the block [M, M + L) that passes into the recursive part now, its
  // lag partners reaching back into [0, M). B: the explicit part.
  float A[M + 1];
  float B[M + 1];
  LagSums(x, M, M + L, M, A);
  LagSums(x, M + L, kLength, M, B);
  FinishHybridWindow(state, decay, A, B, R);
}

template void HybridWindowPlain(SynthesisWindowState&, const float*, double,
                                const std::array<float, SynthesisWindowState::kLength>&,
                                std::array<float, SynthesisWindowState::kOrder + 1>&);
template void HybridWindowPlain(GainWindowState&, const float*, double,
                                const std::array<float, GainWindowState::kLength>&,
                                std::array<float, GainWindowState::kOrder + 1>&);
template void HybridWindowPlain(WeightingWindowState&, const float*, double,
                                const std::array<float, WeightingWindowState::kLength>&,
                                std::array<float, WeightingWindowState::kOrder + 1>&);

}  // namespace quorvel
