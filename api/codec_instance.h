// The object behind a codec handle. An instance serves one direction, as a
// decoder or as an encoder, from its initialization until it is closed.
#ifndef QUORVEL_API_CODEC_INSTANCE_H
#define QUORVEL_API_CODEC_INSTANCE_H

#include "api/quorvel.h"
#include "decoder/decoder.h"

struct QVCodec {
  quorvel::DecoderState decoder;
};

namespace quorvel {
using CodecInstance = ::QVCodec;
}

#endif  // QUORVEL_API_CODEC_INSTANCE_H
