#include "convert/rate_converter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "convert/tool_error.h"

namespace quorvel::tool {
namespace {

// The low-pass, in samples of the lower rate: cut off at 0.45 cycles per
// sample (3600 Hz when converting to 8000 Hz), 24 samples on each side, a
// Kaiser window of beta 8 (about 80 dB of stopband).
constexpr double kCutoff = 0.45;
constexpr int64_t kHalfWidth = 24;
constexpr double kBeta = 8.0;
// Steps per sample of the tabulated low-pass; taps between two steps are
// interpolated linearly.
constexpr int64_t kKernelSteps = 1024;
// Taps of all phases together that are worth computing once.
constexpr uint64_t kMaxCachedTaps = uint64_t{1} << 20;

constexpr double kPi = 3.14159265358979323846;

// sin(pi x) with + - * / only, so it rounds the same everywhere. The
// argument is brought into [-1/2, 1/2] exactly (x minus a whole number),
// where the Taylor series to the 25th power is exact to double precision.
double SinPi(double x) {
  const double whole = std::floor(x + 0.5);
  const double y = kPi * (x - whole);
  const double y2 = y * y;
  // Terms (-1)^k / (2k + 1)!, summed from the smallest (Horner).
  constexpr int kTerms = 13;
  std::array<double, kTerms> coefficients{};
  double factorial = 1.0;
  for (int k = 0; k < kTerms; ++k) {
    if (k > 0) factorial *= static_cast<double>((2 * k) * (2 * k + 1));
    coefficients[k] = (k % 2 == 0 ? 1.0 : -1.0) / factorial;
  }
  double sum = 0.0;
  for (int k = kTerms - 1; k >= 0; --k) sum = sum * y2 + coefficients[k];
  const double sine = y * sum;
  return std::fmod(whole, 2.0) == 0.0 ? sine : -sine;
}

// The modified Bessel function I0, by its power series (40 terms: enough
// for the window's arguments up to kBeta).
double BesselI0(double x) {
  const double quarterSquare = x * x / 4.0;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k <= 40; ++k) {
    term *= quarterSquare / static_cast<double>(k * k);
    sum += term;
  }
  return sum;
}

// The windowed sinc `u` samples (of the lower rate) from its centre, u >= 0;
// `i0Beta` is I0(kBeta), which makes the window 1 at the centre.
double LowPass(double u, double i0Beta) {
  const double x = 2.0 * kCutoff * u;
  const double sinc = u == 0.0 ? 1.0 : SinPi(x) / (kPi * x);
  const double v = u / static_cast<double>(kHalfWidth);
  const double window = BesselI0(kBeta * std::sqrt(1.0 - v * v)) / i0Beta;
  return 2.0 * kCutoff * sinc * window;
}

}  // namespace

RateConverter::RateConverter(uint32_t inputRate, uint32_t outputRate, const std::string& file) {
  if (inputRate == 0 || outputRate == 0 || inputRate > kMaxConvertedInputRate) {
    throw ToolError(ExitStatus::kInput, file,
                    "cannot convert the sample rate: " + std::to_string(inputRate) +
                        " Hz is not from 1 to " + std::to_string(kMaxConvertedInputRate) + " Hz");
  }
  const uint64_t common = std::gcd(inputRate, outputRate);
  up_ = outputRate / common;
  down_ = inputRate / common;
  // Converting down, the filter stretches to the output's longer samples
  // and its gain falls with the ratio, so the taps still sum to 1.
  const bool downward = down_ > up_;
  scale_ = downward ? static_cast<double>(up_) / static_cast<double>(down_) : 1.0;
  halfTaps_ = downward ? static_cast<int64_t>((kHalfWidth * down_ + up_ - 1) / up_) : kHalfWidth;
  taps_ = static_cast<size_t>(2 * halfTaps_ + 2);

  kernel_.resize(static_cast<size_t>(kHalfWidth * kKernelSteps + 2), 0.0);
  const double i0Beta = BesselI0(kBeta);
  for (int64_t i = 0; i < kHalfWidth * kKernelSteps; ++i) {
    kernel_[static_cast<size_t>(i)] =
        LowPass(static_cast<double>(i) / static_cast<double>(kKernelSteps), i0Beta);
  }
  if (up_ * taps_ <= kMaxCachedTaps) {
    phases_.resize(up_ * taps_);
    for (uint64_t phase = 0; phase < up_; ++phase) FillTaps(phase, &phases_[phase * taps_]);
  } else {
    scratch_.resize(taps_);
  }
  history_.assign(static_cast<size_t>(halfTaps_), 0.0);
  historyStart_ = -halfTaps_;
}

void RateConverter::FillTaps(uint64_t phase, double* taps) const {
  const double fraction = static_cast<double>(phase) / static_cast<double>(up_);
  const auto last = static_cast<int64_t>(kernel_.size()) - 2;
  for (size_t j = 0; j < taps_; ++j) {
    // Distance in input samples from the output instant to tap j's sample.
    const double distance = static_cast<double>(halfTaps_ - static_cast<int64_t>(j)) + fraction;
    const double position = std::fabs(distance) * scale_ * static_cast<double>(kKernelSteps);
    const auto step = static_cast<int64_t>(position);
    if (step >= last) {
      taps[j] = 0.0;
      continue;
    }
    const double below = kernel_[static_cast<size_t>(step)];
    const double above = kernel_[static_cast<size_t>(step) + 1];
    taps[j] = scale_ * (below + (position - static_cast<double>(step)) * (above - below));
  }
}

void RateConverter::Emit(std::vector<double>& output) {
  const int64_t historyEnd = historyStart_ + static_cast<int64_t>(history_.size());
  // Output n exists while its instant n * down_ / up_ lies before the end
  // of the input received.
  while (base_ + halfTaps_ + 1 < historyEnd && produced_ * down_ < received_ * up_) {
    const double* taps = nullptr;
    if (phases_.empty()) {
      FillTaps(phase_, scratch_.data());
      taps = scratch_.data();
    } else {
      taps = &phases_[phase_ * taps_];
    }
    const double* samples = &history_[static_cast<size_t>(base_ - halfTaps_ - historyStart_)];
    double sum = 0.0;
    for (size_t j = 0; j < taps_; ++j) sum += taps[j] * samples[j];
    output.push_back(sum);
    ++produced_;
    base_ += static_cast<int64_t>(down_ / up_);
    phase_ += down_ % up_;
    if (phase_ >= up_) {
      phase_ -= up_;
      ++base_;
    }
  }
  // Keep only what the next output needs.
  const int64_t unused = std::min(base_ - halfTaps_, historyEnd) - historyStart_;
  if (unused > 0) {
    history_.erase(history_.begin(), history_.begin() + static_cast<long>(unused));
    historyStart_ += unused;
  }
}

void RateConverter::Process(const double* input, size_t count, std::vector<double>& output) {
  history_.insert(history_.end(), input, input + count);
  received_ += count;
  Emit(output);
}

void RateConverter::Flush(std::vector<double>& output) {
  // Silence after the end, enough for the last output's taps.
  history_.insert(history_.end(), static_cast<size_t>(halfTaps_ + 2), 0.0);
  Emit(output);
}

}  // namespace quorvel::tool
