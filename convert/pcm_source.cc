#include "convert/pcm_source.h"

#include <algorithm>
#include <cmath>

#include "convert/sample_conversion.h"

namespace quorvel::tool {
namespace {

// Most input frames per read. A read asks for no more than the caller
// still wants, because libsndfile waits on a pipe until it has them all:
// a frame's worth of input on a pipe is a frame of output at once.
constexpr size_t kBlockFrames = 1024;

// 16-bit mono samples read at a time from a file, which, unlike a pipe,
// has them all at once: libsndfile passes every read on to the system.
constexpr size_t kFileBlockSamples = 8192;

}  // namespace

bool IsEncoderRate(uint32_t rate) {
  return rate == 8000 || rate == 11025 || rate == 22050 || rate == 44100;
}

PcmSource::PcmSource(const std::string& path, uint32_t rawRate, bool codecRate)
    : input_(path, rawRate), block_(kBlockFrames) {
  const uint32_t inputRate = input_.sampleRate();
  rate_ = codecRate && IsEncoderRate(inputRate) ? inputRate : kConvertedRate;
  if (rate_ != inputRate) {
    converter_ = std::make_unique<RateConverter>(inputRate, rate_, input_.name());
  }
}

bool PcmSource::Refill(size_t wanted) {
  if (inputEnded_) return false;
  // Drop what has been delivered, so the buffer never grows with the input.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(pendingStart_));
  pendingStart_ = 0;
  size_t frames = wanted;
  if (converter_) {
    frames =
        static_cast<size_t>(std::ceil(static_cast<double>(wanted) * input_.sampleRate() / rate_));
  }
  frames = std::clamp<size_t>(frames, 1, block_.size());
  const size_t got = input_.ReadMono(block_.data(), frames);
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
  if (!converter_ && input_.pcm16Mono() && input_.frames() >= 0) {
    // The same from a file, a block at a time.
    while (done < count) {
      if (fileStart_ == fileBlock_.size()) {
        if (inputEnded_) break;
        fileBlock_.resize(kFileBlockSamples);
        fileBlock_.resize(input_.ReadPcm16(fileBlock_.data(), kFileBlockSamples));
        fileStart_ = 0;
        inputFramesRead_ += fileBlock_.size();
        inputEnded_ = fileBlock_.empty();
      }
      const size_t taken = std::min(count - done, fileBlock_.size() - fileStart_);
      std::copy_n(fileBlock_.begin() + static_cast<long>(fileStart_), taken, pcm + done);
      fileStart_ += taken;
      done += taken;
    }
    return done;
  }
  if (!converter_ && input_.pcm16Mono()) {
    // 16-bit mono at the rate delivered: the samples pass as they are, and
    // none clips.
    while (done < count && !inputEnded_) {
      const size_t got = input_.ReadPcm16(pcm + done, std::min(count - done, kBlockFrames));
      inputFramesRead_ += got;
      done += got;
      inputEnded_ = got == 0;
    }
    return done;
  }
  while (done < count) {
    if (pendingStart_ == pending_.size() && !Refill(count - done)) break;
    while (done < count && pendingStart_ < pending_.size()) {
      const double sample = pending_[pendingStart_++];
      if (ClipsAtPcm16(sample)) ++clipped_;
      pcm[done++] = ToPcm16(sample);
    }
  }
  return done;
}

}  // namespace quorvel::tool
