// Negative controls: copies of the core built on purpose with arithmetic
// that breaks exactness must fail the digests, or the exactness inputs are
// too weak to catch such a build. One copy fuses multiplies and adds
// (x86 with FMA, ARM64); one is 32-bit x86 with x87 arithmetic, next to
// the same 32-bit build with SSE2 arithmetic, which must pass.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/exactness/digest_programs.h"

namespace {

using quorvel::testing_support::ReadDigests;

// Two runs whose inputs show a changed rounding soon; at 8000 Hz, the
// quickest under an emulator.
const std::string kRuns = " encode_tones_8000 encode_varied_8000";

// The command that runs `program` here: through the emulator in a cross
// build.
std::string Command(const std::string& program) {
  const std::string emulator = QUORVEL_EMULATOR;
  return (emulator.empty() ? program : emulator + " " + program) + kRuns;
}

struct Control {
  const char* name;
  const char* program;  // empty: not built here
  bool exact;           // whether its arithmetic is the codec's
};

const Control kControls[] = {
    {"Contracted", QUORVEL_CONTROL_CONTRACTED, false},
    {"X87", QUORVEL_CONTROL_X87, false},
    {"I686Sse2", QUORVEL_CONTROL_I686_SSE2, true},
};

void PrintTo(const Control& control, std::ostream* out) { *out << control.name; }

bool ProcessorFuses() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma");
#else
  return true;
#endif
}

class NegativeControlTest : public testing::TestWithParam<Control> {};

TEST_P(NegativeControlTest, DigestsCatchArithmeticThatIsNotTheCodecs) {
  const Control& control = GetParam();
  if (std::string(control.program).empty()) {
    GTEST_SKIP() << "not built here (on x86-64 the 32-bit builds need i686-linux-gnu-g++)";
  }
  if (std::string(control.name) == "Contracted" && !ProcessorFuses()) {
    GTEST_SKIP() << "this processor has no fused multiply-add";
  }
  const auto shipped = ReadDigests(Command(QUORVEL_DIGEST_SHIPPED));
  const auto other = ReadDigests(Command(control.program));
  ASSERT_FALSE(shipped.empty()) << QUORVEL_DIGEST_SHIPPED;
  ASSERT_EQ(other.size(), shipped.size()) << control.program;
  int differing = 0;
  for (const auto& [run, digests] : shipped) differing += other.at(run) != digests;
  if (control.exact) {
    EXPECT_EQ(differing, 0) << "runs whose digests differ";
  } else {
    EXPECT_GT(differing, 0) << "every digest matches: the inputs do not catch this arithmetic";
  }
}

INSTANTIATE_TEST_SUITE_P(Controls, NegativeControlTest, testing::ValuesIn(kControls),
                         [](const testing::TestParamInfo<Control>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
