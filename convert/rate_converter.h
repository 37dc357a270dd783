// Sample-rate conversion for input at a rate the encoder is not given:
// mono double samples in, mono double samples out at the new rate, in
// pieces of any size.
//
// Each output sample is the dot product of the input around its instant
// with a Kaiser-windowed sinc low-pass. The filter is computed at start-up
// with the converter's own sine and Bessel function, and every sum runs in
// double in one fixed order, so a given input gives the same bytes on every
// processor and compiler, whatever its SIMD units or its C library's maths.
//
// Output sample n lies at input instant n * inputRate / outputRate (no
// delay: the filter is symmetric), and the input ends in silence on both
// sides, so ceil(count * outputRate / inputRate) samples come out in all.
#ifndef QUORVEL_CONVERT_RATE_CONVERTER_H
#define QUORVEL_CONVERT_RATE_CONVERTER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::tool {

// Input rates the converter takes, in Hz.
inline constexpr uint32_t kMaxConvertedInputRate = 1000000;

class RateConverter {
 public:
  // Throws ToolError (kInput, naming `file`) for a rate of 0 or above
  // kMaxConvertedInputRate.
  RateConverter(uint32_t inputRate, uint32_t outputRate, const std::string& file);

  // Converts `count` samples and appends what can be computed so far to
  // `output`.
  void Process(const double* input, size_t count, std::vector<double>& output);
  // Ends the input: appends the samples still waiting for input after them.
  void Flush(std::vector<double>& output);

 private:
  // The filter's taps for an output instant `phase` / up_ input samples
  // after an input sample, first tap furthest in the past.
  void FillTaps(uint64_t phase, double* taps) const;
  // Appends every output sample whose taps all lie within the history.
  void Emit(std::vector<double>& output);

  uint64_t up_ = 1;    // output rate / gcd
  uint64_t down_ = 1;  // input rate / gcd
  // Filter lengths are counted in samples of the lower of the two rates;
  // this is that rate over the input rate.
  double scale_ = 1.0;
  int64_t halfTaps_ = 0;  // input samples on each side of an output instant
  size_t taps_ = 0;
  std::vector<double> kernel_;  // the low-pass at 1/kKernelSteps steps, from 0 out
  std::vector<double> phases_;  // taps_ per phase, when up_ phases fit
  std::vector<double> scratch_;
  // Input from absolute index historyStart_ on; silence stands before 0.
  std::vector<double> history_;
  int64_t historyStart_ = 0;
  uint64_t received_ = 0;
  // The next output instant: input sample base_ plus phase_ / up_.
  int64_t base_ = 0;
  uint64_t phase_ = 0;
  uint64_t produced_ = 0;
};

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_RATE_CONVERTER_H
