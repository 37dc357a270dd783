// The object behind a codec handle. An instance serves one direction, as a
// decoder or as an encoder, from its initialization until it is closed.
#ifndef QUORVEL_API_CODEC_INSTANCE_H
#define QUORVEL_API_CODEC_INSTANCE_H

#include <cstdint>
#include <memory>

#include "api/quorvel.h"
#include "decoder/decoder.h"
#include "decoder/vector_synthesis.h"
#include "encoder/encoder.h"
#include "encoder/encoder_filtering.h"
#include "frame/codec_constants.h"

// The public header's frame sizes are the codec's own.
static_assert(QV_FRAME_BYTES == quorvel::kFrameBytes, "bytes per coded frame");
static_assert(QV_FRAME_SAMPLES == quorvel::kFrameSamples, "samples per decoded frame");
static_assert(QV_FRAME_PCM_BYTES == quorvel::kFrameSamples * sizeof(int16_t),
              "PCM bytes per frame");

// Decoder and encoder state are both kept, so that a host that misuses an
// instance in both directions gets wrong sound at worst, never a crash.
struct QVCodec {
  quorvel::DecoderState decoder;
  quorvel::EncoderState encoder;
  // The last multi-stream call that listed this instance: how such a call
  // finds an instance listed twice without memory of its own.
  uint64_t streamCallMark = 0;
  // Where a multi-stream call that lists this instance first in a group
  // keeps the group's lanes, allocated by the set-up of its direction: the
  // call's own stack holds only the values of the vector.
  std::unique_ptr<quorvel::DecoderGroupSpace> decoderGroup;
  std::unique_ptr<quorvel::EncoderGroupSpace> encoderGroup;

  QVCodec() = default;
  QVCodec(const QVCodec&) = delete;
  QVCodec& operator=(const QVCodec&) = delete;
  // An encoder closed without QVFreeEncoder still releases its buffers:
  // nothing else can reach them.
  ~QVCodec() { quorvel::FreeEncoderBuffers(encoder); }
};

namespace quorvel {
using CodecInstance = ::QVCodec;
}

#endif  // QUORVEL_API_CODEC_INSTANCE_H
