// Instances of the exported interface prepared as a decoder or as an
// encoder at one rate, for the tests of the calls that take them; each
// expects its set-up to succeed.
#ifndef QUORVEL_TESTS_SUPPORT_CODEC_INSTANCES_H
#define QUORVEL_TESTS_SUPPORT_CODEC_INSTANCES_H

#include <gtest/gtest.h>

#include <cstdint>

#include "api/quorvel.h"

namespace quorvel::testing_support {

inline QVHandle OpenDecoder() {
  QVHandle handle = nullptr;
  QVOpenCodec2(&handle, 0);
  const QVAudioFormat format = {8000, 16, 1};
  EXPECT_EQ(QVInitDecoder(handle, &format), QV_OK);
  return handle;
}

// `samples` receives the input samples each QVEncode of it reads.
inline QVHandle OpenEncoder(uint32_t rate, uint32_t& samples) {
  QVHandle handle = nullptr;
  QVOpenCodec2(&handle, 0);
  QVEncoderSetup setup{0, 0, {rate, 16, 1}};
  EXPECT_EQ(QVInitEncoder(handle, &setup), QV_OK);
  samples = setup.inputSamplesPerFrame;
  return handle;
}

}  // namespace quorvel::testing_support

#endif  // QUORVEL_TESTS_SUPPORT_CODEC_INSTANCES_H
