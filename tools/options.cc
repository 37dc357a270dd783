/*
 * Turns the argument list into an Options value, or throws a usage error at the first problem
 * found. ParseArguments passes over the arguments once, storing option values and collecting plain
 * arguments as files; whether an option fits the command is checked only afterwards, because
 * options may come before the command. A folder given with --output-dir selects the batch form,
 * which has its own checks and fills options.inputs, while the other form fills options.input and
 * options.output.
 */
#include "tools/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "convert/tool_error.h"

namespace quorvel::tool {
namespace {

// Throws in every case, so callers rely on not getting control back. The empty file name matters:
// RunTool adds the pointer to --help only to usage errors that name no file.
[[noreturn]] void Fail(const std::string& problem) {
  throw ToolError(ExitStatus::kUsage, "", problem);
}

// Matches the whole word, case included, and leaves command untouched when nothing matches. Help
// and version are not words here; they exist only as options.
bool ParseCommand(const std::string& word, Command& command) {
  static const struct {
    const char* word;
    Command command;
  } kCommands[] = {{"encode", Command::kEncode},
                   {"decode", Command::kDecode},
                   {"info", Command::kInfo},
                   {"roundtrip", Command::kRoundtrip}};
  for (const auto& entry : kCommands) {
    if (word == entry.word) {
      command = entry.command;
      return true;
    }
  }
  return false;
}

uint32_t ParseRawRate(const std::string& text) {
  const std::string problem = "--raw-rate needs a whole number of Hz from " +
                              std::to_string(kMinRawRate) + " to " + std::to_string(kMaxRawRate) +
                              ", not '" + text + "'";
  // The digit test has to come first: strtoull alone would skip leading blanks, accept a sign
  // (turning -1 into a huge number) and stop quietly at trailing text such as the k in 8k.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) Fail(problem);
  // strtoull reports overflow through errno and does not reset it on success, so an old error has
  // to be cleared first.
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || value < kMinRawRate || value > kMaxRawRate) Fail(problem);
  // The range check above keeps the value small enough for this cast to lose nothing.
  return static_cast<uint32_t>(value);
}

// "P" or "P:SEED": P percent from 0 to 100, SEED a whole number.
void ParseLoss(const std::string& text, Options& options) {
  const std::string problem =
      "--loss needs a percentage from 0 to 100 and an optional seed, such as 5 or 2.5:7, not '" +
      text + "'";
  const size_t colon = text.find(':');
  // Without a colon, find gives npos and substr takes the whole text. For "2.5:7", percent is
  // "2.5", whole is "2", fraction is "5" and the seed is "7".
  const std::string percent = text.substr(0, colon);
  const size_t point = percent.find('.');
  const std::string whole = percent.substr(0, point);
  // A number without a point gets the fraction "0" so that it passes the test below. "5." leaves
  // the fraction empty and ".5" leaves the whole part empty, so both are refused.
  const std::string fraction = point == std::string::npos ? "0" : percent.substr(point + 1);
  if (whole.empty() || fraction.empty() ||
      whole.find_first_not_of("0123456789") != std::string::npos ||
      fraction.find_first_not_of("0123456789") != std::string::npos) {
    Fail(problem);
  }
  // Only digits and at most one point are left by now, so strtod cannot meet a sign, an exponent
  // or a word such as nan. The result is therefore never negative, which other code relies on to
  // tell that --loss was given.
  options.lossPercent = std::strtod(percent.c_str(), nullptr);
  if (options.lossPercent > 100.0) Fail(problem);
  // With no seed given, options.lossSeed keeps the value it has.
  if (colon == std::string::npos) return;
  const std::string seed = text.substr(colon + 1);
  // Cleared for the strtoull call below, whose overflow shows only in errno. A seed may use the
  // full range of the type, so there is no other limit to test.
  errno = 0;
  if (seed.empty() || seed.find_first_not_of("0123456789") != std::string::npos) Fail(problem);
  options.lossSeed = std::strtoull(seed.c_str(), nullptr, 10);
  if (errno != 0) Fail(problem);
}

// The frame-loss options, which take their value as the next argument or
// after '=': the option's name, or "" when `arg` is none of them.
std::string FrameLossOption(const std::string& arg) {
  for (const std::string name : {"--lost", "--loss", "--lost-file", "--lost-out"}) {
    // The character after the name must be the end or '=', because --lost is also the start of
    // --lost-file and --lost-out. For "--lost-file=x" the name --lost matches but is followed by
    // '-', so the loop goes on to --lost-file. "--lostx" matches none and ends as an unknown
    // option.
    if (arg.compare(0, name.size(), name) == 0 &&
        (arg.size() == name.size() || arg[name.size()] == '=')) {
      return name;
    }
  }
  return "";
}

// Every --lost counts: the lists are merged.
void AddLostFrames(const std::vector<FrameRange>& ranges, Options& options) {
  options.lostFrames.insert(options.lostFrames.end(), ranges.begin(), ranges.end());
  // Merging at every call keeps the stored list in merged form, however many --lost options
  // follow.
  options.lostFrames = MergeFrameRanges(std::move(options.lostFrames));
}

unsigned ParseJobs(const std::string& text) {
  const std::string problem =
      "-j needs a number of worker threads from 1 to 1024, not '" + text + "'";
  // Digits only, for the same reasons as in ParseRawRate; "0" passes here and is refused by the
  // range test.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) Fail(problem);
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || value < 1 || value > 1024) Fail(problem);
  return static_cast<unsigned>(value);
}

