// A scratch folder holding the bundled speech clips, for running the built
// tool end to end.
#ifndef QUORVEL_TESTS_TOOL_CLI_FIXTURE_H
#define QUORVEL_TESTS_TOOL_CLI_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tool/cli_harness.h"
#include "tests/tool/tool_test_files.h"

namespace quorvel::tool::testing {

// Audio as libsndfile reads it back.
struct Audio {
  int rate = 0;
  int channels = 0;
  int format = 0;
  std::vector<int16_t> samples;
};
Audio ReadAudio(const std::string& path);

// Seconds of a clip, and its RMS level in dB on the 16-bit scale.
double LevelDb(const std::vector<int16_t>& samples);

class CliTest : public ::testing::Test {
 protected:
  // speech_8000.wav and speech_44100.wav are in the folder from the start.
  void SetUp() override;

  std::string Path(const std::string& name) const { return work_ / name; }
  ShellResult Run(const std::string& command) const { return RunShell(command, work_.path()); }
  // Runs a command that must succeed without a word on stderr.
  ShellResult Succeed(const std::string& command) const;
  void MakeWithSox(const std::string& arguments) const { Sox(arguments, work_.path()); }
  std::vector<uint8_t> Bytes(const std::string& name) const { return ReadBytes(Path(name)); }

  ScratchDir work_;
};

}  // namespace quorvel::tool::testing

#endif  // QUORVEL_TESTS_TOOL_CLI_FIXTURE_H
