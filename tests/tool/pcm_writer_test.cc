// The decoder's output file: the 44-byte WAV header byte for byte, a file
// that libsndfile reads back as 8000 Hz 16-bit mono, and raw PCM.
#include "tools/pcm_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <vector>

#include "tests/tool/tool_test_files.h"

namespace quorvel::tool {
namespace {

using testing::ReadBytes;
using testing::ScratchDir;

TEST(WavHeader, IsTheCanonicalPcmHeader) {
  const auto header = WavHeader(8000, 640);
  // clang-format off
  const std::vector<uint8_t> expected = {
      'R', 'I', 'F', 'F', 0xA4, 0x02, 0, 0,  // 36 + 640
      'W', 'A', 'V', 'E',
      'f', 'm', 't', ' ', 16, 0, 0, 0,
      1, 0,                                  // integer PCM
      1, 0,                                  // mono
      0x40, 0x1F, 0, 0,                      // 8000 Hz
      0x80, 0x3E, 0, 0,                      // 16000 bytes per second
      2, 0,                                  // 2 bytes per frame
      16, 0,                                 // 16 bits
      'd', 'a', 't', 'a', 0x80, 0x02, 0, 0};  // 640
  // clang-format on
  EXPECT_EQ(std::vector<uint8_t>(header.begin(), header.end()), expected);
}

TEST(WavHeader, UnknownSizeReadsAsAllOnes) {
  const auto header = WavHeader(8000, 0xFFFFFFFFu);
  for (size_t at : {4u, 40u}) {
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(header[at + i], 0xFF) << at + i;
  }
}

std::vector<int16_t> Ramp() {
  std::vector<int16_t> samples;
  for (int v = -32768; v <= 32767; v += 257) samples.push_back(static_cast<int16_t>(v));
  samples.push_back(32767);
  return samples;
}

TEST(PcmWriter, WritesAWavFileThatLibsndfileReadsBack) {
  ScratchDir dir;
  const std::vector<int16_t> samples = Ramp();
  {
    OutputFile output(dir / "out.wav");
    PcmWriter writer(output, true, 8000);
    writer.Write(samples.data(), 100);
    writer.Write(samples.data() + 100, samples.size() - 100);
    writer.Finish();
    output.Commit();
  }
  SF_INFO info{};
  SNDFILE* file = sf_open((dir / "out.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, 8000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(info.frames, static_cast<sf_count_t>(samples.size()));
  std::vector<int16_t> back(samples.size());
  EXPECT_EQ(sf_read_short(file, back.data(), static_cast<sf_count_t>(back.size())),
            static_cast<sf_count_t>(back.size()));
  sf_close(file);
  EXPECT_EQ(back, samples);
  // The header says exactly how much follows.
  const std::vector<uint8_t> bytes = ReadBytes(dir / "out.wav");
  ASSERT_EQ(bytes.size(), kWavHeaderBytes + 2 * samples.size());
  const auto header = WavHeader(8000, static_cast<uint32_t>(2 * samples.size()));
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
}

TEST(PcmWriter, RawIsLittleEndianSamplesAndNothingElse) {
  ScratchDir dir;
  const std::vector<int16_t> samples = {1, -1, 0x1234, -32768};
  {
    OutputFile output(dir / "out.raw");
    PcmWriter writer(output, false, 8000);
    writer.Write(samples.data(), samples.size());
    writer.Finish();
    output.Commit();
  }
  EXPECT_EQ(ReadBytes(dir / "out.raw"),
            (std::vector<uint8_t>{0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0x00, 0x80}));
}

}  // namespace
}  // namespace quorvel::tool
