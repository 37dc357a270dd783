/*
 * Feeds mono samples through one libsoxr stream and appends the results to the caller's vector.
 * Process and Flush share Run, which repeats soxr_process until the output is drained. The filter
 * keeps its state between calls, so blocks go in signal order and Flush comes last.
 */
#include "tools/rate_converter.h"

#include "tools/tool_error.h"

namespace quorvel::tool {

RateConverter::RateConverter(double inputRate, double outputRate, const std::string& file)
    : ratio_(outputRate / inputRate), file_(file) {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_ = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr);
  if (error != nullptr) {
    // A throwing constructor never reaches the destructor, so the handle is released here.
    soxr_delete(soxr_);
    soxr_ = nullptr;
    throw ToolError(ExitStatus::kInput, file_,
                    "cannot convert the sample rate: " + std::string(error));
  }
}

RateConverter::~RateConverter() { soxr_delete(soxr_); }

void RateConverter::Process(const double* input, size_t count, std::vector<double>& output) {
  // An empty block may come with a null pointer, which Run would take as the end of the stream.
  if (count > 0) Run(input, count, output);
}

void RateConverter::Flush(std::vector<double>& output) { Run(nullptr, 0, output); }

// libsoxr takes a null input as the end of the stream and then gives out
// what its filter still holds, a piece per call, until a call gives none.
void RateConverter::Run(const double* input, size_t count, std::vector<double>& output) {
  // Expected output plus slack: 1024 samples from 48000 to 8000 Hz get 170 + 256 = 426 places.
  chunk_.resize(static_cast<size_t>(static_cast<double>(count) * ratio_) + 256);
  size_t consumed = 0;
  for (;;) {
    size_t used = 0;
    size_t made = 0;
    const soxr_error_t error =
        soxr_process(soxr_, input == nullptr ? nullptr : input + consumed, count - consumed, &used,
                     chunk_.data(), chunk_.size(), &made);
    if (error != nullptr) {
      throw ToolError(ExitStatus::kInput, file_,
                      "sample-rate conversion failed: " + std::string(error));
    }
    output.insert(output.end(), chunk_.begin(), chunk_.begin() + static_cast<long>(made));
    consumed += used;
    const bool inputDone = consumed == count;
    // A full chunk may mean more output is waiting, so the loop goes round again even with all
    // input consumed.
    if (input == nullptr ? made == 0 : (inputDone && made < chunk_.size())) break;
  }
}

}  // namespace quorvel::tool
