// The quorvel command line: which command, which files, which switches.
// Parsing only; nothing is opened here.
#ifndef QUORVEL_TOOLS_OPTIONS_H
#define QUORVEL_TOOLS_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "convert/audio_input.h"
#include "convert/frame_loss.h"

namespace quorvel::tool {

enum class Command { kHelp, kVersion, kEncode, kDecode, kInfo, kRoundtrip };

struct Options {
  Command command = Command::kHelp;
  std::string input;   // "-" is stdin
  std::string output;  // "-" is stdout; empty when roundtrip writes nothing
  // Raw 16-bit little-endian mono input at this rate; 0 when IN carries its
  // own format (or is "-" and its first bytes tell).
  uint32_t rawRate = 0;
  // --codec-rate: 11025, 22050 and 44100 Hz go to the encoder as they are,
  // for its own converters, instead of being converted to 8000 Hz.
  bool codecRate = false;
  bool wavToStdout = false;    // --wav: a WAV header even when OUT is "-"
  bool quiet = false;          // no progress bar, no warnings
  bool allProperties = false;  // info --all: the properties without a value too
  // --lost LIST (decode): frames concealed instead of decoded, sorted and
  // merged over every --lost given; empty when none.
  std::vector<FrameRange> lostFrames;
  // --lost-file F (decode, any number): files of more frames to conceal,
  // read when the command runs.
  std::vector<std::string> lostFiles;
  // --lost-out F (roundtrip with --loss): the file that gets the frames
  // dropped, in --lost-file's form; empty when not given.
  std::string lostOut;
  // --loss P[:SEED] (roundtrip): P percent of frames dropped at random;
  // negative when not given.
  double lossPercent = -1.0;
  uint64_t lossSeed = 1;
  // The batch form, encode or decode --output-dir DIR IN...: every input,
  // each written to DIR under its own name; empty when not a batch.
  std::string outputDir;
  std::vector<std::string> inputs;
  // -j N: worker threads; 0 for one per core the process may use.
  unsigned jobs = 0;
  // --format EXT (batch decode): the decoded files' extension, "wav" unless
  // given.
  std::string format = "wav";
};

// Parses the arguments after the program name. Throws ToolError with
// ExitStatus::kUsage and a one-line problem on a bad command line.
Options ParseArguments(const std::vector<std::string>& args);

// The --help text: usage, options, examples and exit statuses.
std::string UsageText();

}  // namespace quorvel::tool

#endif  // QUORVEL_TOOLS_OPTIONS_H
