// Bad input and unwritable output end to end: each gets its one-line
// message naming the file and the problem, its exit status, and no output
// file, not even a temporary one, also when a signal stops the tool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/tool/cli_fixture.h"

namespace quorvel::tool::testing {
namespace {

// One row of the two tables below: what to prepare, what to run, and what the tool must answer.
// The rows are filled in by position, so the order of the fields is part of every row. A row that
// ends in a single true sets permissions, and one that ends in "false, true" sets usage. A new
// field belongs at the end, with a default value, or the existing rows shift.
struct BadRun {
  // Becomes the last part of the test's name, so it must be unique within its table and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  // GoogleTest finds this by argument-dependent lookup and prints the row by its name; otherwise
  // it would dump the struct's raw bytes.
  friend void PrintTo(const BadRun& row, std::ostream* os) { *os << row.name; }
  // Runs through Succeed, so a setup that fails or writes to stderr fails the test. It runs before
  // the folder is recorded, so the files it makes count as already there.
  std::string setup;    // shell commands run first, may be empty
  // Goes to a shell, so redirections and $AS_USER work. A shell by default reports the status of a
  // pipeline's last command, which is why the tool stands last in every piped row.
  std::string command;  // the tool's arguments, or a pipeline
  // The rows expect 1 for a command line or lost-frame list that is refused, 2 for an input that
  // cannot be used, and 3 for an output that cannot be written.
  int exitCode;
  // A row that ends in a newline pins the whole first line. One that stops earlier, such as at
  // "reads (", leaves the rest of the wording open.
  std::string message;  // stderr starts with this
  // File permissions matter: as root, who may read and write anything, the
  // command's $AS_USER runs the tool as nobody instead.
  bool permissions = false;
  bool usage = false;  // a bad command line: a second line points to --help
};

class BadInputOrOutput : public CliTest, public ::testing::WithParamInterface<BadRun> {
 protected:
  // Maps each name in the scratch folder to its text, so that comparing two such maps shows a file
  // added, removed or rewritten. The listing includes names that start with a dot, so a leftover
  // temporary file shows up too.
  std::map<std::string, std::string> Contents() const {
    std::map<std::string, std::string> contents;
    for (const std::string& name : work_.List()) {
      // A folder has no text to read, so it gets a fixed marker; what lies inside it is not
      // compared. A symbolic link is followed, so its entry holds the text of its target.
      const bool folder = std::filesystem::is_directory(Path(name));
      contents[name] = folder ? "(folder)" : ReadText(Path(name));
    }
    return contents;
  }
};

// Prepares the folder, records it, runs the command once and compares the folder with the record.
// Everything that creates files has to come before the record is taken.
TEST_P(BadInputOrOutput, GetsItsMessageAndStatusAndLeavesEveryFileAlone) {
  const BadRun& row = GetParam();
  const bool asNobody = row.permissions && geteuid() == 0;
  // Set for every row, replacing the value an earlier row may have left in this process. When
  // empty, the unquoted $AS_USER vanishes from the command and the tool runs as the current user.
  setenv("AS_USER", asNobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "", 1);
  // The other user must be able to write in the scratch folder itself, so that a refusal comes
  // from the file or folder the row has locked. ReadOnlyOutput, for one, expects "cannot replace"
  // and not "cannot create".
  if (asNobody) chmod(work_.path().c_str(), 0777);
  MakeWithSox("speech_8000.wav speech.flac");
  if (!row.setup.empty()) Succeed(row.setup);
  // Taken after the setup, so an earlier output holding "earlier" must still hold that text after
  // the failed run.
  const std::map<std::string, std::string> before = Contents();

  const ShellResult result = Run(row.command);
  EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
  // Searching backwards from position 0 can match only at the start, so this is a starts-with
  // test: 0 on a match, npos otherwise.
  EXPECT_EQ(result.err.rfind(row.message, 0), 0u) << result.err;
  // Counting newlines catches a message without its final newline as well as one split in two, as
  // an unescaped newline in a file name would do. Complaints from other commands in a pipeline
  // would count too, hence the 2>/dev/null in some rows.
  const size_t lines = std::count(result.err.begin(), result.err.end(), '\n');
  EXPECT_EQ(lines, row.usage ? 2u : 1u) << result.err;
  EXPECT_EQ(result.out, "");
  // Nothing new in the folder, and the input and an earlier output are as
  // they were.
  EXPECT_EQ(Contents(), before);
}

// The shell expands the variable, and the quotes keep a path with spaces in one piece. Rows wrap
// it in std::string because two character pointers cannot be joined with +.
const char* const kQ = "\"$QUORVEL\" ";

// Some expected numbers follow from the data. In FailedDecodeKeepsAnEarlierOutput, echo writes the
// 10 characters of "not frames" and a newline, giving 11 bytes, less than one 38-byte frame. The
// 410 frames in the lost-frame rows come from the length of speech_8000.wav, so another clip would
// change those messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputOrOutput,
    ::testing::Values(
        BadRun{"MissingInput", "", std::string(kQ) + "encode missing.wav out.qvl", 2,
               "quorvel: missing.wav: cannot open: No such file or directory\n"},
        // A newline in a name would split the one line; an escape would
        // reach the terminal.
        BadRun{"ControlCharactersInAName", "",
               std::string(kQ) + "encode \"$(printf 'bad\\nname\\033[31m.wav')\" out.qvl", 2,
               "quorvel: bad\\nname\\x1b[31m.wav: cannot open: No such file or directory\n"},
        BadRun{"MissingLostFile", "", std::string(kQ) + "decode --lost-file none.txt a.qvl out.wav",
               2, "quorvel: none.txt: --lost-file: cannot open: No such file or directory\n"},
        BadRun{"BadLostFile", "printf '3\\nx\\n' > lost.txt",
               std::string(kQ) + "decode --lost-file lost.txt a.qvl out.wav", 1,
               "quorvel: lost.txt: --lost-file: line 2: 'x' is not a frame number or a range such "
               "as 17-18\n"},
        BadRun{"InputIsAFolder", "mkdir folder", std::string(kQ) + "encode folder out.qvl", 2,
               "quorvel: folder: is a directory, not an audio file\n"},
        BadRun{"UnreadableInput", "cp speech_8000.wav locked.wav && chmod 000 locked.wav",
               "$AS_USER " + std::string(kQ) + "encode locked.wav out.qvl", 2,
               "quorvel: locked.wav: cannot open: Permission denied\n", true},
        BadRun{"NotAudio", "echo 'notes from the meeting' > notes.txt",
               std::string(kQ) + "encode notes.txt out.qvl", 2,
               "quorvel: notes.txt: not an audio file that libsndfile reads ("},
        BadRun{"CodedStreamGivenToEncode", "\"$QUORVEL\" encode speech_8000.wav speech.qvl",
               std::string(kQ) + "encode speech.qvl out.qvl", 2,
               "quorvel: speech.qvl: not an audio file that libsndfile reads ("},
        BadRun{"ZeroByteFile", ": > empty.wav", std::string(kQ) + "encode empty.wav out.qvl", 2,
               "quorvel: empty.wav: empty input: the file has no bytes\n"},
        BadRun{"WavWithoutSamples", "\"$SOX\" speech_8000.wav none.wav trim 0 0",
               std::string(kQ) + "encode none.wav out.qvl", 2,
               "quorvel: none.wav: empty input: no samples\n"},
        BadRun{"EmptyStdin", "", std::string(kQ) + "encode - out.qvl < /dev/null", 2,
               "quorvel: stdin: empty input: no bytes\n"},
        BadRun{"EmptyPipe", "", std::string(": | ") + kQ + "encode - out.qvl", 2,
               "quorvel: stdin: empty input: no bytes\n"},
        BadRun{"WavWithoutSamplesOnAPipe", "\"$SOX\" speech_8000.wav none.wav trim 0 0",
               std::string("cat none.wav | ") + kQ + "encode - out.qvl", 2,
               "quorvel: stdin: empty input: no samples\n"},
        BadRun{"FlacOnAPipe", "",
               std::string("cat speech.flac 2>/dev/null | ") + kQ + "encode - out.qvl", 2,
               "quorvel: stdin: FLAC cannot be read from a pipe; give the file name, or send "
               "WAV"},
        BadRun{"RawOnAPipeWithoutRawRate", "",
               "\"$SOX\" speech_8000.wav -t raw - 2>/dev/null | " + std::string(kQ) +
                   "encode - out.qvl",
               2, "quorvel: stdin: not an audio stream libsndfile can read from a pipe ("},
        BadRun{"TextOnAPipe", "",
               "echo 'notes from the meeting' | " + std::string(kQ) + "roundtrip - out.wav", 2,
               "quorvel: stdin: not an audio stream libsndfile can read from a pipe ("},
        BadRun{"CodedStreamOnStdin", "\"$QUORVEL\" encode speech_8000.wav speech.qvl",
               std::string(kQ) + "encode - out.qvl < speech.qvl", 2,
               "quorvel: stdin: not an audio stream that libsndfile reads ("},
        BadRun{"RoundtripMissingInput", "", std::string(kQ) + "roundtrip missing.wav out.wav", 2,
               "quorvel: missing.wav: cannot open: No such file or directory\n"},
        BadRun{"DecodeMissingInput", "", std::string(kQ) + "decode missing.qvl out.wav", 2,
               "quorvel: missing.qvl: cannot open: No such file or directory\n"},
        BadRun{"DecodeEmptyFile", ": > empty.qvl", std::string(kQ) + "decode empty.qvl out.wav", 2,
               "quorvel: empty.qvl: empty input: no bytes\n"},
        BadRun{"DecodeEmptyPipe", "", std::string(": | ") + kQ + "decode - out.wav", 2,
               "quorvel: stdin: empty input: no bytes\n"},
        BadRun{"DecodeLessThanAFrame",
               "\"$QUORVEL\" encode speech_8000.wav speech.qvl && head -c 10 speech.qvl > short",
               std::string(kQ) + "decode short out.wav", 2,
               "quorvel: short: no whole 38-byte frame, only 10 bytes\n"},
        BadRun{"OutputFolderMissing", "", std::string(kQ) + "encode speech_8000.wav nowhere/o", 3,
               "quorvel: nowhere/o: cannot create: No such file or directory\n"},
        BadRun{"OutputIsAFolder", "mkdir folder", std::string(kQ) + "encode speech_8000.wav folder",
               3, "quorvel: folder: is a directory\n"},
        BadRun{"UnwritableFolder", "mkdir locked && chmod 555 locked",
               "$AS_USER " + std::string(kQ) + "encode speech_8000.wav locked/out.qvl", 3,
               "quorvel: locked/out.qvl: cannot create: Permission denied\n", true},
        BadRun{"OutputDeviceFull", "", std::string(kQ) + "roundtrip speech_8000.wav /dev/full", 3,
               "quorvel: /dev/full: write failed: No space left on device\n"},
        BadRun{"FailedRunKeepsAnEarlierOutput", "echo earlier > out.qvl",
               std::string(kQ) + "encode missing.wav out.qvl", 2,
               "quorvel: missing.wav: cannot open: No such file or directory\n"},
        BadRun{"FailedDecodeKeepsAnEarlierOutput",
               "echo earlier > out.wav && echo 'not frames' > short",
               std::string(kQ) + "decode short out.wav", 2,
               "quorvel: short: no whole 38-byte frame, only 11 bytes\n"},
        BadRun{"ReadOnlyOutput", "echo earlier > out.qvl && chmod 444 out.qvl",
               "$AS_USER " + std::string(kQ) + "encode speech_8000.wav out.qvl", 3,
               "quorvel: out.qvl: cannot replace: Permission denied\n", true},
        BadRun{"ReadOnlyOutputBehindALink",
               "echo earlier > out.wav && chmod 444 out.wav && ln -s out.wav link.wav",
               "$AS_USER " + std::string(kQ) + "roundtrip speech_8000.wav link.wav", 3,
               "quorvel: link.wav: cannot replace: Permission denied\n", true},
        BadRun{"NoCommand", "", "\"$QUORVEL\"", 1,
               "quorvel: no command given\nTry 'quorvel --help'.\n", false, true},
        BadRun{"UnknownCommand", "", std::string(kQ) + "transcode a b", 1,
               "quorvel: unknown command 'transcode'\n", false, true},
        BadRun{"MissingOutputName", "", std::string(kQ) + "encode speech_8000.wav", 1,
               "quorvel: usage: quorvel encode IN OUT\n", false, true},
        BadRun{"UnknownOutputExtension", "", std::string(kQ) + "decode missing.qvl out.mp3", 1,
               "quorvel: out.mp3: no format the tool writes is called '.mp3'; name the output "
               ".wav, .flac, .ogg, .opus, .aiff, .au, .caf, .w64 or .raw\n"},
        BadRun{"UnknownRoundtripOutputExtension", "",
               std::string(kQ) + "roundtrip speech_8000.wav out.qvl", 1,
               "quorvel: out.qvl: no format the tool writes is called '.qvl'; "},
        BadRun{"EmptyOutputName", "", std::string(kQ) + "encode speech_8000.wav \"\"", 1,
               "quorvel: the output name is empty; give a file name, or - for stdout\n", false,
               true},
        BadRun{"BadRawRate", "", std::string(kQ) + "encode --raw-rate 0 - out.qvl", 1,
               "quorvel: --raw-rate needs a whole number of Hz from 1000 to 384000, not '0'\n",
               false, true},
        BadRun{"BadLostList", "", std::string(kQ) + "decode --lost 3-x a.qvl out.wav", 1,
               "quorvel: --lost: '3-x' is not a frame number or a range such as 17-18\n", false,
               true},
        // Refused before any work: no output file, not even a temporary one.
        BadRun{"LostFramePastTheEnd", "\"$QUORVEL\" encode speech_8000.wav a.qvl",
               std::string(kQ) + "decode --lost 3,400-410 a.qvl out.wav", 1,
               "quorvel: a.qvl: --lost: frame 410 is past the end of the stream (410 frames, 0 "
               "to 409)\n"},
        // A pipe's length shows only at its end: the output is removed.
        BadRun{"LostFramePastTheEndOfAPipe", "\"$QUORVEL\" encode speech_8000.wav a.qvl",
               "cat a.qvl | " + std::string(kQ) + "decode --lost 500 - out.wav", 1,
               "quorvel: stdin: --lost: frame 500 is past the end of the stream (410 frames, 0 "
               "to 409)\n"}),
    [](const ::testing::TestParamInfo<BadRun>& info) { return info.param.name; });

// The output names the input however it is spelt: refused before any work,
// with the input untouched.
INSTANTIATE_TEST_SUITE_P(
    OutputIsTheInput, BadInputOrOutput,
    ::testing::Values(
        BadRun{"Encode", "", std::string(kQ) + "encode speech_8000.wav speech_8000.wav", 1,
               "quorvel: speech_8000.wav: output is the input file\n"},
        BadRun{"Roundtrip", "", std::string(kQ) + "roundtrip speech_8000.wav ./speech_8000.wav", 1,
               "quorvel: speech_8000.wav: output is the input file\n"},
        BadRun{"Decode", "\"$QUORVEL\" encode speech_8000.wav a.qvl",
               std::string(kQ) + "decode a.qvl \"$PWD/a.qvl\"", 1,
               "quorvel: a.qvl: output is the input file\n"},
        BadRun{"SymbolicLink", "ln -s speech_8000.wav link.wav",
               std::string(kQ) + "encode speech_8000.wav link.wav", 1,
               "quorvel: speech_8000.wav: output is the input file\n"},
        BadRun{"HardLink", "ln speech_8000.wav hard.wav",
               std::string(kQ) + "roundtrip hard.wav speech_8000.wav", 1,
               "quorvel: hard.wav: output is the input file\n"},
        BadRun{"Stdin", "", std::string(kQ) + "encode - speech_8000.wav < speech_8000.wav", 1,
               "quorvel: stdin: output is the input file\n"},
        BadRun{"LostOut", "",
               std::string(kQ) + "roundtrip --loss 5 --lost-out speech_8000.wav speech_8000.wav", 1,
               "quorvel: speech_8000.wav: output is the input file\n"}),
    [](const ::testing::TestParamInfo<BadRun>& info) { return info.param.name; });

// The parameter is the number of the signal to send.
class StoppedBySignal : public CliTest, public ::testing::WithParamInterface<int> {};

TEST_P(StoppedBySignal, RemovesTheTemporaryFile) {
  // Raw PCM on a pipe that stays open keeps the tool at work; once its
  // temporary file is there, the signal comes.
  ToolProcess tool({"encode", "--raw-rate", "8000", "-", "out.qvl"}, work_.path());
  // Sends some input but no end of input, so the tool cannot finish and rename its output before
  // the signal comes.
  ASSERT_TRUE(tool.Write(std::vector<uint8_t>(3200, 0)));
  auto temporaryThere = [&] {
    for (const std::string& name : work_.List()) {
      // The temporary name is a dot, the output's name, another dot and an ending left open here.
      // The finished out.qvl does not match, as it lacks the leading dot.
      if (name.rfind(".out.qvl.", 0) == 0) return true;
    }
    return false;
  };
  // Without this wait the signal could arrive before the file exists, and the test would pass
  // without any removal having taken place.
  ASSERT_TRUE(WaitFor(temporaryThere, 60));
  kill(tool.pid(), GetParam());
  const int status = tool.Wait();
  // The tool must die of the signal itself; an ordinary exit, even with a failure status, does not
  // count. WTERMSIG below has a meaning only when this holds.
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), GetParam());
  // Only the two clips from SetUp remain: no temporary file and no out.qvl. The comparison depends
  // on order, and a clip added to SetUp must be added here.
  EXPECT_EQ(work_.List(), (std::vector<std::string>{"speech_44100.wav", "speech_8000.wav"}));
}

