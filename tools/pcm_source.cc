#include "tools/pcm_source.h"

#include "tools/sample_conversion.h"

namespace quorvel::tool {
namespace {

// Input frames per read: a little over one codec frame at 44100 Hz, so a
// pipe delivers what it has without waiting long.
constexpr size_t kBlockFrames = 1024;

}  // namespace

bool IsEncoderRate(uint32_t rate) {
  return rate == 8000 || rate == 11025 || rate == 22050 || rate == 44100;
}

PcmSource::PcmSource(const std::string& path, uint32_t rawRate)
    : input_(path, rawRate), block_(kBlockFrames) {
  const uint32_t inputRate = input_.sampleRate();
  rate_ = IsEncoderRate(inputRate) ? inputRate : kConvertedRate;
  if (rate_ != inputRate) {
    converter_ = std::make_unique<RateConverter>(inputRate, rate_, input_.name());
  }
}

bool PcmSource::Refill() {
  if (inputEnded_) return false;
  // Drop what has been delivered, so the buffer never grows with the input.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(pendingStart_));
  pendingStart_ = 0;
  const size_t got = input_.ReadMono(block_.data(), block_.size());
  inputFramesRead_ += got;
  if (got == 0) {
    inputEnded_ = true;
    if (converter_) converter_->Flush(pending_);
    return !pending_.empty();
  }
  if (converter_) {
    converter_->Process(block_.data(), got, pending_);
  } else {
    pending_.insert(pending_.end(), block_.begin(), block_.begin() + static_cast<long>(got));
  }
  return true;
}

size_t PcmSource::Read(int16_t* pcm, size_t count) {
  size_t done = 0;
  while (done < count) {
    if (pendingStart_ == pending_.size() && !Refill()) break;
    while (done < count && pendingStart_ < pending_.size()) {
      pcm[done++] = ToPcm16(pending_[pendingStart_++]);
    }
  }
  return done;
}

}  // namespace quorvel::tool
