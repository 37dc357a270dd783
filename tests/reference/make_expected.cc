// Writes the inputs and the native libquorvel.so's outputs that every
// other target must reproduce, for every case of codec_cases.h.
//
//   make_expected <folder>
//
// Exits 1 with a one-line message when a clip cannot be read, the codec
// refuses a case or a file cannot be written.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "api/quorvel.h"
#include "tests/reference/codec_cases.h"
#include "tests/support/test_signals.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using testing_support::DataPath;

constexpr size_t kRandomFrameCount = 100000;
constexpr uint32_t kRandomFrameSeed = 0x51A7E5;
constexpr size_t kNoiseSamples = 400 * 880;  // 400 frames at 44100 Hz
constexpr uint32_t kNoiseSeed = 0x0B5E55;

Bytes SampleBytes(const std::vector<int16_t>& samples) {
  Bytes bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) StoreSample(&bytes[2 * i], samples[i]);
  return bytes;
}

bool ReadClip(const char* name, Bytes& bytes) {
  const testing_support::Pcm pcm = testing_support::ReadWav(DataPath(name));
  if (pcm.samples.empty()) {
    std::fprintf(stderr, "make_expected: %s: not a 16-bit mono WAV file\n", DataPath(name).c_str());
    return false;
  }
  bytes = SampleBytes(pcm.samples);
  return true;
}

bool Write(const fs::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) {
    std::fprintf(stderr, "make_expected: %s: cannot write\n", path.c_str());
    return false;
  }
  return true;
}

int Run(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "make_expected: %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  std::map<CodecInput, Bytes> inputs;
  if (!ReadClip("speech_8000.wav", inputs[CodecInput::kSpeech8000]) ||
      !ReadClip("speech_44100.wav", inputs[CodecInput::kSpeech44100])) {
    return 1;
  }
  inputs[CodecInput::kRandomFrames] =
      testing_support::RandomFrames(kRandomFrameCount, kRandomFrameSeed);
  inputs[CodecInput::kNoise] = SampleBytes(testing_support::Noise(kNoiseSamples, kNoiseSeed));

  const QuorvelFunctions qv = LinkedFunctions();
  for (const CodecCase& c : kCodecCases) {
    const Bytes& input = inputs[c.input];
    const std::optional<Bytes> output = RunCodec(qv, c, input);
    if (!output) {
      std::fprintf(stderr, "make_expected: %s: the codec refused to start\n", c.name);
      return 1;
    }
    if (!Write(folder / (std::string(c.name) + ".input"), input) ||
        !Write(folder / (std::string(c.name) + ".expected"), *output)) {
      return 1;
    }
    // The speech clip's coding, decoded again by the decode case after it.
    if (c.input == CodecInput::kSpeech8000) inputs[CodecInput::kEncodedSpeech] = *output;
  }
  return 0;
}

}  // namespace
}  // namespace quorvel::test

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_expected <folder>\n");
    return 2;
  }
  return quorvel::test::Run(argv[1]);
}
