// Excitation codebooks shared by encoder and decoder: the 128-row shape
// codebook of 5-sample vectors and the 3-bit sign-and-magnitude gain
// codebook with the three tables that the encoder's search derives from it.
// A codeword is shapeIndex * 8 + gainIndex.
#ifndef QUORVEL_FRAME_CODEBOOKS_H
#define QUORVEL_FRAME_CODEBOOKS_H

#include <array>

#include "frame/codec_constants.h"
#include "frame/frame_bitstream.h"

namespace quorvel {

using ShapeVector = std::array<float, kVectorSize>;

constexpr int ShapeIndex(Codeword codeword) { return codeword >> kGainBits; }
constexpr int GainIndex(Codeword codeword) { return codeword & (kGainCount - 1); }
constexpr Codeword MakeCodeword(int shapeIndex, int gainIndex) {
  return static_cast<Codeword>(shapeIndex * kGainCount + gainIndex);
}

// Rows [shapeIndex][sample], sample 0 oldest; every value a multiple of 1/2048.
extern const std::array<ShapeVector, kShapeCount> ShapeCodebook;

struct GainCodebookTables {
  std::array<float, kGainCount> gainLevels;         // 0..3 positive, 4..7 their negatives
  std::array<float, kGainCount> gainLevelsDoubled;  // exactly twice each level
  std::array<float, kGainCount> gainLevelsSquared;  // each level squared, rounded to single
  std::array<float, 3> gainThresholds;              // midpoints between adjacent magnitudes
};
extern const GainCodebookTables GainCodebook;

// The codevector of a codeword: gain level times shape row, each product
// rounded to single precision.
ShapeVector MakeCodevector(Codeword codeword);

}  // namespace quorvel

#endif  // QUORVEL_FRAME_CODEBOOKS_H
