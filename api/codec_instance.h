// The object behind a codec handle. An instance serves one direction, as a
// decoder or as an encoder, from its initialization until it is closed.
#ifndef QUORVEL_API_CODEC_INSTANCE_H
#define QUORVEL_API_CODEC_INSTANCE_H

#include "api/quorvel.h"
#include "decoder/decoder.h"
#include "encoder/encoder.h"

// Decoder and encoder state are both kept, so that a host that misuses an
// instance in both directions gets wrong sound at worst, never a crash.
struct QVCodec {
  quorvel::DecoderState decoder;
  quorvel::EncoderState encoder;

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
