// Multi-byte values as the library's byte streams carry them: property
// values, and the tools' WAV headers and raw PCM, are little-endian by
// definition, whatever order the host keeps them in memory. (A coded frame
// is little-endian too, but is packed bit by bit in frame_bitstream.) The
// helpers work on values with shifts and never look at a value's memory,
// so they give the same bytes on a big-endian host; the codec's own PCM
// (int16_t arrays in and out of the library) stays in the host's order.
#ifndef QUORVEL_FRAME_BYTE_ORDER_H
#define QUORVEL_FRAME_BYTE_ORDER_H

#include <cstdint>

namespace quorvel {

// The `count` (1 to 4) low bytes of `value` at `at`, least significant first.
constexpr void StoreLittleEndian(uint8_t* at, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The number whose `count` (1 to 4) bytes at `at` come least significant first.
constexpr uint32_t LoadLittleEndian(const uint8_t* at, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

// A 16-bit sample as two bytes, and back (two's complement both ways).
constexpr void StoreSample(uint8_t* at, int16_t sample) {
  StoreLittleEndian(at, static_cast<uint16_t>(sample), 2);
}
constexpr int16_t LoadSample(const uint8_t* at) {
  return static_cast<int16_t>(LoadLittleEndian(at, 2));
}

}  // namespace quorvel

#endif  // QUORVEL_FRAME_BYTE_ORDER_H
