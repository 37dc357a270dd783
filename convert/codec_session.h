// Codec instances as the tool uses them, through the exported functions
// only: one encoder or one decoder per object, released when it goes.
#ifndef QUORVEL_CONVERT_CODEC_SESSION_H
#define QUORVEL_CONVERT_CODEC_SESSION_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "quorvel.h"

namespace quorvel::tool {

class EncoderSession {
 public:
  // An encoder for 16-bit mono input at `rate`. Throws ToolError (kCodec,
  // naming `file`) when the library refuses.
  EncoderSession(uint32_t rate, const std::string& file);
  ~EncoderSession();
  EncoderSession(const EncoderSession&) = delete;
  EncoderSession& operator=(const EncoderSession&) = delete;

  // Input samples that each Encode takes, as the encoder reported them.
  size_t inputSamplesPerFrame() const { return setup_.inputSamplesPerFrame; }
  // Bytes that each Encode writes.
  size_t frameBytes() const { return setup_.frameBytes; }

  void Encode(const int16_t* pcm, uint8_t* frame);
  // The instance, for the library's multi-stream calls.
  QVHandle handle() const { return handle_; }

 private:
  QVHandle handle_ = nullptr;
  QVEncoderSetup setup_{};
  std::string file_;
};

class DecoderSession {
 public:
  // Throws ToolError (kCodec, naming `file`) when the library refuses.
  explicit DecoderSession(const std::string& file);
  ~DecoderSession();
  DecoderSession(const DecoderSession&) = delete;
  DecoderSession& operator=(const DecoderSession&) = delete;

  static constexpr size_t kFrameBytes = QV_FRAME_BYTES;
  static constexpr size_t kFrameSamples = QV_FRAME_SAMPLES;
  static constexpr uint32_t kSampleRate = 8000;

  // Decodes `frames` whole frames into frames * kFrameSamples samples.
  void Decode(const uint8_t* coded, size_t frames, int16_t* pcm);
  // kFrameSamples samples in place of a lost frame (QVConcealFrame).
  void Conceal(int16_t* pcm);
  // The instance, for the library's multi-stream calls.
  QVHandle handle() const { return handle_; }

 private:
  QVHandle handle_ = nullptr;
  std::string file_;
};

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_CODEC_SESSION_H
