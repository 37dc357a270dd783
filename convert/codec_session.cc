/*
 * Ties a codec instance to the lifetime of one object and turns failing results into ToolError.
 * Each constructor gets a handle from OpenInstance and then initialises it for encoding or
 * decoding; the destructor undoes the two steps in reverse order. Encode, Decode and Conceal all
 * work on that handle.
 */
#include "convert/codec_session.h"

#include "convert/tool_error.h"
#include "quorvel_extensions.h"

namespace quorvel::tool {
namespace {

std::string ResultText(int32_t result) {
  if (result == QV_ERROR_FORMAT) return "unsupported format";
  if (result == QV_ERROR_INVALID_ARGUMENT) return "invalid argument";
  return "result " + std::to_string(result);
}

QVHandle OpenInstance(const std::string& file) {
  QVHandle handle = nullptr;
  QVOpenCodec2(&handle, 0);
  if (handle == nullptr) {
    throw ToolError(ExitStatus::kCodec, file, "the codec could not create an instance");
  }
  return handle;
}

}  // namespace

EncoderSession::EncoderSession(uint32_t rate, const std::string& file)
    : handle_(OpenInstance(file)), file_(file) {
  setup_.format = QVAudioFormat{rate, 16, 1};
  // Only format is set beforehand. inputSamplesPerFrame() and frameBytes() return what setup_
  // holds after this call, so size buffers from them.
  const int32_t result = QVInitEncoder(handle_, &setup_);
  if (result != QV_OK) {
    // A constructor that throws gets no destructor call, so the handle has to be closed here.
    QVCloseCodec(handle_);
    throw ToolError(
        ExitStatus::kCodec, file_,
        "the encoder refused " + std::to_string(rate) + " Hz input (" + ResultText(result) + ")");
  }
}

EncoderSession::~EncoderSession() {
  QVFreeEncoder(handle_);
  QVCloseCodec(handle_);
}

// No lengths are passed: pcm must hold inputSamplesPerFrame() samples and frame must have room for
// frameBytes() bytes.
void EncoderSession::Encode(const int16_t* pcm, uint8_t* frame) {
  const int32_t result = QVEncode(handle_, pcm, frame);
  if (result != QV_OK) {
    throw ToolError(ExitStatus::kCodec, file_, "the encoder failed (" + ResultText(result) + ")");
  }
}

DecoderSession::DecoderSession(const std::string& file) : handle_(OpenInstance(file)), file_(file) {
  const QVAudioFormat format{kSampleRate, 16, 1};
  const int32_t result = QVInitDecoder(handle_, &format);
  if (result != QV_OK) {
    QVCloseCodec(handle_);
    throw ToolError(ExitStatus::kCodec, file_,
                    "the decoder refused 8000 Hz 16-bit mono (" + ResultText(result) + ")");
  }
}

DecoderSession::~DecoderSession() {
  QVFreeDecoder(handle_);
  QVCloseCodec(handle_);
}

void DecoderSession::Decode(const uint8_t* coded, size_t frames, int16_t* pcm) {
  uint32_t pcmBytes = 0;
  // The byte count is passed in 32 bits, so frames * kFrameBytes must stay below 2^32.
  const int32_t result =
      QVDecode(handle_, coded, static_cast<uint32_t>(frames * kFrameBytes), pcm, &pcmBytes, 0);
  // Each sample takes two bytes. A good result with another byte count also throws, so a normal
  // return means that the full number of samples was reported.
  if (result != QV_OK || pcmBytes != frames * kFrameSamples * 2) {
    throw ToolError(ExitStatus::kCodec, file_, "the decoder failed (" + ResultText(result) + ")");
  }
}

void DecoderSession::Conceal(int16_t* pcm) {
  uint32_t pcmBytes = 0;
  const int32_t result = QVConcealFrame(handle_, pcm, &pcmBytes);
  if (result != QV_OK || pcmBytes != kFrameSamples * 2) {
    throw ToolError(ExitStatus::kCodec, file_,
                    "the decoder failed to conceal a frame (" + ResultText(result) + ")");
  }
}

}  // namespace quorvel::tool
