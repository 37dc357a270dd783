// The encoder's input as the tool prepares it: what passes unchanged, what
// is mixed, rounded and clipped, and what is converted to 8000 Hz.
#include "convert/pcm_source.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/tool/tool_test_files.h"

namespace quorvel::tool {
namespace {

using testing::ScratchDir;

// Writes interleaved float or double samples (normalised scale) with
// libsndfile; a float file keeps values beyond full scale as they are.
void WriteFloats(const std::string& path, int format, int rate, int channels,
                 const std::vector<double>& interleaved) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  sf_writef_double(file, interleaved.data(),
                   static_cast<sf_count_t>(interleaved.size() / channels));
  sf_close(file);
}

// Writes 16-bit PCM WAV exactly as given.
void WriteShorts(const std::string& path, int rate, int channels,
                 const std::vector<int16_t>& interleaved) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  sf_writef_short(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
  sf_close(file);
}

std::vector<int16_t> ReadAll(PcmSource& source, size_t perCall = 160) {
  std::vector<int16_t> all;
  std::vector<int16_t> chunk(perCall);
  while (const size_t got = source.Read(chunk.data(), chunk.size())) {
    all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
  }
  return all;
}

constexpr double kLsb = 1.0 / 32768.0;

TEST(PcmSource, FloatInputIsRoundedHalvesToEvenAndClipped) {
  ScratchDir dir;
  const std::vector<double> samples = {0.5 * kLsb,     1.5 * kLsb,     2.5 * kLsb, -1.5 * kLsb,
                                       1000.49 * kLsb, 1000.51 * kLsb, 1.0,        1.7,
                                       -1.0,           -2.5,           -0.25};
  WriteFloats(dir / "float.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 8000, 1, samples);
  PcmSource source(dir / "float.wav", 0);
  EXPECT_EQ(ReadAll(source),
            (std::vector<int16_t>{0, 2, 2, -2, 1000, 1001, 32767, 32767, -32768, -32768, -8192}));
}

TEST(PcmSource, ChannelsAreMixedToTheirMeanBeforeRounding) {
  ScratchDir dir;
  // 16-bit stereo: (1000 + 2001) / 2 = 1500.5 rounds to 1500, (3 + 4) / 2
  // to 4, (-1 + -2) / 2 to -2; full-scale pairs stay in range.
  WriteShorts(dir / "stereo.wav", 8000, 2,
              {1000, 2001, 3, 4, -1, -2, 32767, 32767, -32768, -32768, 1, 0});
  PcmSource source(dir / "stereo.wav", 0);
  EXPECT_EQ(source.input().channels(), 2);
  EXPECT_EQ(ReadAll(source), (std::vector<int16_t>{1500, 4, -2, 32767, -32768, 0}));
}

std::vector<double> Sine(int rate, double hz, double amplitude, double seconds) {
  std::vector<double> samples(static_cast<size_t>(rate * seconds));
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate);
  }
  return samples;
}

class PcmSourceAtEncoderRate : public ::testing::TestWithParam<int> {};

TEST_P(PcmSourceAtEncoderRate, PassesSamplesThroughUnchanged) {
  const int rate = GetParam();
  ScratchDir dir;
  std::vector<int16_t> samples;
  for (double s : Sine(rate, 440.0, 16000.0, 0.3)) samples.push_back(static_cast<int16_t>(s));
  WriteShorts(dir / "in.wav", rate, 1, samples);
  PcmSource source(dir / "in.wav", 0, /*codecRate=*/true);
  EXPECT_EQ(source.rate(), static_cast<uint32_t>(rate));
  EXPECT_FALSE(source.converted());
  // Read sizes that do not divide the block size.
  const std::vector<int16_t> got = ReadAll(source, 333);
  ASSERT_EQ(got.size(), samples.size());
  EXPECT_EQ(got, samples);
  EXPECT_EQ(source.inputFramesRead(), samples.size());
}

INSTANTIATE_TEST_SUITE_P(Rates, PcmSourceAtEncoderRate,
                         ::testing::Values(8000, 11025, 22050, 44100));

class PcmSourceAtOtherRate : public ::testing::TestWithParam<int> {};

TEST_P(PcmSourceAtOtherRate, ConvertsTo8000HzKeepingLengthPitchAndLevel) {
  const int rate = GetParam();
  ScratchDir dir;
  const double seconds = 2.0;
  WriteFloats(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1,
              Sine(rate, 1000.0, 0.5, seconds));
  PcmSource source(dir / "in.wav", 0);
  EXPECT_EQ(source.rate(), 8000u);
  EXPECT_TRUE(source.converted());
  const std::vector<int16_t> got = ReadAll(source);
  // No sample lost or made up, beyond the filter's rounding of the length.
  EXPECT_NEAR(static_cast<double>(got.size()), 8000 * seconds, 2.0);
  // Away from the ends: a 1000 Hz tone at the same level, in phase with a
  // 1000 Hz tone sampled at 8000 Hz (the converter's filter has no net delay).
  double error = 0.0;
  double energy = 0.0;
  for (size_t i = 800; i + 800 < got.size(); ++i) {
    const double expected = 0.5 * 32768.0 * std::sin(2.0 * M_PI * 1000.0 * i / 8000.0);
    error += (got[i] - expected) * (got[i] - expected);
    energy += expected * expected;
  }
  EXPECT_GT(10.0 * std::log10(energy / error), 60.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, PcmSourceAtOtherRate,
                         ::testing::Values(11025, 22050, 44100, 16000, 48000, 12000, 96000, 6000));

TEST(PcmSource, RawInputByNameOrByRate) {
  ScratchDir dir;
  const std::vector<int16_t> samples = {100, -200, 300, -32768, 32767};
  testing::WriteBytes(dir / "in.raw", testing::PcmBytes(samples));
  testing::WriteBytes(dir / "in.bin", testing::PcmBytes(samples));
  PcmSource byName(dir / "in.raw", 0);
  EXPECT_EQ(byName.rate(), 8000u);
  EXPECT_EQ(ReadAll(byName), samples);
  PcmSource byRate(dir / "in.bin", 22050, /*codecRate=*/true);
  EXPECT_EQ(byRate.rate(), 22050u);
  EXPECT_EQ(ReadAll(byRate), samples);
  for (const uint32_t rate : {16000u, 22050u}) {
    PcmSource converted(dir / "in.bin", rate);
    EXPECT_EQ(converted.rate(), 8000u);
    EXPECT_TRUE(converted.converted());
  }
}

}  // namespace
}  // namespace quorvel::tool
