// Both directions take the codewords in pairs of one even and one odd
// codeword: 19 bits, from bit 19k of the frame for pair k.
#include "frame/frame_bitstream.h"

namespace quorvel {

// Packing takes the codewords two at a time too: each pair's 19 bits join
// the bits not yet written, and every whole byte among them goes out. The
// loop unrolled, every shift and byte count is a constant.
void PackFrame(uint8_t* frame, const FrameCodewords& codewords) {
  constexpr int kPairBits = kEvenCodewordBits + kOddCodewordBits;
  uint64_t pending = 0;  // the oldest bit lowest
  int held = 0;
  int k = 0;
#pragma GCC unroll 16
  for (int pair = 0; pair < kVectorsPerFrame / 2; ++pair) {
    const uint64_t low = codewords[2 * pair];
    const uint64_t high = codewords[2 * pair + 1];
    const uint64_t bits = low | (high << kEvenCodewordBits);
    pending |= bits << held;
    held += kPairBits;
    while (held >= 8) {
      frame[k++] = static_cast<uint8_t>(pending);
      pending >>= 8;
      held -= 8;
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
