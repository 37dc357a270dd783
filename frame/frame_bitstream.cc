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

void UnpackFrame(FrameCodewords& codewords, const uint8_t* frame) {
  codewords.fill(0);
  int current = 0;
  int used = 0;
  for (int k = 0; k < kFrameBytes; ++k) {
    const int left = CodewordWidth(current) - used;
    const uint32_t byte = frame[k];
    if (left < 8) {
      codewords[current] += static_cast<Codeword>((byte & ((1u << left) - 1)) << used);
      ++current;
      codewords[current] += static_cast<Codeword>(byte >> left);
      used = 8 - left;
    } else {
      codewords[current] += static_cast<Codeword>(byte << used);
      if (left == 8) {
        ++current;
        used = 0;
      } else {
        used += 8;
      }
    }
  }
}

}  // namespace quorvel
