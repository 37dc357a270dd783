// Golden digests: each run's output and final state against the values
// recorded from the straightforward arithmetic (plain loops in the written
// order, before any reordering, unrolling or vectorisation). A faster
// filter, window or solver must reproduce them bit for bit, on every
// instruction set that this processor runs.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "processor/instruction_set.h"
#include "tests/exactness/exactness_runs.h"
#include "tests/support/host_float_settings.h"
#include "tests/support/instruction_sets.h"

namespace quorvel {
namespace {

struct GoldenDigest {
  const char* run;
  uint64_t output;
  uint64_t state;
};

const GoldenDigest kGolden[] = {
    {"decode_random", 0xc2460d8a643c0c42, 0x249c01207d122b15},
    {"decode_reinitialized", 0x647611a6be80ecfe, 0x7fca553f3ca1e516},
    {"decode_stretches", 0x3209373d4566c307, 0x703f2502d6dbfae1},
    {"encode_speech_8000", 0x24337160695b1d20, 0x3d444f494f32fa09},
    {"encode_speech_11025", 0xc9e473c913a825dc, 0xe9adff5defc5dd92},
    {"encode_speech_22050", 0x7fd4e494c2c42fbf, 0xa68cba2f8e0de4e7},
    {"encode_speech_44100", 0xcd9bdc7762d52e77, 0x5847dd967b816610},
    {"encode_noise_8000", 0x1b17b51ee4675954, 0xbc427b0b29a64f43},
    {"encode_noise_11025", 0x7fed7ead32ab95d4, 0x0f9fa15aae3d63fa},
    {"encode_noise_22050", 0x5e1a72e7d98bd98d, 0xa10889581cd12265},
    {"encode_noise_44100", 0x68482aaa7cd20dd6, 0x7b54d110420f3cac},
    {"encode_tones_8000", 0x5b84748898c3a817, 0xb16abc685fe3becf},
    {"encode_tones_11025", 0xca30dabab42ef03a, 0xb564ede2159472f7},
    {"encode_tones_22050", 0x9ff6edf55a6b28a5, 0xf01c72ae65c5268c},
    {"encode_tones_44100", 0x4ce00513a8a032ad, 0x93ea3a580d9a2b1e},
    {"encode_varied_8000", 0x03fadfa4a7d1dfda, 0xcfd3e94103630896},
    {"encode_varied_11025", 0x69ad5880f1f3d65d, 0xcab8d75d1061f933},
    {"encode_varied_22050", 0x312cff4ca64ff705, 0xc03874dea3628ed7},
    {"encode_varied_44100", 0x26fbe760e728be1f, 0x1b6b29668f4ffe7e},
};

void PrintTo(const GoldenDigest& golden, std::ostream* out) { *out << golden.run; }

const ExactnessRun* FindRun(const std::string& name) {
  for (const ExactnessRun& run : ExactnessRuns()) {
    if (name == run.name) return &run;
  }
  return nullptr;
}

// Each run alone, and as the last of 7 streams coded together (the second
// of two quads, part filled): the multi-stream kernels must give
// every stream the arithmetic of its run alone. The 100 000 random frames
// run alone only: seven times their work would add little to the other
// decoder runs' 20 000 frames.
using GoldenParam = std::tuple<InstructionSet, int, GoldenDigest>;

std::vector<GoldenParam> GoldenParams() {
  std::vector<GoldenParam> params;
  for (const InstructionSet set : testing_support::SupportedInstructionSets()) {
    for (const int width : {1, 7}) {
      for (const GoldenDigest& golden : kGolden) {
        if (width > 1 && std::string(golden.run) == "decode_random") continue;
        params.emplace_back(set, width, golden);
      }
    }
  }
  return params;
}

class GoldenDigestTest : public testing::TestWithParam<GoldenParam> {
 protected:
  void TearDown() override {
    SelectInstructionSet(SupportedInstructionSet());
    SetRunGroupWidth(1);
  }
};

TEST_P(GoldenDigestTest, RunReproducesRecordedDigests) {
  const auto& [set, width, golden] = GetParam();
  ASSERT_EQ(SelectInstructionSet(set), set);
  SetRunGroupWidth(width);
  const ExactnessRun* run = FindRun(golden.run);
  ASSERT_NE(run, nullptr);
  const RunDigests d = run->run();
  EXPECT_EQ(d.output, golden.output) << "output of " << golden.run;
  EXPECT_EQ(d.state, golden.state) << "final state of " << golden.run;
}

INSTANTIATE_TEST_SUITE_P(Runs, GoldenDigestTest, testing::ValuesIn(GoldenParams()),
                         [](const testing::TestParamInfo<GoldenParam>& info) {
                           const int width = std::get<1>(info.param);
                           return std::string(InstructionSetName(std::get<0>(info.param))) +
                                  (width == 1 ? std::string() : "_group" + std::to_string(width)) +
                                  "_" + std::get<2>(info.param).run;
                         });

// The core's entry points called directly (InitEncoder, EncodeFrame,
// InitDecoder, DecodeFrame) under each floating-point setting a host may
// have: the recorded digests, and the host's registers as they were. The
// varied runs hold stretches of silence in which the filter memories decay
// into the subnormal range; the lowest and the highest rate, with and
// without the resampler (the exported functions are tested at every rate).
const char* const kHostSettingRuns[] = {"encode_varied_8000", "encode_varied_44100"};

const GoldenDigest& FindGolden(const std::string& name) {
  for (const GoldenDigest& g : kGolden) {
    if (name == g.run) return g;
  }
  static const GoldenDigest missing = {"missing", 0, 0};
  return missing;
}

class HostSettingTest
    : public testing::TestWithParam<std::tuple<testing_support::HostFloatSetting, const char*>> {};

TEST_P(HostSettingTest, RunReproducesRecordedDigests) {
  const auto& [setting, name] = GetParam();
  const ExactnessRun* run = FindRun(name);
  ASSERT_NE(run, nullptr);
  RunDigests d;
  testing_support::FloatRegisters before, after;
  {
    const testing_support::ScopedHostFloatSetting scoped(setting);
    before = testing_support::ReadFloatRegisters();
    d = run->run();
    after = testing_support::ReadFloatRegisters();
  }
  EXPECT_EQ(d.output, FindGolden(name).output) << "output of " << name;
  EXPECT_EQ(d.state, FindGolden(name).state) << "final state of " << name;
  EXPECT_EQ(after, before) << "the host's registers";
}

INSTANTIATE_TEST_SUITE_P(
    Settings, HostSettingTest,
    testing::Combine(testing::ValuesIn(testing_support::HostFloatSettings()),
                     testing::ValuesIn(kHostSettingRuns)),
    [](const testing::TestParamInfo<std::tuple<testing_support::HostFloatSetting, const char*>>&
           info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

// A run added without a recorded digest would check nothing here.
TEST(GoldenDigestTest, EveryRunHasARecordedDigest) {
  for (const ExactnessRun& run : ExactnessRuns()) {
    bool found = false;
    for (const GoldenDigest& g : kGolden) found = found || std::string(g.run) == run.name;
    EXPECT_TRUE(found) << run.name;
  }
}

}  // namespace
}  // namespace quorvel
