// Exported functions that create, initialize and run codec instances. They
// check arguments and formats, count whole frames and hand the work to the
// decoder and the encoder; nothing here throws or prints. Each runs in the
// codec's floating-point environment and gives the host's back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "api/codec_instance.h"
#include "api/quorvel.h"
#include "processor/float_environment.h"

using quorvel::CodecInstance;
using quorvel::FloatEnvironmentGuard;

extern "C" {

QV_EXPORT int32_t QV_CALL QVOpenCodec2(QVHandle* handle, uint32_t /*reserved*/) {
  const FloatEnvironmentGuard floatEnvironment;
  // An instance that nobody could reach is not created.
  if (handle == nullptr) return QV_OK;
  *handle = new (std::nothrow) CodecInstance();
  return QV_OK;
}

QV_EXPORT int32_t QV_CALL QVCloseCodec(QVHandle handle) {
  const FloatEnvironmentGuard floatEnvironment;
  delete handle;
  return QV_OK;
}

QV_EXPORT uint16_t QV_CALL QVGetNumberOfFlavors(QVHandle /*handle*/) {
  const FloatEnvironmentGuard floatEnvironment;
  return 1;
}

QV_EXPORT int32_t QV_CALL QVSetFlavor(QVHandle handle, uint16_t /*flavorIndex*/) {
  const FloatEnvironmentGuard floatEnvironment;
  return handle == nullptr ? QV_ERROR_INVALID_ARGUMENT : QV_OK;
}

QV_EXPORT int32_t QV_CALL QVInitDecoder(QVHandle handle, const QVAudioFormat* format) {
  const FloatEnvironmentGuard floatEnvironment;
  if (handle == nullptr || format == nullptr) return QV_ERROR_INVALID_ARGUMENT;
  if (format->sampleRate != 8000 || format->bitsPerSample != 16 || format->channels != 1) {
    return QV_ERROR_FORMAT;
  }
  if (handle->decoderGroup == nullptr) {
    handle->decoderGroup.reset(new (std::nothrow) quorvel::DecoderGroupSpace);
    if (handle->decoderGroup == nullptr) return QV_ERROR_FORMAT;
  }
  return quorvel::InitDecoder(handle->decoder);
}

QV_EXPORT int32_t QV_CALL QVDecode(QVHandle handle, const void* input, uint32_t inputBytes,
                                   void* output, uint32_t* outputBytes, uint32_t /*reserved*/) {
  const FloatEnvironmentGuard floatEnvironment;
  if (outputBytes != nullptr) *outputBytes = 0;
  if (handle == nullptr || input == nullptr || output == nullptr || outputBytes == nullptr) {
    return QV_ERROR_INVALID_ARGUMENT;
  }
  quorvel::DecoderState& decoder = handle->decoder;
  // Before a successful QVInitDecoder both sizes are 0: decode nothing.
  if (decoder.frameBytes == 0) return QV_OK;
  const auto* coded = static_cast<const uint8_t*>(input);
  auto* pcm = static_cast<int16_t*>(output);
  // Whole frames only, and never more than a 32-bit output length can
  // report: the caller learns what was consumed from the output length.
  const uint32_t bytesPerFrameOut = decoder.samplesPerFrame * 2;
  uint32_t frames = inputBytes / decoder.frameBytes;
  if (frames > UINT32_MAX / bytesPerFrameOut) frames = UINT32_MAX / bytesPerFrameOut;
  const bool aligned = reinterpret_cast<uintptr_t>(output) % alignof(int16_t) == 0;
  for (uint32_t f = 0; f < frames; ++f) {
    const uint8_t* frame = coded + static_cast<size_t>(f) * decoder.frameBytes;
    if (aligned) {
      quorvel::DecodeFrame(decoder, frame, pcm + static_cast<size_t>(f) * decoder.samplesPerFrame);
    } else {
      // A host's byte buffer may place the samples at an odd address.
      int16_t samples[quorvel::kFrameSamples];
      quorvel::DecodeFrame(decoder, frame, samples);
      std::memcpy(static_cast<uint8_t*>(output) + static_cast<size_t>(f) * bytesPerFrameOut,
                  samples, sizeof samples);
    }
  }
  *outputBytes = frames * bytesPerFrameOut;
  return QV_OK;
}

QV_EXPORT void QV_CALL QVFreeDecoder(QVHandle /*handle*/) {
  const FloatEnvironmentGuard floatEnvironment;
}

QV_EXPORT int32_t QV_CALL QVInitEncoder(QVHandle handle, QVEncoderSetup* setup) {
  const FloatEnvironmentGuard floatEnvironment;
  if (handle == nullptr || setup == nullptr) return QV_ERROR_INVALID_ARGUMENT;
  if (handle->encoderGroup == nullptr) {
    handle->encoderGroup.reset(new (std::nothrow) quorvel::EncoderGroupSpace);
    if (handle->encoderGroup == nullptr) return QV_ERROR_FORMAT;
  }
  // The encoder always takes its input as 16-bit mono; only the rate counts.
  const int32_t rate = static_cast<int32_t>(setup->format.sampleRate);
  uint32_t inputSamplesPerFrame = setup->inputSamplesPerFrame;
  uint32_t frameBytes = setup->frameBytes;
  const int32_t result =
      quorvel::InitEncoder(handle->encoder, rate, inputSamplesPerFrame, frameBytes);
  setup->inputSamplesPerFrame = inputSamplesPerFrame;
  setup->frameBytes = frameBytes;
  return result == 0 ? QV_OK : QV_ERROR_FORMAT;
}

QV_EXPORT int32_t QV_CALL QVEncode(QVHandle handle, const int16_t* input, uint8_t* output) {
  const FloatEnvironmentGuard floatEnvironment;
  if (handle == nullptr || input == nullptr || output == nullptr) return QV_ERROR_INVALID_ARGUMENT;
  // Before a successful QVInitEncoder, or after QVFreeEncoder, the encoder
  // has no buffers: write nothing.
  if (!quorvel::EncoderReady(handle->encoder)) return QV_ERROR_FORMAT;
  if (reinterpret_cast<uintptr_t>(input) % alignof(int16_t) != 0) {
    // A host's byte buffer may place the samples at an odd address.
    int16_t samples[quorvel::kMaxInputSamplesPerFrame];
    std::memcpy(samples, input,
                handle->encoder.frontEnd.resampler.inputSamplesPerFrame * sizeof(int16_t));
    quorvel::EncodeFrame(handle->encoder, samples, output);
  } else {
    quorvel::EncodeFrame(handle->encoder, input, output);
  }
  return QV_OK;
}

QV_EXPORT void QV_CALL QVFreeEncoder(QVHandle handle) {
  const FloatEnvironmentGuard floatEnvironment;
  if (handle != nullptr) quorvel::FreeEncoderBuffers(handle->encoder);
}

}  // extern "C"
