// The decoder's output file: the 44-byte WAV header byte for byte, a file
// that libsndfile reads back as 8000 Hz 16-bit mono, and raw PCM.
#include "convert/pcm_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <ostream>
#include <string>
#include <vector>

#include "convert/tool_error.h"
#include "tests/tool/tool_test_files.h"

namespace quorvel::tool {
namespace {

using testing::ReadBytes;
using testing::ScratchDir;

TEST(WavHeader, IsTheCanonicalPcmHeader) {
  // The second argument counts data bytes, not samples. Sizes are stored low byte first: 36 + 640
  // = 676 = 0x02A4, hence A4 02.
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
  // Offset 4 holds the RIFF size and offset 40 the data size. Adding 36 to 0xFFFFFFFF in 32 bits
  // would wrap to 35, so the RIFF field has to stay all ones as well.
  for (size_t at : {4u, 40u}) {
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(header[at + i], 0xFF) << at + i;
  }
}

// Covers the 16-bit range from end to end: 255 steps of 257 lead from -32768 exactly to 32767, and
// the extra push repeats that peak, giving 257 samples. The counter is an int because it must pass
// 32767 to end the loop, which an int16_t could not do.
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
    PcmWriter writer(output, PcmFormatFor("out.wav", false), 8000);
    // Lengths are in samples. Two uneven calls, 100 and then 157, show that the second continues
    // where the first stopped.
    writer.Write(samples.data(), 100);
    writer.Write(samples.data() + 100, samples.size() - 100);
    // Finish comes before Commit, since the file appears under its own name at Commit and must be
    // complete by then.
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
  // 44 + 2 * 257 = 558 bytes, so anything added after the samples would fail here even if
  // libsndfile ignored it.
  ASSERT_EQ(bytes.size(), kWavHeaderBytes + 2 * samples.size());
  const auto header = WavHeader(8000, static_cast<uint32_t>(2 * samples.size()));
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
}

TEST(PcmWriter, RawIsLittleEndianSamplesAndNothingElse) {
  ScratchDir dir;
  // 0x1234 has two different bytes, so a swapped order would show: it must come out as 34 12.
  const std::vector<int16_t> samples = {1, -1, 0x1234, -32768};
  {
    OutputFile output(dir / "out.raw");
    PcmWriter writer(output, PcmFormatFor("out.raw", false), 8000);
    writer.Write(samples.data(), samples.size());
    writer.Finish();
    output.Commit();
  }
  EXPECT_EQ(ReadBytes(dir / "out.raw"),
            (std::vector<uint8_t>{0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0x00, 0x80}));
}

struct Container {
  const char* name;
  // GoogleTest finds this friend by argument-dependent lookup and prints the row's name instead of
  // its raw bytes.
  friend void PrintTo(const Container& row, std::ostream* os) { *os << row.name; }
  // Serves both as the file name in the scratch folder and as the name the format is chosen from.
  std::string path;
  int sndfileFormat;  // what libsndfile reads back
};

class ContainerByName : public ::testing::TestWithParam<Container> {};

TEST_P(ContainerByName, IsWhatLibsndfileReadsBackWithTheSamples) {
  const Container& row = GetParam();
  ScratchDir dir;
  const std::vector<int16_t> samples = Ramp();
  {
    OutputFile output(dir / row.path);
    PcmWriter writer(output, PcmFormatFor(row.path, false), 8000);
    writer.Write(samples.data(), samples.size());
    writer.Finish();
    output.Commit();
  }
  SF_INFO info{};
  SNDFILE* file = sf_open((dir / row.path).c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.format, row.sndfileFormat);
  EXPECT_EQ(info.samplerate, 8000);
  EXPECT_EQ(info.channels, 1);
  // One slot more than was written, so that a lossless file with a sample too many gives 258 and
  // not a seemingly right 257.
  std::vector<int16_t> back(samples.size() + 1);
  const sf_count_t got = sf_read_short(file, back.data(), static_cast<sf_count_t>(back.size()));
  // Closed before the checks on the samples, because a failing ASSERT returns from the test at
  // once.
  sf_close(file);
  // Lossless containers give the samples back; Vorbis and Opus only their
  // length.
  const int subtype = row.sndfileFormat & SF_FORMAT_SUBMASK;
  if (subtype != SF_FORMAT_VORBIS && subtype != SF_FORMAT_OPUS) {
    ASSERT_EQ(got, static_cast<sf_count_t>(samples.size()));
    // Drops the spare slot; the vectors could not be equal at 258 against 257.
    back.resize(samples.size());
    EXPECT_EQ(back, samples);
  } else {
    EXPECT_NEAR(static_cast<double>(got), static_cast<double>(samples.size()), 1.0);
  }
  EXPECT_EQ(dir.List(), std::vector<std::string>{row.path});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Names, ContainerByName, ::testing::Values(
    Container{"Wav",        "out.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    Container{"NoExtension", "decoded", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    Container{"Flac",       "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    Container{"FlacUpper",  "OUT.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    Container{"Vorbis",     "out.ogg",  SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    Container{"Opus",       "out.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    Container{"Aiff",       "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    Container{"Au",         "out.au",   SF_FORMAT_AU | SF_FORMAT_PCM_16},
    Container{"Caf",        "out.caf",  SF_FORMAT_CAF | SF_FORMAT_PCM_16},
    Container{"W64",        "out.w64",  SF_FORMAT_W64 | SF_FORMAT_PCM_16}),
    [](const ::testing::TestParamInfo<Container>& info) { return info.param.name; });
// clang-format on

TEST(PcmFormatFor, StdoutIsRawUnlessWavIsAsked) {
  EXPECT_EQ(PcmFormatFor("-", false).kind, PcmFormat::Kind::kRaw);
  EXPECT_EQ(PcmFormatFor("-", true).kind, PcmFormat::Kind::kWav);
  // A name decides by itself; --wav only concerns stdout.
  EXPECT_EQ(PcmFormatFor("out.raw", true).kind, PcmFormat::Kind::kRaw);
  // The dot belongs to the folder, so the file itself has no extension and gets WAV, as "decoded"
  // does above.
  EXPECT_EQ(PcmFormatFor("takes.flac/out", false).kind, PcmFormat::Kind::kWav);
}

TEST(PcmFormatFor, RefusesAnExtensionItCannotWrite) {
  for (const char* path : {"out.mp3", "out.qvl", "dir/out.m4a"}) {
    try {
      PcmFormatFor(path, false);
      // Unlike FAIL, this does not return, so the remaining paths are still tried.
      ADD_FAILURE() << path << " was taken";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.status(), ExitStatus::kUsage);
      EXPECT_EQ(error.file(), path);
      // rfind from position 0 can match only at the start, which makes this a prefix test; what
      // follows the dot is left open.
      EXPECT_EQ(error.problem().rfind("no format the tool writes is called '.", 0), 0u)
          << error.problem();
    }
  }
}

}  // namespace
}  // namespace quorvel::tool
