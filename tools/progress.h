// A progress bar on stderr for long runs: shown only when stderr is a
// terminal, the length of the input is known and it lasts more than a few
// seconds of audio, and never with --quiet.
#ifndef QUORVEL_TOOLS_PROGRESS_H
#define QUORVEL_TOOLS_PROGRESS_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace quorvel::tool {

// Inputs shorter than this finish before a bar would be worth reading.
inline constexpr double kProgressMinSeconds = 5.0;

// One line of the bar, without the carriage return: a 30-character bar,
// the percentage and the audio done so far, e.g.
// "[#########.....................]  30%  12.0 s of 40.0 s".
std::string RenderProgress(double doneSeconds, double totalSeconds);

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
  // Redraws when the percentage has changed.
  void Update(double doneSeconds);

 private:
  std::FILE* stream_;
  double totalSeconds_;
  bool shown_;
  int lastPercent_ = -1;
};

}  // namespace quorvel::tool

#endif  // QUORVEL_TOOLS_PROGRESS_H
