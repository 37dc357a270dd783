// The one rounding point between an audio file and the encoder, and the
// channel mixdown before it.
#include "convert/sample_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quorvel::tool {
namespace {

// Pins how samples on a scale of plus or minus 1 become 16-bit integers, and how interleaved
// frames become one channel. The parameterised test feeds each value to both ToPcm16 and
// ClipsAtPcm16, so the clip check cannot drift from the conversion, while MixToMono is called on
// small buffers of its own. The round trip can ask for equality because dividing a 16-bit integer
// by 32768 is exact in a double.
TEST(ToPcm16, EverySixteenBitValueSurvivesTheNormalisedScale) {
  // libsndfile reads 16-bit PCM as value / 32768; encoding such a file must
  // see the file's own samples.
  for (int value = -32768; value <= 32767; ++value) {
    // ASSERT stops at the first wrong value instead of reporting up to 65536 of them.
    ASSERT_EQ(ToPcm16(value / 32768.0), value);
  }
}

struct Rounding {
  const char* name;
  friend void PrintTo(const Rounding& row, std::ostream* os) { *os << row.name; }
  // Dividing by 32768 only changes the exponent, so a half such as 2.5 is still an exact tie when
  // ToPcm16 gets it.
  double pcmScale;  // the sample times 32768
  int16_t expected;
};

class ToPcm16Rounding : public ::testing::TestWithParam<Rounding> {};

TEST_P(ToPcm16Rounding, RoundsToNearestHalvesToEvenAndClips) {
  EXPECT_EQ(ToPcm16(GetParam().pcmScale / 32768.0), GetParam().expected);
  // Clipped is what rounding alone would have put beyond 16 bits.
  const double rounded = std::nearbyint(GetParam().pcmScale);
  // NaN fails both comparisons, so it converts to 0 without counting as clipped; the infinities do
  // count.
  EXPECT_EQ(ClipsAtPcm16(GetParam().pcmScale / 32768.0), rounded > 32767.0 || rounded < -32768.0);
}

TEST(ClipsAtPcm16, CountsOnlyWhatRoundingPutsBeyondSixteenBits) {
  EXPECT_FALSE(ClipsAtPcm16(32767.49 / 32768.0));
  EXPECT_TRUE(ClipsAtPcm16(32767.5 / 32768.0));  // to even: 32768
  EXPECT_TRUE(ClipsAtPcm16(1.0));
  // The range is lopsided: -1.0 is -32768, which fits, while 1.0 is 32768, one above the top.
  EXPECT_FALSE(ClipsAtPcm16(-1.0));
  EXPECT_FALSE(ClipsAtPcm16(-32768.5 / 32768.0));  // to even: -32768
  EXPECT_TRUE(ClipsAtPcm16(-32768.51 / 32768.0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToPcm16Rounding,
    ::testing::Values(
        Rounding{"HalfDownToEvenZero", 0.5, 0}, Rounding{"HalfUpToEvenTwo", 1.5, 2},
        Rounding{"HalfDownToEvenTwo", 2.5, 2}, Rounding{"NegativeHalfToZero", -0.5, 0},
        Rounding{"NegativeHalfToMinusTwo", -1.5, -2}, Rounding{"BelowHalf", 100.49, 100},
        Rounding{"AboveHalf", 100.51, 101}, Rounding{"RoundsUpToTheTop", 32766.6, 32767},
        Rounding{"FullScaleClips", 32768.0, 32767}, Rounding{"OverFullScaleClips", 65536.0, 32767},
        Rounding{"NegativeFullScale", -32768.0, -32768},
        Rounding{"UnderNegativeFullScaleClips", -40000.0, -32768},
        Rounding{"InfinityClips", std::numeric_limits<double>::infinity(), 32767},
        Rounding{"MinusInfinityClips", -std::numeric_limits<double>::infinity(), -32768},
        Rounding{"NanIsSilence", std::numeric_limits<double>::quiet_NaN(), 0}),
    [](const ::testing::TestParamInfo<Rounding>& info) { return info.param.name; });

TEST(MixToMono, TakesTheMeanOfTheChannelsOfEachFrame) {
  const std::vector<double> stereo = {0.25, 0.75, -1.0, 1.0, 0.5, 0.5};
  std::vector<double> mono(3);
  MixToMono(stereo.data(), 3, 2, mono.data());
  EXPECT_EQ(mono, (std::vector<double>{0.5, 0.0, 0.5}));

  const std::vector<double> three = {0.3, 0.6, 0.9, -0.3, 0.0, 0.0};
  MixToMono(three.data(), 2, 3, mono.data());
  // Tenths are not exact in binary, so (0.3 + 0.6 + 0.9) / 3 is compared within a few units in the
  // last place.
  EXPECT_DOUBLE_EQ(mono[0], 0.6);
  EXPECT_DOUBLE_EQ(mono[1], -0.1);
}

TEST(MixToMono, WorksInPlace) {
  std::vector<double> samples = {1.0, 3.0, 5.0, 7.0, -2.0, -4.0};
  // Frame f is read from 2f onwards and written at f, so going forwards overwrites no sample still
  // to be read.
  MixToMono(samples.data(), 3, 2, samples.data());
  EXPECT_EQ(samples[0], 2.0);
  EXPECT_EQ(samples[1], 6.0);
  EXPECT_EQ(samples[2], -3.0);
}

TEST(MixToMono, OneChannelIsCopied) {
  const std::vector<double> in = {0.125, -0.5};
  std::vector<double> out(2);
  MixToMono(in.data(), 2, 1, out.data());
  EXPECT_EQ(out, in);
}

}  // namespace
}  // namespace quorvel::tool
