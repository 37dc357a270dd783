// The choice of kernels from what the processor and its operating system
// report, and the choice this build makes on the processor it runs on. The
// AVX2 kernels need both the instructions and an operating system that
// saves the 256-bit registers; a processor that has the instructions under
// a system that does not save them must get SSE2, or a thread switch
// would lose the upper halves of its registers.
#include "processor/instruction_set.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

constexpr uint32_t kOsxsave = 1u << 27;
constexpr uint32_t kAvx = 1u << 28;
constexpr uint32_t kAvx2 = 1u << 5;

struct ReportCase {
  const char* name;
  ProcessorReport report;
  InstructionSet widest;  // on a build that carries the AVX2 kernels
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

const ReportCase kReports[] = {
    {"Avx2SavedByTheSystem", {kOsxsave | kAvx, kAvx2, 0x7}, InstructionSet::kAvx2},
    {"Avx2AndAvx512State", {kOsxsave | kAvx, kAvx2, 0xe7}, InstructionSet::kAvx2},
    {"UpperHalvesNotSaved", {kOsxsave | kAvx, kAvx2, 0x3}, InstructionSet::kSse2},
    {"NoStateSavedAtAll", {kOsxsave | kAvx, kAvx2, 0x0}, InstructionSet::kSse2},
    {"SystemLeftXgetbvOff", {kAvx, kAvx2, 0x7}, InstructionSet::kSse2},
    {"Avx2WithoutAvx", {kOsxsave, kAvx2, 0x7}, InstructionSet::kSse2},
    {"AvxOnly", {kOsxsave | kAvx, 0, 0x7}, InstructionSet::kSse2},
    {"NothingReported", {}, InstructionSet::kSse2},
};

class ProcessorReportTest : public testing::TestWithParam<ReportCase> {};

TEST_P(ProcessorReportTest, ChoosesTheWidestSetBothRun) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
  EXPECT_EQ(WidestInstructionSet(GetParam().report), GetParam().widest);
#elif defined(QUORVEL_HAVE_SSE2_KERNELS)
  EXPECT_EQ(WidestInstructionSet(GetParam().report), InstructionSet::kSse2);
#else
  EXPECT_EQ(WidestInstructionSet(GetParam().report), InstructionSet::kScalar);
#endif
}

INSTANTIATE_TEST_SUITE_P(Reports, ProcessorReportTest, testing::ValuesIn(kReports),
                         [](const testing::TestParamInfo<ReportCase>& info) {
                           return std::string(info.param.name);
                         });

// The build's own answer against the compiler runtime's, which asks the
// processor and the system in its own way: an x86 build, Windows or not,
// runs AVX2 wherever both say so.
TEST(InstructionSetTest, RunsTheWidestSetThisProcessorHas) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) {
    EXPECT_EQ(SupportedInstructionSet(), InstructionSet::kSse2);
    GTEST_SKIP() << "this processor, or its operating system, runs no AVX2: the SSE2 kernels "
                    "are chosen and the AVX2 path is not exercised here";
  }
  EXPECT_EQ(SupportedInstructionSet(), InstructionSet::kAvx2);
#elif defined(QUORVEL_HAVE_SSE2_KERNELS)
  EXPECT_EQ(SupportedInstructionSet(), InstructionSet::kSse2);
#else
  EXPECT_EQ(SupportedInstructionSet(), InstructionSet::kScalar);
#endif
}

// Every narrower set stays selectable, for the tests that compare paths;
// a wider one than the processor runs is refused down to the widest.
TEST(InstructionSetTest, NarrowerSetsStaySelectable) {
  const InstructionSet widest = SupportedInstructionSet();
  for (int set = 0; set <= static_cast<int>(InstructionSet::kAvx2); ++set) {
    const InstructionSet asked = static_cast<InstructionSet>(set);
    const InstructionSet chosen = SelectInstructionSet(asked);
    EXPECT_EQ(chosen, asked > widest ? widest : asked) << InstructionSetName(asked);
    EXPECT_EQ(ActiveInstructionSet(), chosen);
  }
  SelectInstructionSet(widest);
}

}  // namespace
}  // namespace quorvel
