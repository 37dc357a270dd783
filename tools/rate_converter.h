// Streaming sample-rate conversion with libsoxr, for input at a rate the
// encoder does not take: mono double samples in, mono double samples out at
// the new rate, in pieces of any size.
#ifndef QUORVEL_TOOLS_RATE_CONVERTER_H
#define QUORVEL_TOOLS_RATE_CONVERTER_H

#include <soxr.h>

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel::tool {

class RateConverter {
 public:
  // libsoxr's high-quality recipe (SOXR_HQ). Throws ToolError (kInput, naming `file`) when
  // libsoxr refuses the pair of rates.
  RateConverter(double inputRate, double outputRate, const std::string& file);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  // Converts `count` samples and appends what comes out to `output`.
  void Process(const double* input, size_t count, std::vector<double>& output);
  // Ends the input: appends the samples still held in the filter.
  void Flush(std::vector<double>& output);

 private:
  void Run(const double* input, size_t count, std::vector<double>& output);

  soxr_t soxr_ = nullptr;
  double ratio_;
  std::string file_;
  std::vector<double> chunk_;
};

}  // namespace quorvel::tool

#endif  // QUORVEL_TOOLS_RATE_CONVERTER_H
