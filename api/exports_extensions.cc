// Exported functions of the Linux library beyond the eleven of quorvel.h:
// frame-loss concealment. The same argument checks as QVDecode.
#include <cstdint>
#include <cstring>

#include "api/codec_instance.h"
#include "api/quorvel_extensions.h"
#include "processor/float_environment.h"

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

}  // extern "C"
