// Exported functions of the Linux library beyond the eleven of quorvel.h:
// frame-loss concealment, with the argument checks of QVDecode, and many
// streams in one call, checked whole before any stream moves.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "api/codec_instance.h"
#include "api/quorvel_extensions.h"
#include "processor/float_environment.h"

namespace {

using quorvel::kStreamsPerGroup;

// Every multi-stream call takes a mark of its own.
std::atomic<uint64_t> lastStreamCall{0};

// The checks common to both directions: the arrays present (unless there
// are no streams), every entry present, no instance twice (each instance
// is stamped with this call's mark; one that already carries it is a
// repeat), and every instance ready.
template <typename Input, typename Output, typename Ready>
int32_t CheckStreams(const QVHandle* handles, const Input* inputs, const Output* outputs,
                     uint32_t count, Ready ready) {
  if (count == 0) return QV_OK;
  if (handles == nullptr || inputs == nullptr || outputs == nullptr) {
    return QV_ERROR_INVALID_ARGUMENT;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (handles[i] == nullptr || inputs[i] == nullptr || outputs[i] == nullptr) {
      return QV_ERROR_INVALID_ARGUMENT;
    }
  }
  const uint64_t mark = lastStreamCall.fetch_add(1, std::memory_order_relaxed) + 1;
  for (uint32_t i = 0; i < count; ++i) {
    if (handles[i]->streamCallMark == mark) return QV_ERROR_INVALID_ARGUMENT;
    handles[i]->streamCallMark = mark;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!ready(*handles[i])) return QV_ERROR_FORMAT;
  }
  return QV_OK;
}

}  // namespace

extern "C" {

QV_EXPORT int32_t QV_CALL QVConcealFrame(QVHandle handle, void* output, uint32_t* outputBytes) {
  const quorvel::FloatEnvironmentGuard floatEnvironment;
  if (outputBytes != nullptr) *outputBytes = 0;
  if (handle == nullptr || output == nullptr || outputBytes == nullptr) {
    return QV_ERROR_INVALID_ARGUMENT;
  }
  quorvel::DecoderState& decoder = handle->decoder;
  // Before a successful QVInitDecoder: nothing to conceal, as QVDecode.
  if (decoder.frameBytes == 0) return QV_OK;
  // Concealed into a buffer of its own: a host's byte buffer may place the
  // samples at an odd address.
  int16_t samples[quorvel::kFrameSamples];
  quorvel::ConcealFrame(decoder, samples);
  std::memcpy(output, samples, sizeof samples);
  *outputBytes = sizeof samples;
  return QV_OK;
}

QV_EXPORT int32_t QV_CALL QVDecodeStreams(const QVHandle* handles, const void* const* inputs,
                                          void* const* outputs, uint32_t count) {
  const quorvel::FloatEnvironmentGuard floatEnvironment;
  const int32_t checked = CheckStreams(handles, inputs, outputs, count, [](const QVCodec& codec) {
    return codec.decoder.frameBytes != 0;
  });
  if (checked != QV_OK) return checked;
  for (uint32_t first = 0; first < count; first += kStreamsPerGroup) {
    const int size = static_cast<int>(std::min<uint32_t>(kStreamsPerGroup, count - first));
    quorvel::DecoderState* states[kStreamsPerGroup];
    const uint8_t* frames[kStreamsPerGroup];
    // Decoded into buffers of the library's own, in the group's instance: a
    // host's byte buffer may place the samples at an odd address.
    quorvel::DecoderGroupSpace& space = *handles[first]->decoderGroup;
    int16_t(&samples)[kStreamsPerGroup][quorvel::kFrameSamples] = space.pcm;
    int16_t* pcm[kStreamsPerGroup];
    for (int s = 0; s < size; ++s) {
      states[s] = &handles[first + s]->decoder;
      frames[s] = static_cast<const uint8_t*>(inputs[first + s]);
      pcm[s] = samples[s];
    }
    quorvel::DecodeFrames(states, frames, pcm, size, space);
    for (int s = 0; s < size; ++s) std::memcpy(outputs[first + s], samples[s], sizeof samples[s]);
  }
  return QV_OK;
}

QV_EXPORT int32_t QV_CALL QVEncodeStreams(const QVHandle* handles, const int16_t* const* inputs,
                                          uint8_t* const* outputs, uint32_t count) {
  const quorvel::FloatEnvironmentGuard floatEnvironment;
  const int32_t checked = CheckStreams(handles, inputs, outputs, count, [](const QVCodec& codec) {
    return quorvel::EncoderReady(codec.encoder);
  });
  if (checked != QV_OK) return checked;
  for (uint32_t first = 0; first < count; first += kStreamsPerGroup) {
    const int size = static_cast<int>(std::min<uint32_t>(kStreamsPerGroup, count - first));
    quorvel::EncoderState* states[kStreamsPerGroup];
    const int16_t* frames[kStreamsPerGroup];
    uint8_t* const* coded = outputs + first;
    for (int s = 0; s < size; ++s) {
      states[s] = &handles[first + s]->encoder;
      frames[s] = inputs[first + s];
    }
    // Input at an odd address is copied into a buffer of the library's own,
    // one stream at a time.
    int16_t aligned[quorvel::kMaxInputSamplesPerFrame];
    int unalignedFirst = size;
    for (int s = 0; s < size; ++s) {
      if (reinterpret_cast<uintptr_t>(frames[s]) % alignof(int16_t) != 0) {
        unalignedFirst = s;
        break;
      }
    }
    quorvel::EncoderGroupSpace& space = *handles[first]->encoderGroup;
    quorvel::EncodeFrames(states, frames, coded, nullptr, unalignedFirst, space);
    for (int s = unalignedFirst; s < size; ++s) {
      const int16_t* frame = frames[s];
      if (reinterpret_cast<uintptr_t>(frame) % alignof(int16_t) != 0) {
        std::memcpy(aligned, frame,
                    states[s]->frontEnd.resampler.inputSamplesPerFrame * sizeof(int16_t));
        frame = aligned;
      }
      quorvel::EncodeFrame(*states[s], frame, coded[s]);
    }
  }
  return QV_OK;
}

}  // extern "C"
