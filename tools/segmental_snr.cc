/*
 * Sums reference and error energy per segment and folds each closed segment's clamped dB value
 * into a running total. The open segment carries over between Add calls. The readers close it into
 * local copies, so asking for a result midway changes nothing.
 */
#include "tools/segmental_snr.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel::tool {

void SegmentalSnr::Add(const int16_t* input, const int16_t* decoded, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const double reference = referenceGain_ * input[i];
    const double error = reference - decoded[i];
    signalEnergy_ += reference * reference;
    errorEnergy_ += error * error;
    if (++filled_ == kSnrSegmentSamples) {
      CloseSegment(sumDb_, segments_);
      signalEnergy_ = 0.0;
      errorEnergy_ = 0.0;
      filled_ = 0;
    }
  }
}

void SegmentalSnr::CloseSegment(double& sumDb, size_t& segments) const {
  if (filled_ == 0) return;
  // Compares energies rather than RMS values: a full segment needs at least 10 * 10 * 160 = 16000.
  const double silence = kSnrSilenceRms * kSnrSilenceRms * static_cast<double>(filled_);
  if (signalEnergy_ < silence) return;
  // The silence test above already keeps zero signal energy out of the logarithm.
  const double db =
      errorEnergy_ == 0.0 ? kSnrMaxDb : 10.0 * std::log10(signalEnergy_ / errorEnergy_);
  sumDb += std::clamp(db, kSnrMinDb, kSnrMaxDb);
  ++segments;
}

double SegmentalSnr::MeanDb() const {
  double sumDb = sumDb_;
  size_t segments = segments_;
  CloseSegment(sumDb, segments);
  if (segments == 0) return std::numeric_limits<double>::quiet_NaN();
  return sumDb / static_cast<double>(segments);
}

size_t SegmentalSnr::measuredSegments() const {
  double sumDb = sumDb_;
  size_t segments = segments_;
  CloseSegment(sumDb, segments);
  return segments;
}

}  // namespace quorvel::tool
