// Which frames are lost: a list answers exactly its frames, a random draw
// is repeatable and drops about the share asked.
#include "convert/frame_loss.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "convert/tool_error.h"
#include "tests/tool/tool_test_files.h"

namespace quorvel::tool {
namespace {

// Checks the choice of lost frames, given as a list, as a list file or as a random share with a
// seed. Draw asks a FrameLoss about each frame in rising order from 0, and lostCount is read
// afterwards for the total. The file tests go through ReadFrameListFile instead and compare the
// ranges it returns, or the ToolError it throws.
std::vector<bool> Draw(FrameLoss& loss, uint64_t frames) {
  std::vector<bool> lost;
  for (uint64_t f = 0; f < frames; ++f) lost.push_back(loss.Lost(f));
  return lost;
}

TEST(FrameLossTest, ListNamesExactlyItsFrames) {
  // The list is out of order on purpose, and a range includes both its ends: 3, 17, 18, 0 and 40
  // make the five lost frames counted below.
  FrameLoss loss(ParseFrameList("3,17-18,0,40"));
  const std::vector<bool> lost = Draw(loss, 45);
  for (uint64_t f = 0; f < 45; ++f) {
    const bool listed = f == 0 || f == 3 || f == 17 || f == 18 || f == 40;
    EXPECT_EQ(lost[f], listed) << f;
  }
  EXPECT_EQ(loss.lostCount(), 5u);
}

struct ListFile {
  const char* name;
  friend void PrintTo(const ListFile& row, std::ostream* os) { *os << row.name; }
  std::string text;
  std::vector<std::pair<uint64_t, uint64_t>> lost;  // merged ranges; empty when refused
  std::string problem;                              // the refusal's message
};

class LostFileTest : public ::testing::TestWithParam<ListFile> {};

// One body serves accepted and refused files: an empty problem means the ranges must match, any
// other text means the read must throw.
TEST_P(LostFileTest, ReadsOneFrameOrRangePerLine) {
  const ListFile& row = GetParam();
  testing::ScratchDir dir;
  const std::string path = dir / "lost.txt";
  testing::WriteText(path, row.text);
  try {
    std::vector<std::pair<uint64_t, uint64_t>> lost;
    for (const FrameRange& range : ReadFrameListFile(path)) {
      lost.emplace_back(range.first, range.last);
    }
    // Catches a file that should have been refused but was read without an exception.
    EXPECT_TRUE(row.problem.empty()) << "accepted";
    EXPECT_EQ(lost, row.lost);
  } catch (const ToolError& error) {
    // Bad content counts as a usage error, whereas a file that cannot be opened is an input error.
    EXPECT_EQ(error.status(), ExitStatus::kUsage);
    EXPECT_EQ(error.Message(), "quorvel: " + path + ": --lost-file: " + row.problem);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LostFileTest,
    ::testing::Values(
        ListFile{"Lines", "3\n17-18\n40\n", {{3, 3}, {17, 18}, {40, 40}}, ""},
        ListFile{"UnsortedWithoutTheLastNewline", "40\n4\n3", {{3, 4}, {40, 40}}, ""},
        ListFile{"BlankLinesSpacesAndCrLf", "\n  3 \r\n\t\n17-18\r\n\n", {{3, 3}, {17, 18}}, ""},
        ListFile{"Empty", "", {}, ""},
        ListFile{
            "Junk", "3\n\nx\n", {}, "line 3: 'x' is not a frame number or a range such as 17-18"},
        ListFile{"Backwards", "18-17\n", {}, "line 1: the range 18-17 runs backwards"}),
    [](const ::testing::TestParamInfo<ListFile>& info) { return info.param.name; });

// The parameterised suite is registered as Files/LostFileTest, so this plain test can share the
// fixture's name without a clash.
TEST(LostFileTest, AMissingFileIsAnInputProblem) {
  try {
    ReadFrameListFile("/nonexistent/lost.txt");
    FAIL() << "read";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.status(), ExitStatus::kInput);
    EXPECT_EQ(
        error.Message(),
        "quorvel: /nonexistent/lost.txt: --lost-file: cannot open: No such file or directory");
  }
}

TEST(FrameLossTest, NothingLostByDefault) {
  FrameLoss loss;
  EXPECT_EQ(Draw(loss, 100), std::vector<bool>(100, false));
}

struct RateCase {
  double percent;
  // For 1% of 20000 the mean is 200 and sigma about 14, giving 130 to 270; for 10% it is 2000 and
  // about 42, giving 1790 to 2210.
  uint64_t low;  // lost frames out of 20000, bounds at about 5 sigma
  uint64_t high;
};

class RandomLossTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(RandomLossTest, DropsAboutTheShareAskedTheSameForTheSameSeed) {
  const RateCase& c = GetParam();
  // Three separate objects, so that no run starts from what an earlier one has drawn or counted.
  FrameLoss first(c.percent, 7);
  FrameLoss again(c.percent, 7);
  FrameLoss other(c.percent, 8);
  const std::vector<bool> drawn = Draw(first, 20000);
  EXPECT_EQ(Draw(again, 20000), drawn);
  EXPECT_GE(first.lostCount(), c.low);
  EXPECT_LE(first.lostCount(), c.high);
  // At 0 and 100 percent the seed cannot matter, since none or all of the frames are lost.
  if (c.percent > 0.0 && c.percent < 100.0) {
    EXPECT_NE(Draw(other, 20000), drawn);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, RandomLossTest,
                         ::testing::Values(RateCase{0.0, 0, 0}, RateCase{1.0, 130, 270},
                                           RateCase{10.0, 1790, 2210},
                                           RateCase{100.0, 20000, 20000}));

// The draws come from a generator of their own, not from the standard
// library's distributions: the same frames on every machine.
TEST(RandomLossTest, FramesOfSeedOneAreFixed) {
  FrameLoss loss(5.0, 1);
  std::vector<uint64_t> lost;
  for (uint64_t f = 0; f < 200; ++f) {
    if (loss.Lost(f)) lost.push_back(f);
  }
  // Any change to the generator, or to how a draw is compared with the percentage, shifts this
  // list and with it the frames that a given seed drops. Eleven of 200 is 5.5%, close to the 5%
  // asked.
  EXPECT_EQ(lost, (std::vector<uint64_t>{25, 28, 66, 67, 98, 107, 135, 137, 160, 172, 175}));
}

}  // namespace
}  // namespace quorvel::tool
