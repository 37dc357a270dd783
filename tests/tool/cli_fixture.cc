/*
 * Puts two speech clips into a scratch folder before each test, runs shell commands there that
 * must exit 0 with empty stderr, and turns audio files into samples and a level in dB that tests
 * can compare.
 */
#include "tests/tool/cli_fixture.h"

#include <sndfile.h>

#include <cmath>
#include <filesystem>

namespace quorvel::tool::testing {

Audio ReadAudio(const std::string& path) {
  Audio audio;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  if (file == nullptr) return audio;
  audio.rate = info.samplerate;
  audio.channels = info.channels;
  audio.format = info.format;
  // libsndfile counts a frame as one sample per channel, so the interleaved buffer needs frames
  // times channels: 100 stereo frames take 200 values.
  audio.samples.resize(static_cast<size_t>(info.frames * info.channels));
  sf_readf_short(file, audio.samples.data(), info.frames);
  sf_close(file);
  return audio;
}

double LevelDb(const std::vector<int16_t>& samples) {
  double energy = 0.0;
  for (int16_t s : samples) energy += static_cast<double>(s) * s;
  return 10.0 * std::log10(energy / static_cast<double>(samples.size()));
}

void CliTest::SetUp() {
  for (const char* clip : {"speech_8000.wav", "speech_44100.wav"}) {
    std::filesystem::copy_file(std::string(QUORVEL_TEST_DATA_DIR) + "/" + clip, Path(clip));
  }
}

ShellResult CliTest::Succeed(const std::string& command) const {
  const ShellResult result = Run(command);
  EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.err;
  EXPECT_EQ(result.err, "") << command;
  return result;
}

}  // namespace quorvel::tool::testing
