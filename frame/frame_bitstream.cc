// Packing walks the frame byte by byte, tracking the current codeword and
// how many of its bits are already placed; a byte where a codeword ends takes
// the low bits of the next one in its top bits.
#include "frame/frame_bitstream.h"

namespace quorvel {

void PackFrame(uint8_t* frame, const FrameCodewords& codewords) {
  int current = 0;
  int used = 0;
  for (int k = 0; k < kFrameBytes; ++k) {
    const int left = CodewordWidth(current) - used;
    uint32_t byte = static_cast<uint32_t>(codewords[current]) >> used;
    if (left < 8) {
      // The next codeword starts inside this byte; codeword 31 ends exactly
      // at the end of byte 37, so this never reads past the last one.
      byte += static_cast<uint32_t>(codewords[current + 1]) << left;
    }
    frame[k] = static_cast<uint8_t>(byte);
    if (left <= 8) {
      ++current;
      used = 8 - left;
    } else {
      used += 8;
    }
  }
}

// Unpacking takes the codewords two at a time: a pair fills 19 bits from
// bit 19k, which lie within the four bytes from byte 19k / 8 (it starts at
// most 7 bits into the first); the last pair's lie within the last three.
void UnpackFrame(FrameCodewords& codewords, const uint8_t* frame) {
  constexpr int kPairBits = kEvenCodewordBits + kOddCodewordBits;
  static_assert(7 + kPairBits <= 32, "a pair within four bytes");
  static_assert((kFrameBits - kPairBits) % 8 + kPairBits <= 24, "the last pair within three");
#pragma GCC unroll 16
  for (int k = 0; k < kVectorsPerFrame / 2; ++k) {
    const int start = kPairBits * k;
    const uint8_t* bytes = frame + start / 8;
    uint32_t bits = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16;
    if (start / 8 + 3 < kFrameBytes) bits |= uint32_t{bytes[3]} << 24;
    bits >>= start % 8;
    codewords[2 * k] = static_cast<Codeword>(bits & ((1u << kEvenCodewordBits) - 1));
    codewords[2 * k + 1] =
        static_cast<Codeword>(bits >> kEvenCodewordBits & ((1u << kOddCodewordBits) - 1));
  }
}

}  // namespace quorvel
