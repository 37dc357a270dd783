// Bad input and unwritable output end to end: each gets its one-line
// message naming the file and the problem, its exit status, and no output
// file, not even a temporary one, also when a signal stops the tool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/tool/cli_fixture.h"

namespace quorvel::tool::testing {
namespace {

struct BadRun {
  const char* name;
  friend void PrintTo(const BadRun& row, std::ostream* os) { *os << row.name; }
  std::string setup;    // shell commands run first, may be empty
  std::string command;  // the tool's arguments, or a pipeline
  int exitCode;
  std::string message;            // stderr starts with this; it is one line unless usage
  bool needsPermissions = false;  // meaningless as root, who may read anything
};

class BadInputOrOutput : public CliTest, public ::testing::WithParamInterface<BadRun> {};

TEST_P(BadInputOrOutput, GetsItsMessageAndStatusAndLeavesNoFile) {
  const BadRun& row = GetParam();
  if (row.needsPermissions && geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
  MakeWithSox("speech_8000.wav speech.flac");
  if (!row.setup.empty()) Succeed(row.setup);
  const std::vector<std::string> before = work_.List();
  const std::string earlier = ReadText(Path("out.qvl"));

  const ShellResult result = Run(row.command);
  EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
  EXPECT_EQ(result.err.rfind(row.message, 0), 0u) << result.err;
  const size_t lines = std::count(result.err.begin(), result.err.end(), '\n');
  EXPECT_EQ(lines, row.exitCode == 1 ? 2u : 1u) << result.err;
  EXPECT_EQ(result.out, "");
  // Nothing new in the folder, and an earlier output is as it was.
  EXPECT_EQ(work_.List(), before);
  EXPECT_EQ(ReadText(Path("out.qvl")), earlier);
}

const char* const kQ = "\"$QUORVEL\" ";

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputOrOutput,
    ::testing::Values(
        BadRun{"MissingInput", "", std::string(kQ) + "encode missing.wav out.qvl", 2,
               "quorvel: missing.wav: cannot open: No such file or directory\n"},
        BadRun{"InputIsAFolder", "mkdir folder", std::string(kQ) + "encode folder out.qvl", 2,
               "quorvel: folder: is a directory, not an audio file\n"},
        BadRun{"UnreadableInput", "cp speech_8000.wav locked.wav && chmod 000 locked.wav",
               std::string(kQ) + "encode locked.wav out.qvl", 2,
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
        BadRun{"RoundtripMissingInput", "", std::string(kQ) + "roundtrip missing.wav out.qvl", 2,
               "quorvel: missing.wav: cannot open: No such file or directory\n"},
        BadRun{"DecodeMissingInput", "", std::string(kQ) + "decode missing.qvl out.qvl", 2,
               "quorvel: missing.qvl: cannot open: No such file or directory\n"},
        BadRun{"DecodeEmptyFile", ": > empty.qvl", std::string(kQ) + "decode empty.qvl out.qvl", 2,
               "quorvel: empty.qvl: empty input: no bytes\n"},
        BadRun{"DecodeEmptyPipe", "", std::string(": | ") + kQ + "decode - out.qvl", 2,
               "quorvel: stdin: empty input: no bytes\n"},
        BadRun{"DecodeLessThanAFrame",
               "\"$QUORVEL\" encode speech_8000.wav speech.qvl && head -c 10 speech.qvl > short",
               std::string(kQ) + "decode short out.qvl", 2,
               "quorvel: short: no whole 38-byte frame, only 10 bytes\n"},
        BadRun{"OutputFolderMissing", "", std::string(kQ) + "encode speech_8000.wav nowhere/o", 3,
               "quorvel: nowhere/o: cannot create: No such file or directory\n"},
        BadRun{"OutputIsAFolder", "mkdir folder", std::string(kQ) + "encode speech_8000.wav folder",
               3, "quorvel: folder: is a directory\n"},
        BadRun{"UnwritableFolder", "mkdir locked && chmod 555 locked",
               std::string(kQ) + "encode speech_8000.wav locked/out.qvl", 3,
               "quorvel: locked/out.qvl: cannot create: Permission denied\n", true},
        BadRun{"OutputDeviceFull", "", std::string(kQ) + "roundtrip speech_8000.wav /dev/full", 3,
               "quorvel: /dev/full: write failed: No space left on device\n"},
        BadRun{"FailedRunKeepsAnEarlierOutput", "echo earlier > out.qvl",
               std::string(kQ) + "encode missing.wav out.qvl", 2,
               "quorvel: missing.wav: cannot open: No such file or directory\n"},
        BadRun{"FailedDecodeKeepsAnEarlierOutput",
               "echo earlier > out.qvl && echo 'not frames' > short",
               std::string(kQ) + "decode short out.qvl", 2,
               "quorvel: short: no whole 38-byte frame, only 11 bytes\n"},
        BadRun{"NoCommand", "", "\"$QUORVEL\"", 1,
               "quorvel: no command given\nTry 'quorvel --help'.\n"},
        BadRun{"UnknownCommand", "", std::string(kQ) + "transcode a b", 1,
               "quorvel: unknown command 'transcode'\n"},
        BadRun{"MissingOutputName", "", std::string(kQ) + "encode speech_8000.wav", 1,
               "quorvel: usage: quorvel encode IN OUT\n"},
        BadRun{"BadRawRate", "", std::string(kQ) + "encode --raw-rate 0 - out.qvl", 1,
               "quorvel: --raw-rate needs a whole number of Hz from 1000 to 384000, not '0'\n"}),
    [](const ::testing::TestParamInfo<BadRun>& info) { return info.param.name; });

class StoppedBySignal : public CliTest, public ::testing::WithParamInterface<int> {};

TEST_P(StoppedBySignal, RemovesTheTemporaryFile) {
  // Raw PCM on a pipe that stays open keeps the tool at work; once its
  // temporary file is there, the signal comes.
  ToolProcess tool({"encode", "--raw-rate", "8000", "-", "out.qvl"}, work_.path());
  ASSERT_TRUE(tool.Write(std::vector<uint8_t>(3200, 0)));
  auto temporaryThere = [&] {
    for (const std::string& name : work_.List()) {
      if (name.rfind(".out.qvl.", 0) == 0) return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitFor(temporaryThere, 60));
  kill(tool.pid(), GetParam());
  const int status = tool.Wait();
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), GetParam());
  EXPECT_EQ(work_.List(), (std::vector<std::string>{"speech_44100.wav", "speech_8000.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedBySignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
}  // namespace quorvel::tool::testing
