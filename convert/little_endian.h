// The little-endian byte order of WAV headers, raw PCM and the library's
// property values, written with shifts so that a big-endian host gives the
// same bytes. The tools keep their own few lines instead of reaching into
// the codec's internals.
#ifndef QUORVEL_CONVERT_LITTLE_ENDIAN_H
#define QUORVEL_CONVERT_LITTLE_ENDIAN_H

#include <cstdint>

namespace quorvel::tool {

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

// A 16-bit sample as two bytes (two's complement).
constexpr void StoreSample(uint8_t* at, int16_t sample) {
  StoreLittleEndian(at, static_cast<uint16_t>(sample), 2);
}

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_LITTLE_ENDIAN_H
