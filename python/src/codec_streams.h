// Encoding and decoding streams of any length over the exported codec
// functions: the samples of an unfinished frame, or the bytes of an
// unfinished coded frame, wait in the stream for the next call. The Python
// module's one-call functions and its Encoder and Decoder classes are built
// on these; they hold no Python objects and run without the interpreter
// lock.
#ifndef QUORVEL_PYTHON_CODEC_STREAMS_H
#define QUORVEL_PYTHON_CODEC_STREAMS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "api/quorvel.h"
#include "api/quorvel_extensions.h"

namespace quorvel::python {

// The encoder's input rates and the samples each frame takes at them.
constexpr std::array<uint32_t, 4> kInputRates = {8000, 11025, 22050, 44100};
constexpr uint32_t kMaxFrameInput = 880;

bool IsInputRate(uint32_t rate);

// One codec instance, closed with the stream that owns it.
class CodecHandle {
 public:
  // Creates an instance; throws std::bad_alloc when the library cannot.
  CodecHandle();
  ~CodecHandle();
  CodecHandle(const CodecHandle&) = delete;
  CodecHandle& operator=(const CodecHandle&) = delete;
  QVHandle get() const { return handle_; }

 private:
  QVHandle handle_ = nullptr;
};

// 16-bit PCM at one of kInputRates in, coded frames out. A frame is coded
// as soon as its last sample arrives; Flush codes what is left of the last
// one, padded with silence.
class EncoderStream {
 public:
  // Throws std::invalid_argument for a rate outside kInputRates and
  // std::bad_alloc when the encoder cannot be set up.
  explicit EncoderStream(uint32_t rate);
  ~EncoderStream();
  EncoderStream(const EncoderStream&) = delete;
  EncoderStream& operator=(const EncoderStream&) = delete;

  uint32_t rate() const { return rate_; }
  uint32_t frameInput() const { return setup_.inputSamplesPerFrame; }
  // Samples of an unfinished frame held since the last call.
  size_t pending() const { return filled_; }

  // Frames that Encode of `count` more samples writes.
  size_t FramesFor(size_t count) const { return (filled_ + count) / frameInput(); }
  // Frames that Encode of `count` more samples and then Flush write.
  size_t FramesWithFlushFor(size_t count) const {
    return (filled_ + count + frameInput() - 1) / frameInput();
  }

  // Appends `count` samples and writes every frame they complete to
  // `frames` (room for FramesFor(count) × 38 bytes); returns that count.
  // Floating-point samples are on the full scale of 1.0 and become 16-bit
  // PCM as the quorvel tool converts them (convert/sample_conversion.h).
  size_t Encode(const int16_t* samples, size_t count, uint8_t* frames);
  size_t Encode(const float* samples, size_t count, uint8_t* frames);
  size_t Encode(const double* samples, size_t count, uint8_t* frames);
  // Writes the unfinished frame, padded with silence, and returns 1; with
  // no samples held, writes nothing and returns 0.
  size_t Flush(uint8_t* frame);

 private:
  template <typename Sample>
  size_t EncodeSamples(const Sample* samples, size_t count, uint8_t* frames);
  void EncodeFrame(uint8_t* frame);

  CodecHandle codec_;
  uint32_t rate_;
  QVEncoderSetup setup_{};
  std::array<int16_t, kMaxFrameInput> frame_{};
  size_t filled_ = 0;
};

// Coded bytes in, 16-bit PCM at 8000 Hz out.
class DecoderStream {
 public:
  // Throws std::bad_alloc when the decoder cannot be set up.
  DecoderStream();
  DecoderStream(const DecoderStream&) = delete;
  DecoderStream& operator=(const DecoderStream&) = delete;

  // Bytes of an unfinished frame held since the last call.
  size_t pending() const { return filled_; }
  // Frames that Decode of `bytes` more bytes writes.
  size_t FramesFor(size_t bytes) const { return (filled_ + bytes) / QV_FRAME_BYTES; }

  // Appends `bytes` coded bytes and decodes every frame they complete into
  // `pcm` (room for FramesFor(bytes) × 160 samples); returns that count.
  size_t Decode(const uint8_t* data, size_t bytes, int16_t* pcm);
  // Conceals `frames` lost frames in their place in the stream: writes
  // frames × 160 samples to `pcm` and moves the decoder on as decoded
  // frames would. Called between whole frames (nothing pending).
  void Conceal(size_t frames, int16_t* pcm);

 private:
  size_t DecodeWhole(const uint8_t* data, size_t frames, int16_t* pcm);

  CodecHandle codec_;
  std::array<uint8_t, QV_FRAME_BYTES> frame_{};
  size_t filled_ = 0;
};

}  // namespace quorvel::python

#endif  // QUORVEL_PYTHON_CODEC_STREAMS_H
