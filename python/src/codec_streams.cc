#include "python/src/codec_streams.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "convert/sample_conversion.h"

namespace quorvel::python {
namespace {

int16_t ToPcm(int16_t sample) { return sample; }
int16_t ToPcm(double sample) { return tool::ToPcm16(sample); }
// float to double is exact, so float input rounds exactly as double does.
int16_t ToPcm(float sample) { return tool::ToPcm16(sample); }

// QVDecode counts bytes in 32 bits; longer inputs go in slices of this
// many frames.
constexpr size_t kFramesPerCall = size_t{1} << 20;

}  // namespace

bool IsInputRate(uint32_t rate) {
  return std::find(kInputRates.begin(), kInputRates.end(), rate) != kInputRates.end();
}

CodecHandle::CodecHandle() {
  QVOpenCodec2(&handle_, 0);
  if (handle_ == nullptr) throw std::bad_alloc();
}

CodecHandle::~CodecHandle() { QVCloseCodec(handle_); }

EncoderStream::EncoderStream(uint32_t rate) : rate_(rate) {
  if (!IsInputRate(rate)) throw std::invalid_argument("unsupported rate");
  setup_.format = QVAudioFormat{rate, 16, 1};
  // With the rate checked, the only refusal left is running out of memory.
  if (QVInitEncoder(codec_.get(), &setup_) != QV_OK) throw std::bad_alloc();
}

EncoderStream::~EncoderStream() { QVFreeEncoder(codec_.get()); }

size_t EncoderStream::Encode(const int16_t* samples, size_t count, uint8_t* frames) {
  return EncodeSamples(samples, count, frames);
}

size_t EncoderStream::Encode(const float* samples, size_t count, uint8_t* frames) {
  return EncodeSamples(samples, count, frames);
}

size_t EncoderStream::Encode(const double* samples, size_t count, uint8_t* frames) {
  return EncodeSamples(samples, count, frames);
}

template <typename Sample>
size_t EncoderStream::EncodeSamples(const Sample* samples, size_t count, uint8_t* frames) {
  size_t written = 0;
  for (size_t i = 0; i < count; ++i) {
    frame_[filled_++] = ToPcm(samples[i]);
    if (filled_ == frameInput()) {
      EncodeFrame(frames + written * QV_FRAME_BYTES);
      ++written;
    }
  }
  return written;
}

size_t EncoderStream::Flush(uint8_t* frame) {
  if (filled_ == 0) return 0;
  std::fill(frame_.begin() + filled_, frame_.begin() + frameInput(), int16_t{0});
  EncodeFrame(frame);
  return 1;
}

void EncoderStream::EncodeFrame(uint8_t* frame) {
  filled_ = 0;
  // A prepared encoder with both buffers given always codes its frame.
  if (QVEncode(codec_.get(), frame_.data(), frame) != QV_OK) {
    throw std::runtime_error("the encoder failed");
  }
}

DecoderStream::DecoderStream() {
  const QVAudioFormat format{8000, 16, 1};
  if (QVInitDecoder(codec_.get(), &format) != QV_OK) throw std::bad_alloc();
}

size_t DecoderStream::Decode(const uint8_t* data, size_t bytes, int16_t* pcm) {
  size_t written = 0;
  if (filled_ > 0) {
    const size_t take = std::min(bytes, QV_FRAME_BYTES - filled_);
    std::memcpy(frame_.data() + filled_, data, take);
    filled_ += take;
    data += take;
    bytes -= take;
    if (filled_ < QV_FRAME_BYTES) return 0;
    written = DecodeWhole(frame_.data(), 1, pcm);
    filled_ = 0;
  }
  const size_t whole = bytes / QV_FRAME_BYTES;
  written += DecodeWhole(data, whole, pcm + written * QV_FRAME_SAMPLES);
  filled_ = bytes - whole * QV_FRAME_BYTES;
  std::memcpy(frame_.data(), data + whole * QV_FRAME_BYTES, filled_);
  return written;
}

void DecoderStream::Conceal(size_t frames, int16_t* pcm) {
  for (size_t f = 0; f < frames; ++f) {
    // A prepared decoder conceals every frame it is asked to.
    uint32_t pcmBytes = 0;
    QVConcealFrame(codec_.get(), pcm + f * QV_FRAME_SAMPLES, &pcmBytes);
  }
}

size_t DecoderStream::DecodeWhole(const uint8_t* data, size_t frames, int16_t* pcm) {
  for (size_t done = 0; done < frames;) {
    const size_t slice = std::min(frames - done, kFramesPerCall);
    // A prepared decoder decodes every whole frame it is given.
    uint32_t pcmBytes = 0;
    QVDecode(codec_.get(), data + done * QV_FRAME_BYTES,
             static_cast<uint32_t>(slice * QV_FRAME_BYTES), pcm + done * QV_FRAME_SAMPLES,
             &pcmBytes, 0);
    done += slice;
  }
  return frames;
}

}  // namespace quorvel::python
