/*
 * Draws a one-line progress display by returning to the start of the terminal line and writing
 * over it. ProgressBar decides once, at construction, whether to show anything; Update then limits
 * how often it draws and passes the times and the current width to RenderProgress, which works
 * from its arguments alone. The value -1 in lastPercent_ matches no percentage, so the first
 * Update, or the first after a Clear, does not wait for the redraw interval.
 */
#include "tools/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace quorvel::tool {
namespace {

constexpr int kMaxBarWidth = 30;
constexpr int kMinBarWidth = 10;
constexpr double kRedrawSeconds = 0.25;

// Rounds down: 39.9 of 40 seconds gives 99. The total must be above zero, which ProgressBar
// ensures by showing a known total only when it exceeds kProgressMinSeconds.
int Percent(double doneSeconds, double totalSeconds) {
  const double fraction = std::clamp(doneSeconds / totalSeconds, 0.0, 1.0);
  return static_cast<int>(fraction * 100.0);
}

// Seconds as m:ss, or h:mm:ss from an hour on.
std::string Clock(double seconds) {
  // Fractions are dropped and negative times count as zero: 75.9 gives 1:15, and 3725 gives
  // 1:02:05.
  const auto whole = static_cast<long long>(std::max(seconds, 0.0));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string line;
  for (const std::string& part : parts) line += (line.empty() ? "" : "  ") + part;
  return line;
}

// The columns of the terminal behind `stream`: its window size, else
// $COLUMNS, else 80.
int TerminalWidth(std::FILE* stream) {
  winsize size{};
  // Asked again for each redraw, so a resized window takes effect at the next one.
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* columns = std::getenv("COLUMNS");
  // atoi gives 0 for text that is not a number, which then ends at 80 like an unset variable.
  const int fromEnvironment = columns != nullptr ? std::atoi(columns) : 0;
  return fromEnvironment > 0 ? fromEnvironment : 80;
}

}  // namespace

std::string RenderProgress(const ProgressState& state, int width) {
  const int room = std::max(width - 1, 1);
  // Speed is audio time over run time, so 40 seconds of audio in half a second is 80x. The choices
  // that show it are added only when both times are above zero.
  const bool timed = state.elapsedSeconds > 0.0 && state.doneSeconds > 0.0;
  const double speed = timed ? state.doneSeconds / state.elapsedSeconds : 0.0;
  char speedText[32];
  std::snprintf(speedText, sizeof speedText, "%.0fx", speed);

  // Candidate figures, fullest first.
  std::vector<std::vector<std::string>> choices;
  if (state.totalSeconds < 0.0) {
    const std::string done = Clock(state.doneSeconds) + " done";
    if (timed) choices.push_back({done, speedText});
    choices.push_back({done});
    choices.push_back({Clock(state.doneSeconds)});
  } else {
    const double done = std::min(state.doneSeconds, state.totalSeconds);
    const std::string position = Clock(done) + " of " + Clock(state.totalSeconds);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", Percent(done, state.totalSeconds));
    const std::string left = Clock((state.totalSeconds - done) / speed) + " left";
    if (timed) choices.push_back({percent, position, speedText, left});
    if (timed) choices.push_back({percent, position, speedText});
    choices.push_back({percent, position});
    choices.push_back({percent});
    // With a bar, at its shortest, for the fullest figures that leave room.
    for (const auto& figures : choices) {
      const std::string text = Join(figures);
      // With 35 columns of figures, a width of 50 leaves 49 - 35 - 3 = 11 for the bar. A width of
      // 48 would leave 9, so the time left is dropped and the bar grows to 20.
      const int barWidth =
          std::min(kMaxBarWidth, room - static_cast<int>(text.size()) - 3);  // "[", "] "
      if (barWidth < kMinBarWidth) continue;
      // Percent is at most 100, so the number of dots cannot go negative; 30% of 11 columns fills
      // 3.
      const int filled = Percent(done, state.totalSeconds) * barWidth / 100;
      return "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "] " + text;
    }
  }
  // Reached when the length is unknown, or when even the bare percentage leaves too little room
  // for a bar.
  for (const auto& figures : choices) {
    const std::string text = Join(figures);
    if (static_cast<int>(text.size()) <= room) return text;
  }
  return Join(choices.back()).substr(0, static_cast<size_t>(room));
}

// The speed is measured from here, so time spent between construction and the first work lowers
// it. Inside the class, Clock is the steady_clock alias, not the formatting function above.
ProgressBar::ProgressBar(double totalSeconds, bool enabled, std::FILE* stream)
    : stream_(stream),
      totalSeconds_(totalSeconds),
      shown_(enabled && (totalSeconds < 0.0 || totalSeconds > kProgressMinSeconds) &&
             isatty(fileno(stream))),
      start_(Clock::now()),
      lastDraw_(start_) {}

ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::Clear() {
  // Carriage return and erase to the end of the line.
  if (drawn_) std::fputs("\r\033[K", stream_);
  std::fflush(stream_);
  drawn_ = false;
  lastPercent_ = -1;
}

void ProgressBar::Update(double doneSeconds) {
  if (!shown_) return;
  // Of a pipe only what lasts long enough to be worth a line.
  if (totalSeconds_ < 0.0 && doneSeconds <= kProgressMinSeconds) return;
  const Clock::time_point now = Clock::now();
  // With an unknown total the percentage stays 0, so after the first draw only elapsed time brings
  // another.
  const int percent = totalSeconds_ < 0.0 ? 0 : Percent(doneSeconds, totalSeconds_);
  const bool stale = std::chrono::duration<double>(now - lastDraw_).count() >= kRedrawSeconds;
  if (percent == lastPercent_ && !stale) return;
  lastPercent_ = percent;
  lastDraw_ = now;
  ProgressState state;
  state.doneSeconds = doneSeconds;
  state.totalSeconds = totalSeconds_;
  state.elapsedSeconds = std::chrono::duration<double>(now - start_).count();
  // The erase after the text removes the tail of a longer earlier line.
  std::fprintf(stream_, "\r%s\033[K", RenderProgress(state, TerminalWidth(stream_)).c_str());
  std::fflush(stream_);
  drawn_ = true;
}

}  // namespace quorvel::tool
