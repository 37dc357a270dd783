// Codebook tables and codevectors against the listed values.
#include "frame/codebooks.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The expected samples are compared with exact float equality, so a codevector that differs only
// in its rounding fails.
struct CodevectorCase {
  Codeword codeword;
  ShapeVector expected;
};

// These are the two ends of the codeword range. Codeword 1023 is shape 127 with gain index 7, so
// its fourth sample is 4064 / 2048 * -2.763427734375, about -5.48368.
const CodevectorCase kCodevectorCases[] = {
    {0,
     {0.168182373046875f, -0.7427215576171875f, -0.3157196044921875f, -0.4506683349609375f,
      -0.6427688598632812f}},
    {1023,
     {-0.8176939487457275f, -2.722947835922241f, 1.7757182121276855f, -5.483676910400391f,
      -0.5370333194732666f}},
};

class CodevectorTest : public testing::TestWithParam<CodevectorCase> {};

TEST_P(CodevectorTest, MatchesListedValues) {
  const ShapeVector v = MakeCodevector(GetParam().codeword);
  for (int i = 0; i < kVectorSize; ++i) EXPECT_EQ(v[i], GetParam().expected[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Codewords, CodevectorTest, testing::ValuesIn(kCodevectorCases));

TEST(CodebooksTest, GainTablesHoldListedValues) {
  const auto& g = GainCodebook;
  const float levels[] = {0.515625f, 0.90234375f, 1.5791015625f, 2.763427734375f};
  const float squares[] = {0.265869140625f, 0.8142242431640625f, 2.4935617446899414f,
                           7.636532783508301f};
  // Entries 4 to 7 mirror 0 to 3 with the sign flipped, so levels and doubled levels change sign
  // while the squares repeat.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g.gainLevels[i], levels[i]);
    EXPECT_EQ(g.gainLevels[i + 4], -levels[i]);
    EXPECT_EQ(g.gainLevelsDoubled[i], 2 * levels[i]);
    EXPECT_EQ(g.gainLevelsDoubled[i + 4], -2 * levels[i]);
    EXPECT_EQ(g.gainLevelsSquared[i], squares[i]);
    EXPECT_EQ(g.gainLevelsSquared[i + 4], squares[i]);
  }
  // Each threshold is the midpoint of two neighbouring magnitudes, as in (0.515625 + 0.90234375) /
  // 2 = 0.708984375.
  EXPECT_EQ(g.gainThresholds[0], 0.708984375f);
  EXPECT_EQ(g.gainThresholds[1], 1.24072265625f);
  EXPECT_EQ(g.gainThresholds[2], 2.1712646484375f);
}

// The low three bits hold the gain index and the bits above them the shape: 511 = 63 * 8 + 7 and
// 58 * 8 + 0 = 464.
TEST(CodebooksTest, SignBitNegatesAndSplitIsShapeTimesEight) {
  EXPECT_EQ(ShapeIndex(511), 63);
  EXPECT_EQ(GainIndex(511), 7);
  EXPECT_EQ(MakeCodeword(58, 0), 464);
  for (Codeword c = 0; c < 1024; ++c) {
    // Codewords with the sign bit set are reached below as c | 4, so each pair is compared once.
    if (c & 4) continue;
    const ShapeVector pos = MakeCodevector(c);
    const ShapeVector neg = MakeCodevector(static_cast<Codeword>(c | 4));
    for (int i = 0; i < kVectorSize; ++i) ASSERT_EQ(neg[i], -pos[i]);
  }
  // Shape 6 has a zero fifth sample whatever the gain.
  for (int gain = 0; gain < 8; ++gain) EXPECT_EQ(MakeCodevector(MakeCodeword(6, gain))[4], 0.0f);
}

// Dividing by 2048, a power of two, is exact for these integers, so equality needs no tolerance.
TEST(CodebooksTest, ShapeTableSpotValues) {
  EXPECT_EQ(ShapeCodebook[21][4], 16830 / 2048.0f);   // largest value
  EXPECT_EQ(ShapeCodebook[29][2], -17466 / 2048.0f);  // smallest value
  EXPECT_EQ(ShapeCodebook[127][3], 4064 / 2048.0f);
}

}  // namespace
}  // namespace quorvel
