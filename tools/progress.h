// A progress bar on stderr for long runs: shown only when stderr is a
// terminal and the input lasts more than a few seconds of audio, and never
// with --quiet. It fits the terminal's width, shows the speed and the time
// left, and for input of unknown length (a pipe) the audio time done.
#ifndef QUORVEL_TOOLS_PROGRESS_H
#define QUORVEL_TOOLS_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quorvel::tool {

// Inputs shorter than this finish before a bar would be worth reading.
inline constexpr double kProgressMinSeconds = 5.0;

struct ProgressState {
  double doneSeconds = 0.0;     // audio done
  double totalSeconds = -1.0;   // audio in all; negative when unknown
  double elapsedSeconds = 0.0;  // time spent so far
};

// One line of the bar in at most `width` - 1 columns (the last column
// would wrap on some terminals), without the carriage return, e.g.
//   "[#########.....................]  30%  0:12 of 0:40  850x  0:00 left"
// A narrower terminal gets a shorter bar, then loses the time left, the
// speed, the audio times and the bar, in that order. Input of unknown
// length shows the audio done and the speed: "0:12 done  850x".
std::string RenderProgress(const ProgressState& state, int width);

class ProgressBar {
 public:
  // `totalSeconds` of audio, or a negative value when unknown. Shown on
  // `stream` only when it is a terminal and `enabled`.
  ProgressBar(double totalSeconds, bool enabled, std::FILE* stream = stderr);
  // Clears the line if it was drawn.
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  bool shown() const { return shown_; }
  // Redraws when the percentage has changed or a quarter second has passed.
  void Update(double doneSeconds);
  // Takes the bar off its line, so that a message can be printed there;
  // the next Update draws it again.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;

  std::FILE* stream_;
  double totalSeconds_;
  bool shown_;
  bool drawn_ = false;
  int lastPercent_ = -1;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
};

}  // namespace quorvel::tool

#endif  // QUORVEL_TOOLS_PROGRESS_H