// The batch form's own checks: encode or decode, at least one input, and
// only the options that apply to every input alike.
void CheckBatch(const Options& options, const std::vector<std::string>& files,
                const std::string& lostOption) {
  if (options.command != Command::kEncode && options.command != Command::kDecode) {
    Fail("--output-dir applies to encode and decode only");
  }
  if (files.empty()) Fail("usage: quorvel encode|decode [options] --output-dir DIR IN...");
  // Frame numbers count within a single stream, so one list cannot suit several inputs.
  if (!lostOption.empty()) Fail(lostOption + " applies to one input, not to --output-dir");
  if (options.wavToStdout) Fail("--wav applies to stdout, not to --output-dir");
  // A percentage of 0 or more means that --loss was given, even as --loss 0.
  if (options.lossPercent >= 0.0 || !options.lostOut.empty()) {
    Fail("--loss and --lost-out apply to roundtrip, not to --output-dir");
  }
  // Each output is named after its input, and stdin has no name to use.
  for (const std::string& file : files) {
    if (file.empty() || file == "-") {
      Fail("--output-dir takes input files by name, not '" + file + "'");
    }
  }
}

// Files each command takes: at least, at most.
void CheckFileCount(Command command, size_t count) {
  // Info keeps both limits at 0, so any file given to it is refused.
  size_t least = 0;
  size_t most = 0;
  const char* shape = "";
  switch (command) {
    case Command::kEncode:
      least = most = 2;
      shape = "encode IN OUT";
      break;
    case Command::kDecode:
      least = most = 2;
      shape = "decode IN OUT";
      break;
    case Command::kRoundtrip:
      least = 1;
      most = 2;
      shape = "roundtrip IN [OUT]";
      break;
    case Command::kInfo:
      shape = "info";
      break;
    case Command::kHelp:
    case Command::kVersion:
      return;
  }
  // The message is the command's shape alone, which shows what was missing or too much.
  if (count < least || count > most) Fail(std::string("usage: quorvel ") + shape);
}

}  // namespace

