// Golden digests: each run's output and final state against the values
// recorded from the straightforward arithmetic (plain loops in the written
// order, before any reordering, unrolling or vectorisation). A faster
// filter, window or solver must reproduce them bit for bit.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/exactness/exactness_runs.h"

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
};

void PrintTo(const GoldenDigest& golden, std::ostream* out) { *out << golden.run; }

const ExactnessRun* FindRun(const std::string& name) {
  for (const ExactnessRun& run : ExactnessRuns()) {
    if (name == run.name) return &run;
  }
  return nullptr;
}

class GoldenDigestTest : public testing::TestWithParam<GoldenDigest> {};

TEST_P(GoldenDigestTest, RunReproducesRecordedDigests) {
  const ExactnessRun* run = FindRun(GetParam().run);
  ASSERT_NE(run, nullptr);
  const RunDigests d = run->run();
  EXPECT_EQ(d.output, GetParam().output) << "output of " << GetParam().run;
  EXPECT_EQ(d.state, GetParam().state) << "final state of " << GetParam().run;
}

INSTANTIATE_TEST_SUITE_P(Runs, GoldenDigestTest, testing::ValuesIn(kGolden),
                         [](const testing::TestParamInfo<GoldenDigest>& info) {
                           return std::string(info.param.run);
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
