#include "tools/progress.h"

#include <unistd.h>

#include <algorithm>

namespace quorvel::tool {
namespace {

constexpr int kBarWidth = 30;

int Percent(double doneSeconds, double totalSeconds) {
  const double fraction = std::clamp(doneSeconds / totalSeconds, 0.0, 1.0);
  return static_cast<int>(fraction * 100.0);
}

}  // namespace

std::string RenderProgress(double doneSeconds, double totalSeconds) {
  const int percent = Percent(doneSeconds, totalSeconds);
  const int filled = percent * kBarWidth / 100;
  std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "]";
  char figures[64];
  std::snprintf(figures, sizeof figures, " %3d%%  %.1f s of %.1f s", percent,
                std::min(doneSeconds, totalSeconds), totalSeconds);
  return line + figures;
}

ProgressBar::ProgressBar(double totalSeconds, bool enabled, std::FILE* stream)
    : stream_(stream),
      totalSeconds_(totalSeconds),
      shown_(enabled && totalSeconds > kProgressMinSeconds && isatty(fileno(stream))) {}

ProgressBar::~ProgressBar() {
  // Carriage return and erase to the end of the line.
  if (shown_ && lastPercent_ >= 0) std::fputs("\r\033[K", stream_);
}

void ProgressBar::Update(double doneSeconds) {
  if (!shown_) return;
  const int percent = Percent(doneSeconds, totalSeconds_);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  std::fprintf(stream_, "\r%s", RenderProgress(doneSeconds, totalSeconds_).c_str());
  std::fflush(stream_);
}

}  // namespace quorvel::tool
