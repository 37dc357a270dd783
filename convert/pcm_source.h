// The encoder's input: any audio that AudioInput opens, as 16-bit mono PCM
// at a rate the encoder takes. 8000 Hz passes as it is; any other rate is
// converted to exactly 8000 Hz, so that the decoded speech lasts as long as
// the input. With `codecRate`, 11025, 22050 and 44100 Hz pass as they are
// too, for the encoder's own converters (whose working rate is 8018.18 Hz).
#ifndef QUORVEL_CONVERT_PCM_SOURCE_H
#define QUORVEL_CONVERT_PCM_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/audio_input.h"
#include "convert/rate_converter.h"

namespace quorvel::tool {

// True for the input rates that the encoder converts to its working rate
// by itself.
bool IsEncoderRate(uint32_t rate);

// The rate that input at any other rate is converted to.
inline constexpr uint32_t kConvertedRate = 8000;

class PcmSource {
 public:
  // Opens the input as AudioInput does; throws ToolError the same way.
  PcmSource(const std::string& path, uint32_t rawRate, bool codecRate = false);

  const AudioInput& input() const { return input_; }
  // The rate of the samples that Read delivers.
  uint32_t rate() const { return rate_; }
  bool converted() const { return converter_ != nullptr; }
  // Input frames read so far, at the input's own rate.
  uint64_t inputFramesRead() const { return inputFramesRead_; }
  // Samples delivered so far that lay beyond full scale and were clipped
  // (float or 24- and 32-bit input, or the rate conversion's overshoot).
  uint64_t clippedSamples() const { return clipped_; }

  // Fills `pcm` with up to `count` samples; returns how many, fewer only at
  // the end of the input.
  size_t Read(int16_t* pcm, size_t count);

 private:
  // Reads input for about `wanted` more samples and, when converting,
  // converts it. Returns false at the end of the input with nothing more.
  bool Refill(size_t wanted);

  AudioInput input_;
  uint32_t rate_;
  std::unique_ptr<RateConverter> converter_;
  std::vector<double> block_;    // input samples, mono
  std::vector<double> pending_;  // samples at rate_ not yet delivered
  size_t pendingStart_ = 0;
  std::vector<int16_t> fileBlock_;  // 16-bit mono samples read from a file
  size_t fileStart_ = 0;            // the first not yet delivered
  bool inputEnded_ = false;
  uint64_t inputFramesRead_ = 0;
  uint64_t clipped_ = 0;
};

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_PCM_SOURCE_H
