/* A host written in C, compiled against quorvel.h as a C compiler reads it
 * and linked against the import library: one frame encoded and decoded, and
 * a property read. c_host_test.cc checks what it reports. */
#include "tests/wine/c_host.h"

#include <stddef.h>
#include <string.h>

#include "api/quorvel.h"

CHostReport RunCHost(void) {
  CHostReport report = {0, 0, 0};
  QVHandle encoder = NULL;
  QVHandle decoder = NULL;
  QVEncoderSetup setup = {0, 0, {8000, 16, 1}};
  QVAudioFormat format = {8000, 16, 1};
  int16_t pcm[QV_FRAME_SAMPLES];
  uint8_t frame[QV_FRAME_BYTES];
  uint16_t size = 0;
  const void* bits = QVGetFlavorProperty(NULL, 0, QV_PROPERTY_FRAME_BITS, &size);
  if (bits != NULL && size == sizeof report.frameBits) memcpy(&report.frameBits, bits, size);

  memset(pcm, 0, sizeof pcm);
  QVOpenCodec2(&encoder, 0);
  QVOpenCodec2(&decoder, 0);
  if (QVInitEncoder(encoder, &setup) == QV_OK && QVInitDecoder(decoder, &format) == QV_OK) {
    report.frameBytes = setup.frameBytes;
    QVEncode(encoder, pcm, frame);
    QVDecode(decoder, frame, sizeof frame, pcm, &report.decodedBytes, 0);
  }
  QVFreeEncoder(encoder);
  QVFreeDecoder(decoder);
  QVCloseCodec(encoder);
  QVCloseCodec(decoder);
  return report;
}