Options ParseArguments(const std::vector<std::string>& args) {
  Options options;
  if (args.empty()) Fail("no command given");

  bool haveCommand = false;
  bool rawRateGiven = false;
  std::string lostOption;  // --lost or --lost-file, the first given
  bool formatGiven = false;
  bool jobsGiven = false;
  // Set by "--"; from then on an argument that starts with '-' is taken as a plain one.
  bool onlyFiles = false;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is too short to be an option and counts as a file, standing for stdin or stdout.
    // After "--", a name such as -x.wav is a file too.
    const bool isOption = !onlyFiles && arg.size() > 1 && arg[0] == '-';
    if (!isOption) {
      // The first plain argument is the command wherever it stands, so "-q encode a b" works like
      // "encode -q a b".
      if (!haveCommand) {
        if (!ParseCommand(arg, options.command)) Fail("unknown command '" + arg + "'");
        haveCommand = true;
      } else {
        files.push_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      onlyFiles = true;
    } else if (arg == "-h" || arg == "--help") {
      options.command = Command::kHelp;
      // Returns without looking at the remaining arguments or running the later checks: "encode
      // --help --bogus" shows the help, while "encode --bogus --help" fails on the unknown option
      // first.
      return options;
    } else if (arg == "--version") {
      options.command = Command::kVersion;
      return options;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--all") {
      options.allProperties = true;
    } else if (arg == "--codec-rate") {
      options.codecRate = true;
    } else if (arg == "--wav") {
      options.wavToStdout = true;
    } else if (arg == "--raw-rate") {
      if (i + 1 == args.size()) Fail("--raw-rate needs a value");
      // The increment consumes the value, so the loop does not meet it again as an argument of its
      // own.
      options.rawRate = ParseRawRate(args[++i]);
      rawRateGiven = true;
    } else if (arg.rfind("--raw-rate=", 0) == 0) {
      // The prefix with its equals sign is 11 characters long. "--raw-rate=" alone passes an empty
      // string, which ParseRawRate refuses.
      options.rawRate = ParseRawRate(arg.substr(11));
      rawRateGiven = true;
    } else if (const std::string name = FrameLossOption(arg); !name.empty()) {
      std::string value;
      // FrameLossOption accepts a longer argument only with '=' after the name, so the value
      // starts one character past it: "--lost=3,17-18" gives "3,17-18". Otherwise the next
      // argument is the value, even if it starts with '-'.
      if (arg.size() > name.size()) {
        value = arg.substr(name.size() + 1);
      } else {
        if (i + 1 == args.size()) Fail(name + " needs a value");
        value = args[++i];
      }
      if (name == "--lost") {
        AddLostFrames(ParseFrameList(value), options);
      } else if (name == "--loss") {
        ParseLoss(value, options);
      } else if (value.empty() || value == "-") {
        // Both file options refuse "-", so neither the list read nor the list written can be a
        // standard stream.
        Fail(name + " needs a file name, not '" + value + "'");
      } else if (name == "--lost-file") {
        options.lostFiles.push_back(value);
      } else {
        // The last --lost-out wins, whereas --lost and --lost-file add up.
        options.lostOut = value;
      }
      // Keeps the first of the two decode-only options, so that the later refusal can name it.
      // --loss and --lost-out are recognised by the values they set.
      if (lostOption.empty() && (name == "--lost" || name == "--lost-file")) lostOption = name;
    } else if (arg == "--output-dir" || arg == "--format" || arg == "-j" || arg == "--jobs") {
      if (i + 1 == args.size()) Fail(arg + " needs a value");
      const std::string& value = args[++i];
      if (arg == "--output-dir") {
        // An empty folder name would look the same as no --output-dir at all, since the batch form
        // is recognised by outputDir not being empty.
        if (value.empty()) Fail("--output-dir needs a folder name");
        options.outputDir = value;
      } else if (arg == "--format") {
        // The extension becomes part of a file name, and a slash would turn it into a path.
        if (value.empty() || value.find('/') != std::string::npos) {
          Fail("--format needs a file extension such as wav or flac, not '" + value + "'");
        }
        // The extension as the formats are named: FLAC writes NAME.flac.
        options.format = value[0] == '.' ? value.substr(1) : value;
        // Goes through unsigned char because tolower is undefined for negative values other than
        // EOF. ".FLAC" has lost its point by now and becomes "flac".
        std::transform(options.format.begin(), options.format.end(), options.format.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        formatGiven = true;
      } else {
        options.jobs = ParseJobs(value);
        jobsGiven = true;
      }
    } else if (arg.rfind("-j", 0) == 0 && arg.size() > 2 && arg[2] != '-') {
      // The attached form: "-j4" passes "4". A bare "-j" was taken by the branch above, and "-j-4"
      // fails the condition and is reported as an unknown option.
      options.jobs = ParseJobs(arg.substr(2));
      jobsGiven = true;
    } else {
      Fail("unknown option '" + arg + "'");
    }
  }
  // Reached without a command when there were only options, as in "quorvel -q".
  if (!haveCommand) Fail("no command given");
  if (!options.outputDir.empty()) {
    CheckBatch(options, files, lostOption);
    if (formatGiven && options.command != Command::kDecode) Fail("--format applies to decode only");
    // The batch form leaves input and output unset; RunTool tests the same outputDir and hands
    // these names to RunBatch.
    options.inputs = files;
    return options;
  }
  // The flags record that an option was given, whatever its value, so -j is refused here even with
  // a number that would change nothing.
  if (formatGiven || jobsGiven) Fail("--format and -j apply to --output-dir only");
  CheckFileCount(options.command, files.size());

  // The checks from here on refuse options that the command would otherwise ignore without a word.
  const bool readsPcm =
      options.command == Command::kEncode || options.command == Command::kRoundtrip;
  const bool writesPcm =
      options.command == Command::kDecode || options.command == Command::kRoundtrip;
  if (rawRateGiven && !readsPcm) Fail("--raw-rate applies to encode and roundtrip only");
  if (options.codecRate && !readsPcm) Fail("--codec-rate applies to encode and roundtrip only");
  if (options.allProperties && options.command != Command::kInfo) {
    Fail("--all applies to info only");
  }
  if (options.wavToStdout && !writesPcm) Fail("--wav applies to decode and roundtrip only");
  if (!lostOption.empty() && options.command != Command::kDecode) {
    Fail(lostOption + " applies to decode only");
  }
  // lossPercent is negative unless ParseLoss has set it, so this catches --lost-out without
  // --loss. Used with another command than roundtrip, the pair is caught by the --loss check
  // below.
  if (!options.lostOut.empty() && options.lossPercent < 0.0) {
    Fail("--lost-out applies to roundtrip --loss only");
  }
  // Roundtrip writes both files in the same run, so one name cannot serve for both.
  if (!options.lostOut.empty() && files.size() > 1 && files[1] == options.lostOut) {
    Fail("--lost-out and OUT name the same file");
  }
  if (options.lossPercent >= 0.0 && options.command != Command::kRoundtrip) {
    Fail("--loss applies to roundtrip only");
  }

  // An empty name would be found out only when the output is moved into
  // place, after all the work.
  if (!files.empty() && files[0].empty()) {
    Fail("the input name is empty; give a file name, or - for stdin");
  }
  if (files.size() > 1 && files[1].empty()) {
    Fail("the output name is empty; give a file name, or - for stdout");
  }
  if (!files.empty()) options.input = files[0];
  // Only roundtrip can come here with a single file; output then stays empty, which RunRoundtrip
  // takes to mean that no decoded audio is wanted.
  if (files.size() > 1) options.output = files[1];
  return options;
}

// The text repeats limits that the parsers enforce, such as the range of --raw-rate and the forms
// of --loss, so a change there has to be made here by hand as well.
std::string UsageText() {
  // A raw string literal: line breaks and spaces are printed as they stand, and the text ends at
  // the first closing parenthesis followed directly by a double quote, so that pair must not occur
  // inside it.
  return R"(Usage:
  quorvel encode [--raw-rate R] [--codec-rate] [-q] IN OUT
                                                 audio in, coded frames out
  quorvel decode [--lost LIST] [--lost-file F] [--wav] [-q] IN OUT
                                                 coded frames in, 8000 Hz audio out
  quorvel encode [--raw-rate R] [--codec-rate] [-j N] [-q] --output-dir DIR IN...
  quorvel decode [--format EXT] [-j N] [-q] --output-dir DIR IN...
                                                 many files: DIR/NAME.qvl, or
                                                 DIR/NAME.wav (or .EXT)
  quorvel roundtrip [--raw-rate R] [--codec-rate] [--loss P[:SEED] [--lost-out F]] [--wav] [-q]
                    IN [OUT]
                                                 encode and decode, print bitrate,
                                                 segmental SNR and speed
  quorvel info [--all]                           the codec's format, as it describes it
  quorvel --help | --version

IN and OUT are file names, or '-' for stdin and stdout.
  encode reads anything libsndfile reads (WAV, FLAC, AIFF, ...), any rate, any
  number of channels. Every rate but 8000 Hz is converted to 8000 Hz, so the
  decoded speech lasts exactly as long. Channels are mixed to mono.
  OUT is back-to-back 38-byte frames (20 ms of speech each), no header.
  Raw PCM (16-bit little-endian mono) is read when --raw-rate is given, and
  when IN ends in .raw, .pcm or .s16 (8000 Hz unless --raw-rate says
  otherwise). Stdin without --raw-rate must be audio libsndfile reads.
  decode writes 16-bit mono 8000 Hz audio in the container OUT's name asks
  for: .wav (or no extension), .flac, .ogg, .opus, .aiff, .au, .caf, .w64;
  raw PCM when OUT ends in .raw, .pcm or .s16, or is '-' without --wav.

Options:
  --raw-rate R   IN is raw 16-bit little-endian mono PCM at R Hz (1000 to 384000)
  --codec-rate   give 11025, 22050 and 44100 Hz to the encoder as they are:
                 the stream a program gets from the library at that rate (its
                 own converters work at 8018.18 Hz, so the decoded speech is
                 0.23 % longer)
  --lost LIST    decode: treat these frames as lost and conceal them; 0-based
                 frame numbers and ranges, such as 3,17-18,40 (given more than
                 once, the lists are merged)
  --lost-file F  decode: the same from a file, one frame or range per line
  --lost-out F   roundtrip --loss: write the frames dropped to F, in
                 --lost-file's form, to replay them with decode
  --loss P[:SEED]
                 roundtrip: drop P percent of frames at random (the same ones
                 for the same SEED, 1 unless given), conceal them, and report
                 the segmental SNR against the decode without loss
  --output-dir DIR
                 the batch form: every IN is coded to DIR under its own name
                 (its extension replaced by .qvl, or by .wav or --format's);
                 an input that fails is reported and the others go on
  -j N           batch: N worker threads (one per core the process may use
                 unless given), each coding several files side by side
  --format EXT   batch decode: write .EXT files (wav, flac, ogg, opus, aiff,
                 au, caf, w64, raw)
  --wav          write WAV to stdout too (sizes unknown when it is a pipe)
  --all          info: the properties without a value too
  -q, --quiet    no progress bar and no warnings
  -h, --help     this text
  --version      the version

Examples:
  quorvel encode speech.wav speech.qvl
  quorvel decode speech.qvl decoded.wav
  quorvel roundtrip speech.flac decoded.wav
  quorvel decode --lost 3,17-18,40 speech.qvl concealed.wav
  quorvel roundtrip --loss 5:42 speech.wav
  quorvel roundtrip --loss 5:42 --lost-out lost.txt speech.wav concealed.wav
  quorvel decode --lost-file lost.txt speech.qvl concealed.wav
  sox meeting.flac -t wav - highpass 100 | quorvel encode - meeting.qvl
  arecord -t raw -f S16_LE -r 8000 | quorvel encode --raw-rate 8000 - - > live.qvl
  quorvel decode live.qvl - | aplay -f S16_LE -r 8000
  mkdir -p coded && quorvel encode -j 4 --output-dir coded/ calls/*.wav

Exit status:
  0 success; 1 bad command line, or refused before any work (the output is
  the input, an output format it cannot write, binary output to a terminal);
  2 input missing, unreadable, not audio or empty; 3 output cannot be
  written or replaced; 4 the codec refused the request. In the batch form,
  the status of the first input that failed. When the reader of stdout goes
  away (| head), the tool ends quietly of SIGPIPE, as filters do.
)";
}

}  // namespace quorvel::tool
