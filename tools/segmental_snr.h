// Segmental SNR of decoded speech against the signal it came from.
//
// The decoder's output is 3/4 of the encoder's input amplitude (input
// scaled by 1/8 on the way in, output by 6 on the way out), so the
// reference is the input times 3/4. The signal is cut into 160-sample
// segments (20 ms at 8000 Hz, one coded frame); each segment's SNR is
// 10 log10(reference energy / error energy), clamped to -10..60 dB (a
// segment with no error counts 60 dB). Silent segments, whose reference RMS
// is below 10 (about 70 dB under full scale), are skipped: there is no
// speech to measure in them. The result is the mean over the rest; a last
// segment shorter than 160 samples counts like the others.
#ifndef QUORVEL_TOOLS_SEGMENTAL_SNR_H
#define QUORVEL_TOOLS_SEGMENTAL_SNR_H

#include <cstddef>
#include <cstdint>

namespace quorvel::tool {

inline constexpr size_t kSnrSegmentSamples = 160;
inline constexpr double kSnrMinDb = -10.0;
inline constexpr double kSnrMaxDb = 60.0;
inline constexpr double kSnrSilenceRms = 10.0;
// Decoded PCM carries 3/4 of the amplitude that went into the encoder.
inline constexpr double kDecoderOutputGain = 0.75;

class SegmentalSnr {
 public:
  // Against the codec's input by default; a reference that is itself
  // decoded output (the decode without frame loss, say) takes gain 1.
  explicit SegmentalSnr(double referenceGain = kDecoderOutputGain)
      : referenceGain_(referenceGain) {}

  // Adds `count` samples of the reference (the codec's input) and of the
  // decoded output, in step; segments may span calls.
  void Add(const int16_t* input, const int16_t* decoded, size_t count);
  // Mean over the segments measured so far, counting a partial last
  // segment. NaN when every segment was silent.
  double MeanDb() const;
  // Segments that entered the mean.
  size_t measuredSegments() const;

 private:
  void CloseSegment(double& sumDb, size_t& segments) const;

  double referenceGain_;
  double sumDb_ = 0.0;
  size_t segments_ = 0;
  double signalEnergy_ = 0.0;
  double errorEnergy_ = 0.0;
  size_t filled_ = 0;
};

}  // namespace quorvel::tool

#endif  // QUORVEL_TOOLS_SEGMENTAL_SNR_H
