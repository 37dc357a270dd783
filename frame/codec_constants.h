// The codec's fixed sizes: the excitation vector, the coded frame and its
// codewords, the history rings, the blocks each adaptation takes in, the
// orders and windows of the three backward-adapted filters, and the scales
// between PCM and the codec's samples. A value that follows from others is
// written as that relation, so that changing one cannot leave another
// behind.
#ifndef QUORVEL_FRAME_CODEC_CONSTANTS_H
#define QUORVEL_FRAME_CODEC_CONSTANTS_H

namespace quorvel {

// Vectors and frames: one codeword per vector.
constexpr int kVectorSize = 5;                                 // samples per excitation vector
constexpr int kVectorsPerFrame = 32;                           // vectors, and codewords, per frame
constexpr int kFrameSamples = kVectorSize * kVectorsPerFrame;  // 160
constexpr int kSampleRate = 8000;                              // Hz, decoded and working rate

// A codeword is shapeIndex * kGainCount + gainIndex: a sign-and-magnitude
// gain in its low bits, the shape above.
constexpr int kGainBits = 3;
constexpr int kShapeBits = 7;
constexpr int kGainCount = 1 << kGainBits;    // 8
constexpr int kShapeCount = 1 << kShapeBits;  // 128

// Even-numbered vectors of a frame choose among the first half of the
// shapes, odd-numbered ones among all of them; the codeword is one bit
// narrower for the half.
constexpr int kEvenVectorShapes = kShapeCount / 2;             // 64
constexpr int kOddVectorShapes = kShapeCount;                  // 128
constexpr int kEvenCodewordBits = kGainBits + kShapeBits - 1;  // 9
constexpr int kOddCodewordBits = kGainBits + kShapeBits;       // 10
static_assert(kEvenVectorShapes * kGainCount == 1 << kEvenCodewordBits, "even codeword width");
static_assert(kOddVectorShapes * kGainCount == 1 << kOddCodewordBits, "odd codeword width");

// The frame: the codewords packed with no bit left over.
constexpr int kFrameBits = kVectorsPerFrame / 2 * (kEvenCodewordBits + kOddCodewordBits);  // 304
constexpr int kFrameBytes = kFrameBits / 8;                                                // 38
static_assert(kVectorsPerFrame % 2 == 0 && kFrameBits % 8 == 0, "a frame ends on a whole byte");

// History rings: 12 slots of one vector each.
constexpr int kHistorySlots = 12;
constexpr int kHistoryLength = kHistorySlots * kVectorSize;  // 60

// Every adaptation takes in what arrived since the previous one, 8 vectors
// apart: their samples and their log-gains, one per vector.
constexpr int kVectorsPerAdaptation = 8;
constexpr int kAdaptationBlock = kVectorsPerAdaptation * kVectorSize;  // 40 samples
constexpr int kGainBlock = kVectorsPerAdaptation;                      // 8 log-gains
static_assert(kAdaptationBlock <= kHistoryLength && kGainBlock <= kHistorySlots,
              "the rings hold one adaptation's block");

// Orders of the backward-adapted filters, and the explicit part of each
// one's hybrid window: the newest values, windowed afresh at every update.
constexpr int kSynthesisOrder = 36;
constexpr int kGainPredictorOrder = 10;
constexpr int kWeightingOrder = 10;
constexpr int kSynthesisWindowExplicit = 35;
constexpr int kGainWindowExplicit = 20;
constexpr int kWeightingWindowExplicit = 30;

// Sample scales. The codec works on the 16-bit PCM scale divided by 8, and
// decoding multiplies by 6, so decoded PCM has 6/8 = 3/4 of the amplitude
// that went into the encoder.
constexpr int kInputScaleDivisor = 8;
constexpr float kWorkingScale = 1.0f / kInputScaleDivisor;  // exactly 0.125
constexpr int kOutputScale = 6;
constexpr double kDecodedAmplitude = static_cast<double>(kOutputScale) / kInputScaleDivisor;

}  // namespace quorvel

#endif  // QUORVEL_FRAME_CODEC_CONSTANTS_H
