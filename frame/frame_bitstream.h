// Bit layout of a coded frame: 32 codewords, alternately 9 and 10 bits wide,
// packed least significant bit first into 38 bytes with no bit left over.
// Read as one little-endian 304-bit number, the frame is the sum of
// codeword i times 2^start(i), with start(2k) = 19k and start(2k+1) = 19k+9.
#ifndef QUORVEL_FRAME_FRAME_BITSTREAM_H
#define QUORVEL_FRAME_FRAME_BITSTREAM_H

#include <array>
#include <cstdint>

#include "frame/codec_constants.h"

namespace quorvel {

// Codewords are unsigned numbers held in 16 bits.
using Codeword = uint16_t;
using FrameCodewords = std::array<Codeword, kVectorsPerFrame>;

// Shapes that vector i of a frame chooses among, and the width in bits of
// its codeword: 64 shapes and 9 bits for even i, 128 and 10 for odd i.
constexpr int ShapesSearched(int index) {
  return (index & 1) ? kOddVectorShapes : kEvenVectorShapes;
}
constexpr int CodewordWidth(int index) {
  return (index & 1) ? kOddCodewordBits : kEvenCodewordBits;
}

// Writes the 32 codewords as the 38 bytes at `frame`. Every codeword must be
// within its width; the encoder never produces one that is not.
void PackFrame(uint8_t* frame, const FrameCodewords& codewords);

// Splits the 38 bytes at `frame` into 32 codewords. Every byte pattern is a
// valid frame.
void UnpackFrame(FrameCodewords& codewords, const uint8_t* frame);

}  // namespace quorvel

#endif  // QUORVEL_FRAME_FRAME_BITSTREAM_H
