// The quorvel commands over the tool's pieces: encode, decode, roundtrip,
// info. RunTool is the whole program minus the process set-up, so main
// stays a few lines.
#ifndef QUORVEL_TOOLS_COMMANDS_H
#define QUORVEL_TOOLS_COMMANDS_H

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "convert/file_coding.h"
#include "tools/options.h"

namespace quorvel::tool {

class ProgressBar;

// Where a command prints: its figures and reports, its warnings and
// messages, and whether warnings and the progress bar are wanted.
struct Console {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool quiet = false;
  // The bar on screen, if any: a warning takes it off its line first.
  ProgressBar* progress = nullptr;
  // Held while a warning is printed, when several threads print (and
  // draw the bar) at once.
  std::mutex* lock = nullptr;
};

// "quorvel: FILE: warning: TEXT" on console.err, unless quiet; the name
// and the text with control characters and bytes that are not UTF-8
// escaped.
void Warn(const Console& console, const std::string& file, const std::string& text);

// The conversion library's warnings about a file, printed with Warn.
class ConsoleWarnings : public CodingObserver {
 public:
  explicit ConsoleWarnings(const Console& console) : console_(console) {}
  void Warned(const std::string& file, const std::string& text) override {
    Warn(console_, file, text);
  }

 protected:
  Console console_;
};

void RunEncode(const Options& options, const Console& console);
void RunDecode(const Options& options, const Console& console);
void RunRoundtrip(const Options& options, const Console& console);
void RunInfo(const Options& options, const Console& console);

// Parses `args` (without the program name), runs the command and returns
// the exit status; failures are printed on console.err as one line.
int RunTool(const std::vector<std::string>& args, Console console);

}  // namespace quorvel::tool

#endif  // QUORVEL_TOOLS_COMMANDS_H
