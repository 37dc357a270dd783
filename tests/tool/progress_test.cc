// The progress bar: what one line shows, and that it appears only on a
// terminal, for long enough inputs, when wanted.
#include "tools/progress.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace quorvel::tool {
namespace {

struct Line {
  const char* name;
  friend void PrintTo(const Line& row, std::ostream* os) { *os << row.name; }
  double done;
  double total;
  std::string expected;
};

class RenderProgressLine : public ::testing::TestWithParam<Line> {};

TEST_P(RenderProgressLine, ShowsBarPercentageAndAudioDone) {
  EXPECT_EQ(RenderProgress(GetParam().done, GetParam().total), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Points, RenderProgressLine,
    ::testing::Values(
        Line{"Start", 0.0, 40.0, "[..............................]   0%  0.0 s of 40.0 s"},
        Line{"ThirtyPercent", 12.0, 40.0,
             "[#########.....................]  30%  12.0 s of 40.0 s"},
        Line{"JustUnderHalf", 19.9, 40.0,
             "[##############................]  49%  19.9 s of 40.0 s"},
        Line{"Done", 3600.0, 3600.0, "[##############################] 100%  3600.0 s of 3600.0 s"},
        // A padded last frame reads a little past the end.
        Line{"PastTheEnd", 41.0, 40.0, "[##############################] 100%  40.0 s of 40.0 s"}),
    [](const ::testing::TestParamInfo<Line>& info) { return info.param.name; });

// Everything a bar writes to a terminal, and to a plain file.
std::string DrawOnTerminal(double totalSeconds, bool enabled) {
  int controller = -1;
  int terminal = -1;
  if (openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0) return "openpty failed";
  std::FILE* stream = fdopen(terminal, "w");
  {
    ProgressBar bar(totalSeconds, enabled, stream);
    for (double t = 0; t <= totalSeconds; t += totalSeconds / 4) bar.Update(t);
  }
  std::fclose(stream);
  std::string drawn;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(controller, chunk, sizeof chunk);
    if (got <= 0) break;
    drawn.append(chunk, static_cast<size_t>(got));
  }
  close(controller);
  return drawn;
}

TEST(ProgressBar, DrawsOnATerminalAndClearsItsLineAtTheEnd) {
  const std::string drawn = DrawOnTerminal(60.0, true);
  EXPECT_NE(drawn.find("\r" + RenderProgress(30.0, 60.0)), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("\r" + RenderProgress(60.0, 60.0)), std::string::npos) << drawn;
  const std::string clear = "\r\033[K";
  ASSERT_GE(drawn.size(), clear.size());
  EXPECT_EQ(drawn.substr(drawn.size() - clear.size()), clear);
}

TEST(ProgressBar, StaysAwayFromShortInputsAndWhenNotWanted) {
  EXPECT_EQ(DrawOnTerminal(kProgressMinSeconds, true), "");
  EXPECT_EQ(DrawOnTerminal(60.0, false), "");
}

TEST(ProgressBar, StaysOffFilesAndPipes) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    ProgressBar bar(60.0, true, file);
    EXPECT_FALSE(bar.shown());
    bar.Update(30.0);
  }
  EXPECT_EQ(std::ftell(file), 0L);
  std::fclose(file);
}

TEST(ProgressBar, UnknownLengthShowsNothing) { EXPECT_EQ(DrawOnTerminal(-1.0, true), ""); }

}  // namespace
}  // namespace quorvel::tool
