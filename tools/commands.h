// The quorvel commands over the tool's pieces: encode, decode, roundtrip,
// info. RunTool is the whole program minus the process set-up, so main
// stays a few lines.
#ifndef QUORVEL_TOOLS_COMMANDS_H
#define QUORVEL_TOOLS_COMMANDS_H

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "tools/options.h"

namespace quorvel::tool {

class CodedReader;
class PcmSource;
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

// "quorvel: FILE: warning: TEXT" on console.err, unless quiet.
void Warn(const Console& console, const std::string& file, const std::string& text);
// Raw PCM that starts like an audio file: its header is coded as samples.
void WarnOfARawHeader(const PcmSource& source, const Console& console);
// At the end of an input: samples clipped at full scale, and a file that
// ended before its header said.
void WarnOfLostInput(const PcmSource& source, const Console& console);
// A coded stream that starts like an audio file (after its first frames).
void WarnOfAnAudioFile(const CodedReader& reader, const Console& console);
// At the end of a coded stream: bytes that made no whole frame.
void WarnOfTrailingBytes(const CodedReader& reader, const Console& console);

void RunEncode(const Options& options, const Console& console);
void RunDecode(const Options& options, const Console& console);
void RunRoundtrip(const Options& options, const Console& console);
void RunInfo(const Options& options, const Console& console);

// Parses `args` (without the program name), runs the command and returns
// the exit status; failures are printed on console.err as one line.
int RunTool(const std::vector<std::string>& args, Console console);

}  // namespace quorvel::tool

#endif  // QUORVEL_TOOLS_COMMANDS_H
