// The progress bar: what one line shows at each width, and that it appears
// only on a terminal, for long enough inputs, when wanted, and steps aside
// for a warning.
#include "tools/progress.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace quorvel::tool {
namespace {

struct Line {
  const char* name;
  friend void PrintTo(const Line& row, std::ostream* os) { *os << row.name; }
  ProgressState state;
  int width;
  std::string expected;
};

class RenderProgressLine : public ::testing::TestWithParam<Line> {};

TEST_P(RenderProgressLine, FitsTheWidthDroppingTheLeastNeededFirst) {
  const std::string line = RenderProgress(GetParam().state, GetParam().width);
  EXPECT_EQ(line, GetParam().expected);
  EXPECT_LT(static_cast<int>(line.size()), GetParam().width);
}

// 12 s of a 40 s input done in 0.1 s: 120 times real time, 0.23 s left.
constexpr ProgressState kThirty{12.0, 40.0, 0.1};
constexpr ProgressState kHour{1800.0, 3600.0, 2.0};
constexpr ProgressState kPipe{75.0, -1.0, 0.5};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Points, RenderProgressLine,
    ::testing::Values(
        Line{"Wide", kThirty, 80, "[#########.....................]  30%  0:12 of 0:40  120x  0:00 left"},
        Line{"Start", ProgressState{0.0, 40.0, 0.0}, 80,
             "[..............................]   0%  0:00 of 0:40"},
        Line{"Hour", kHour, 80, "[###############...............]  50%  30:00 of 1:00:00  900x  0:02 left"},
        Line{"ShorterBar", kThirty, 50, "[###........]  30%  0:12 of 0:40  120x  0:00 left"},
        Line{"NoTimeLeft", kThirty, 45, "[#####............]  30%  0:12 of 0:40  120x"},
        Line{"NoSpeed", kThirty, 36, "[####..........]  30%  0:12 of 0:40"},
        Line{"NoTimes", kThirty, 20, "[###.........]  30%"},
        Line{"NoBar", kThirty, 12, " 30%"},
        // A padded last frame reads a little past the end.
        Line{"PastTheEnd", ProgressState{41.0, 40.0, 1.0}, 80,
             "[##############################] 100%  0:40 of 0:40  41x  0:00 left"},
        Line{"UnknownLength", kPipe, 80, "1:15 done  150x"},
        Line{"UnknownLengthNarrow", kPipe, 12, "1:15 done"}),
    [](const ::testing::TestParamInfo<Line>& info) { return info.param.name; });
// clang-format on

// Everything a bar writes to a terminal `columns` wide.
std::string DrawOnTerminal(double totalSeconds, bool enabled, unsigned short columns = 80,
                           bool warnHalfWay = false) {
  int controller = -1;
  int terminal = -1;
  winsize size{};
  size.ws_col = columns;
  size.ws_row = 24;
  if (openpty(&controller, &terminal, nullptr, nullptr, &size) != 0) return "openpty failed";
  std::FILE* stream = fdopen(terminal, "w");
  {
    ProgressBar bar(totalSeconds, enabled, stream);
    const double end = totalSeconds < 0 ? 60.0 : totalSeconds;
    for (double t = 0; t <= end; t += end / 4) {
      bar.Update(t);
      if (warnHalfWay && t == end / 2) {
        bar.Clear();
        std::fputs("quorvel: a.qvl: warning: something\n", stream);
      }
    }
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

// The lines the bar drew, each after its carriage return.
std::vector<std::string> Drawn(const std::string& drawn) {
  std::vector<std::string> lines;
  for (size_t at = drawn.find('\r'); at != std::string::npos; at = drawn.find('\r', at + 1)) {
    const size_t end = drawn.find_first_of("\r\033", at + 1);
    lines.push_back(drawn.substr(at + 1, end - at - 1));
  }
  return lines;
}

TEST(ProgressBar, DrawsOnATerminalAndClearsItsLineAtTheEnd) {
  const std::string drawn = DrawOnTerminal(60.0, true);
  EXPECT_NE(drawn.find("]  50%  0:30 of 1:00"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("] 100%  1:00 of 1:00"), std::string::npos) << drawn;
  const std::string clear = "\r\033[K";
  ASSERT_GE(drawn.size(), clear.size());
  EXPECT_EQ(drawn.substr(drawn.size() - clear.size()), clear);
}

TEST(ProgressBar, FitsANarrowTerminal) {
  const std::string drawn = DrawOnTerminal(3600.0, true, 50);
  ASSERT_FALSE(Drawn(drawn).empty()) << drawn;
  for (const std::string& line : Drawn(drawn)) EXPECT_LT(line.size(), 50u) << line;
  EXPECT_EQ(drawn.find('\n'), std::string::npos) << "a line wrapped";
}

TEST(ProgressBar, AWarningGetsALineOfItsOwn) {
  const std::string drawn = DrawOnTerminal(60.0, true, 80, true);
  // The bar's line is cleared before the warning, which starts at column 0.
  EXPECT_NE(drawn.find("\r\033[Kquorvel: a.qvl: warning: something\r\n\r["), std::string::npos)
      << drawn;
}

TEST(ProgressBar, ShowsTheAudioDoneOfAnInputOfUnknownLength) {
  const std::string drawn = DrawOnTerminal(-1.0, true);
  EXPECT_NE(drawn.find("\r0:15 done  "), std::string::npos) << drawn;
  // Not for the first seconds, which a short pipe would not outlast.
  EXPECT_EQ(drawn.find("0:00 done"), std::string::npos) << drawn;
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

}  // namespace
}  // namespace quorvel::tool
