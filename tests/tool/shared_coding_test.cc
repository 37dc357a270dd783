// The shared coder: files given by many threads at once, coded side by side
// by a few coding threads, come out as EncodeFile and DecodeFile write them,
// with the same warnings and failures.
#include "convert/shared_coding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "convert/tool_error.h"
#include "tests/tool/tool_test_files.h"

namespace quorvel::tool {
namespace {

using testing::ReadBytes;
using testing::ScratchDir;

class Collected : public CodingObserver {
 public:
  void Warned(const std::string& file, const std::string& text) override {
    warnings.push_back(file + ": " + text);
  }
  std::vector<std::string> warnings;
};

// What one run gave: the output's bytes, or the failure's message; and the
// warnings.
struct Outcome {
  std::vector<uint8_t> bytes;
  std::string failure;
  std::vector<std::string> warnings;
  CodingResult result;
};

template <typename Code>
Outcome RunCollecting(const std::string& output, Code code) {
  Outcome outcome;
  Collected observer;
  try {
    outcome.result = code(observer);
    outcome.bytes = ReadBytes(output);
  } catch (const ToolError& error) {
    outcome.failure = error.Message();
  }
  outcome.warnings = observer.warnings;
  return outcome;
}

// A speech-like signal of `samples` samples: two drifting tones.
std::vector<int16_t> Signal(size_t samples, int seed) {
  std::vector<int16_t> pcm(samples);
  for (size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i);
    pcm[i] = static_cast<int16_t>(std::lround(6000.0 * std::sin(0.031 * t * (1 + seed % 5)) +
                                              3000.0 * std::sin(0.0007 * t * t / (seed + 50.0))));
  }
  return pcm;
}

TEST(SharedCoderTest, ManyCallersGetWhatOneFileAtATimeGives) {
  ScratchDir dir;
  struct Case {
    std::string input;
    uint32_t rawRate;
  };
  std::vector<Case> cases;
  for (int f = 0; f < 21; ++f) {
    const uint32_t rate = f % 3 == 0 ? 44100 : 8000;
    const std::string name = dir / ("in" + std::to_string(f) + ".raw");
    testing::WriteBytes(name, testing::PcmBytes(Signal(800 + 397 * static_cast<size_t>(f), f)));
    cases.push_back({name, rate});
  }
  // Raw PCM that starts like a WAV file warns; a missing and an empty input fail.
  testing::WriteBytes(dir / "headed.raw", {'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'A', 'V', 'E'});
  cases.push_back({dir / "headed.raw", 0});
  cases.push_back({dir / "missing.raw", 0});
  testing::WriteBytes(dir / "empty.raw", {});
  cases.push_back({dir / "empty.raw", 0});

  SharedCoder coder(2);
  const size_t count = cases.size();
  std::vector<Outcome> alone(count), shared(count), decodedAlone(count), decodedShared(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string out = dir / ("alone" + std::to_string(i) + ".qvl");
    alone[i] = RunCollecting(out, [&](CodingObserver& observer) {
      return EncodeFile({cases[i].input, out, cases[i].rawRate, false}, observer);
    });
  }
  // More callers than one coding thread's group, so that files queue.
  std::vector<std::thread> callers;
  for (size_t c = 0; c < 24; ++c) {
    callers.emplace_back([&, c] {
      for (size_t i = c; i < count; i += 24) {
        const std::string out = dir / ("shared" + std::to_string(i) + ".qvl");
        shared[i] = RunCollecting(out, [&](CodingObserver& observer) {
          return coder.Encode({cases[i].input, out, cases[i].rawRate, false}, observer);
        });
        const std::string coded = dir / ("alone" + std::to_string(i) + ".qvl");
        const std::string wav = dir / ("shared" + std::to_string(i) + ".wav");
        decodedShared[i] = RunCollecting(wav, [&](CodingObserver& observer) {
          return coder.Decode({coded, wav, false, {}, {}}, observer);
        });
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (size_t i = 0; i < count; ++i) {
    const std::string coded = dir / ("alone" + std::to_string(i) + ".qvl");
    const std::string wav = dir / ("alone" + std::to_string(i) + ".wav");
    decodedAlone[i] = RunCollecting(wav, [&](CodingObserver& observer) {
      return DecodeFile({coded, wav, false, {}, {}}, observer);
    });
  }

  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].input);
    for (const auto* pair : {&alone, &decodedAlone}) {
      const Outcome& expected = (*pair)[i];
      const Outcome& got = pair == &alone ? shared[i] : decodedShared[i];
      EXPECT_EQ(got.bytes, expected.bytes);
      EXPECT_EQ(got.failure, expected.failure);
      EXPECT_EQ(got.warnings, expected.warnings);
      EXPECT_EQ(got.result.frames, expected.result.frames);
      EXPECT_EQ(got.result.seconds, expected.result.seconds);
    }
  }
  EXPECT_EQ(alone[count - 3].warnings.size(), 1u);
  EXPECT_NE(alone[count - 2].failure, "");
  EXPECT_NE(alone[count - 1].failure, "");
  // Failed files leave nothing behind, not even a temporary file.
  for (const std::string& name : dir.List()) {
    EXPECT_NE(name.rfind(".shared", 0), 0u) << name;
  }
  EXPECT_FALSE(testing::Exists(dir / ("shared" + std::to_string(count - 1) + ".qvl")));
}

}  // namespace
}  // namespace quorvel::tool