TEST_P(StoppedBySignal, RemovesEveryTemporaryFileOfABatch) {
  // 17 workers each open a group of 16 outputs and wait on their first
  // input: pipes that the test holds open without writing a byte.
  constexpr int kWorkers = 17;
  // 17 * 16 = 272 inputs, just enough to give every worker one full group.
  constexpr int kInputs = kWorkers * 16;
  Succeed("mkdir in out");
  std::vector<std::string> arguments = {
      "encode", "-q", "-j", std::to_string(kWorkers), "--raw-rate", "8000", "--output-dir", "out"};
  std::vector<int> pipes;
  for (int i = 0; i < kInputs; ++i) {
    const std::string input = "in/" + std::to_string(i) + ".raw";
    ASSERT_EQ(mkfifo(Path(input).c_str(), 0600), 0);
    // On Linux, opening a FIFO for both reading and writing returns at once instead of waiting for
    // another process. As the test then holds a writing end, the tool's reads find neither data
    // nor an end of input. O_CLOEXEC keeps these 272 descriptors out of the tool, where they would
    // use up its own limit on open files.
    pipes.push_back(open(Path(input).c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(pipes.back(), 0);
    arguments.push_back(input);
  }
  ToolProcess tool(arguments, work_.path());
  // No input ever ends, so the 272 entries counted here are outputs still in progress.
  const auto allThere = [&] { return Names(Path("out")).size() == kInputs; };
  // Signalling sooner would leave some groups unopened, and the test would not show that every
  // worker's files are removed.
  ASSERT_TRUE(WaitFor(allThere, 60));
  kill(tool.pid(), GetParam());
  const int status = tool.Wait();
  // Closed only after the tool has ended: closing them earlier would give it an end of input, and
  // it could finish outputs instead of being stopped.
  for (int fd : pipes) close(fd);
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), GetParam());
  EXPECT_EQ(Names(Path("out")), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedBySignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Gives the name without its prefix, such as INT for SIGINT, which is
                           // valid in a test name. It returns null for an unknown signal number,
                           // which std::string cannot take, so the list must hold real signals.
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
}  // namespace quorvel::tool::testing
