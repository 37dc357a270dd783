// Segmental SNR: the reference is 3/4 of the codec's input, segments of 160
// samples, -10..60 dB per segment, silent segments left out.
#include "tools/segmental_snr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "frame/codec_constants.h"

namespace quorvel::tool {
namespace {

// The tool keeps the decoder's output gain of its own; it must be the codec's.
static_assert(kDecoderOutputGain == kDecodedAmplitude);

// A loud tone whose samples are multiples of 4, so 3/4 of it is exact.
std::vector<int16_t> Tone(size_t count) {
  std::vector<int16_t> tone(count);
  for (size_t i = 0; i < count; ++i) {
    tone[i] =
        static_cast<int16_t>(4 * std::lround(2000.0 * std::sin(0.3 * static_cast<double>(i))));
  }
  return tone;
}

std::vector<int16_t> Scaled(const std::vector<int16_t>& in, double gain) {
  std::vector<int16_t> out(in.size());
  for (size_t i = 0; i < in.size(); ++i) out[i] = static_cast<int16_t>(std::lround(gain * in[i]));
  return out;
}

double MeasureDb(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded) {
  SegmentalSnr snr;
  snr.Add(input.data(), decoded.data(), input.size());
  return snr.MeanDb();
}

struct Decoding {
  const char* name;
  friend void PrintTo(const Decoding& row, std::ostream* os) { *os << row.name; }
  double gain;  // decoded = gain * input
  double expectedDb;
};

class SegmentalSnrOfScaledOutput : public ::testing::TestWithParam<Decoding> {};

TEST_P(SegmentalSnrOfScaledOutput, MeasuresAgainstThreeQuartersOfTheInput) {
  const std::vector<int16_t> input = Tone(3 * kSnrSegmentSamples);
  EXPECT_NEAR(MeasureDb(input, Scaled(input, GetParam().gain)), GetParam().expectedDb, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Gains, SegmentalSnrOfScaledOutput,
                         ::testing::Values(
                             // The decoder's own gain: no error at all, clamped to the top.
                             Decoding{"ExactDecoderGain", 0.75, kSnrMaxDb},
                             // Error as large as the reference: 0 dB.
                             Decoding{"Silence", 0.0, 0.0},
                             // Error twice the reference: -6.02 dB.
                             Decoding{"Inverted", -0.75, -20.0 * std::log10(2.0)},
                             // The input itself, taken for the decoded output: error 1/3 of it.
                             Decoding{"UnitGainIsWrong", 1.0, 20.0 * std::log10(3.0)},
                             // Error 13/3 of the reference: -12.7 dB, clamped.
                             Decoding{"FarOffClampsAtTheBottom", 4.0, kSnrMinDb}),
                         [](const ::testing::TestParamInfo<Decoding>& info) {
                           return info.param.name;
                         });

TEST(SegmentalSnr, AveragesSegmentsNotSamples) {
  // One segment at 0 dB and one without error (60 dB) give 30 dB, whatever
  // their energies; a plain SNR over both would give about 0 dB.
  const std::vector<int16_t> input = Tone(2 * kSnrSegmentSamples);
  std::vector<int16_t> decoded = Scaled(input, 0.75);
  for (size_t i = 0; i < kSnrSegmentSamples; ++i) decoded[i] = 0;
  EXPECT_NEAR(MeasureDb(input, decoded), 30.0, 1e-9);
}

TEST(SegmentalSnr, SkipsSilentSegments) {
  // A silent first segment with a large error in it does not count.
  std::vector<int16_t> input = Tone(2 * kSnrSegmentSamples);
  std::vector<int16_t> decoded = Scaled(input, 0.0);
  for (size_t i = 0; i < kSnrSegmentSamples; ++i) {
    input[i] = static_cast<int16_t>(i % 2 == 0 ? 13 : -13);  // RMS 13 * 3/4 = 9.75, below 10
    decoded[i] = 1000;
  }
  SegmentalSnr snr;
  snr.Add(input.data(), decoded.data(), input.size());
  EXPECT_NEAR(snr.MeanDb(), 0.0, 1e-9);
  EXPECT_EQ(snr.measuredSegments(), 1u);
}

TEST(SegmentalSnr, AllSilentGivesNoFigure) {
  const std::vector<int16_t> zeros(4 * kSnrSegmentSamples, 0);
  SegmentalSnr snr;
  snr.Add(zeros.data(), zeros.data(), zeros.size());
  EXPECT_TRUE(std::isnan(snr.MeanDb()));
  EXPECT_EQ(snr.measuredSegments(), 0u);
}

TEST(SegmentalSnr, SegmentsSpanCallsAndAShortLastOneCounts) {
  // 2.5 segments fed in pieces of 7 samples equal one call; the half
  // segment at the end (60 dB against 0 dB for the others) shows in the mean.
  const size_t count = 2 * kSnrSegmentSamples + kSnrSegmentSamples / 2;
  const std::vector<int16_t> input = Tone(count);
  std::vector<int16_t> decoded = Scaled(input, 0.0);
  for (size_t i = 2 * kSnrSegmentSamples; i < count; ++i) decoded[i] = Scaled(input, 0.75)[i];

  SegmentalSnr pieces;
  for (size_t at = 0; at < count; at += 7) {
    const size_t n = std::min<size_t>(7, count - at);
    pieces.Add(input.data() + at, decoded.data() + at, n);
  }
  EXPECT_NEAR(pieces.MeanDb(), MeasureDb(input, decoded), 1e-12);
  EXPECT_NEAR(pieces.MeanDb(), kSnrMaxDb / 3.0, 1e-9);
  EXPECT_EQ(pieces.measuredSegments(), 3u);
  // Asking does not close the short segment for good.
  pieces.Add(input.data(), Scaled(input, 0.75).data(), kSnrSegmentSamples / 2);
  EXPECT_EQ(pieces.measuredSegments(), 3u);
  EXPECT_NEAR(pieces.MeanDb(), kSnrMaxDb / 3.0, 1e-9);
}

}  // namespace
}  // namespace quorvel::tool
