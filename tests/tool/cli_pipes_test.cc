// The tool in pipelines: '-' as stdin and stdout, audio containers and raw
// PCM on stdin, output that arrives while the input is still coming, and
// the progress bar on a terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/tool/cli_fixture.h"

namespace quorvel::tool::testing {
namespace {

// Runs the built tool inside shell command lines and as a child process, then compares the files,
// headers and terminal text it leaves. The pipeline rows pair two commands that must produce
// identical bytes, one through pipes or redirection and one on named files. Tests of timing and of
// the progress bar use ToolProcess instead, because they must hold the tool's stdin open or give
// it a terminal as stderr. Coded inputs are first encoded from a clip within the test that reads
// them, so those setup commands have to come before the command under test.
struct Pipeline {
  const char* name;
  friend void PrintTo(const Pipeline& row, std::ostream* os) { *os << row.name; }
  std::string command;    // writes "out"
  std::string reference;  // writes "reference" from plain files
};

class PipelineOutput : public CliTest, public ::testing::WithParamInterface<Pipeline> {};

TEST_P(PipelineOutput, MatchesTheSameWorkOnFiles) {
  // The FLAC and coded copies must exist before either command of the row runs, since several rows
  // read speech.flac or speech.qvl in one or both of them.
  MakeWithSox("speech_8000.wav speech.flac");
  Succeed("\"$QUORVEL\" encode speech_8000.wav speech.qvl");
  Succeed(GetParam().reference);
  Succeed(GetParam().command);
  // Two empty files would compare equal, so the reference has to hold something before the
  // comparison means anything.
  EXPECT_FALSE(Bytes("reference").empty());
  EXPECT_EQ(Bytes("out"), Bytes("reference"));
}

// Decode picks its format from the output name: reference.raw gets bare PCM and is then renamed,
// while the plain name reference gets a WAV. A stdout redirected to a file must give the same WAV
// as a named file, sizes included. In the last row the audio goes to out and the figures to
// stderr, and grep's status makes the command fail when the figures are absent.
INSTANTIATE_TEST_SUITE_P(
    Pipelines, PipelineOutput,
    ::testing::Values(
        Pipeline{"WavOnStdin", "cat speech_8000.wav | \"$QUORVEL\" encode - out",
                 "\"$QUORVEL\" encode speech_8000.wav reference"},
        Pipeline{"WavFromSox", "\"$SOX\" speech_44100.wav -t wav - | \"$QUORVEL\" encode - out",
                 "\"$QUORVEL\" encode speech_44100.wav reference"},
        Pipeline{"AiffFromSox", "\"$SOX\" speech_8000.wav -t aiff - | \"$QUORVEL\" encode - out",
                 "\"$QUORVEL\" encode speech_8000.wav reference"},
        Pipeline{"RawOnStdinWithItsRate",
                 "\"$SOX\" speech_8000.wav -t raw - | \"$QUORVEL\" encode --raw-rate 8000 - out",
                 "\"$QUORVEL\" encode speech_8000.wav reference"},
        Pipeline{"RawOnStdinAtAGivenRate",
                 "\"$SOX\" speech_44100.wav -t raw - | \"$QUORVEL\" encode --raw-rate 44100 - out",
                 "\"$QUORVEL\" encode speech_44100.wav reference"},
        Pipeline{"SphereOnStdin", "\"$SOX\" speech_8000.wav -t sph - | \"$QUORVEL\" encode - out",
                 "\"$QUORVEL\" encode speech_8000.wav reference"},
        Pipeline{"FlacRedirectedToStdin", "\"$QUORVEL\" encode - out < speech.flac",
                 "\"$QUORVEL\" encode speech_8000.wav reference"},
        Pipeline{"CodedToStdout", "\"$QUORVEL\" encode speech_8000.wav - | cat > out",
                 "cp speech.qvl reference"},
        Pipeline{"DecodeStdinToRawStdout", "cat speech.qvl | \"$QUORVEL\" decode - - | cat > out",
                 "\"$QUORVEL\" decode speech.qvl reference.raw && mv reference.raw reference"},
        Pipeline{"WavThroughAPipeReadsBack",
                 "\"$QUORVEL\" decode speech.qvl - --wav | \"$QUORVEL\" encode - out",
                 "\"$QUORVEL\" decode speech.qvl d.wav && \"$QUORVEL\" encode d.wav reference"},
        Pipeline{"WavToARedirectedStdoutGetsItsSizes",
                 "\"$QUORVEL\" decode speech.qvl - --wav > out",
                 "\"$QUORVEL\" decode speech.qvl reference"},
        Pipeline{"ChainWithSox",
                 "\"$SOX\" speech_8000.wav -t wav - | \"$QUORVEL\" encode - - | \"$QUORVEL\" "
                 "decode - - | \"$SOX\" -t raw -r 8000 -e signed -b 16 -c 1 - -t raw out",
                 "\"$QUORVEL\" decode speech.qvl reference.raw && mv reference.raw reference"},
        Pipeline{"RoundtripToStdoutPrintsFiguresOnStderr",
                 "\"$QUORVEL\" roundtrip speech_8000.wav - > out 2> figures && grep -q "
                 "'segmental SNR' figures",
                 "\"$QUORVEL\" decode speech.qvl reference.raw && mv reference.raw reference"}),
    [](const ::testing::TestParamInfo<Pipeline>& info) { return info.param.name; });

class OutputToATerminal : public CliTest, public ::testing::WithParamInterface<const char*> {};

// With -e, script returns the tool's own exit status, and its typescript goes to /dev/null.
// Whatever the tool prints on the terminal, stderr included, arrives in result.out.
TEST_P(OutputToATerminal, IsRefusedBeforeAnyWork) {
  // script gives the tool a terminal for stdin, stdout and stderr.
  const ShellResult result =
      Run(std::string("script -qec '\"$QUORVEL\" ") + GetParam() + "' /dev/null < /dev/null");
  EXPECT_EQ(result.exitCode, 1) << result.out;
  // The message ends in \r\n because the terminal turns each newline written to it into that pair.
  EXPECT_NE(result.out.find(" are not written to a terminal; redirect them to a file (> out) or "
                            "a pipe (| ...)\r\n"),
            std::string::npos)
      << result.out;
  // The refusal fits in 200 bytes, whereas eight seconds of 16-bit samples at 8000 Hz would be
  // about 128000.
  EXPECT_LT(result.out.size(), 200u) << "frames or samples reached the terminal";
}

// The decode row names a WAV, which is no coded stream, so the terminal refusal has to come before
// any complaint about the input.
INSTANTIATE_TEST_SUITE_P(Commands, OutputToATerminal,
                         ::testing::Values("encode speech_8000.wav -",
                                           "decode speech_8000.wav - --wav",
                                           "roundtrip speech_44100.wav -"));

TEST_F(CliTest, APipedWavHeaderSaysItsSizeIsUnknown) {
  Succeed("\"$QUORVEL\" encode speech_8000.wav speech.qvl");
  // Going through cat makes stdout a pipe, where the tool cannot seek back to fill in the header
  // once the length is known.
  Succeed("\"$QUORVEL\" decode speech.qvl - --wav | cat > piped.wav");
  const std::vector<uint8_t> bytes = Bytes("piped.wav");
  ASSERT_GT(bytes.size(), 44u);
  // Bytes 40 to 43 of a 44-byte WAV header hold the data chunk's size; all ones stands for unknown
  // here.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 40, bytes.begin() + 44),
            std::vector<uint8_t>(4, 0xFF));
  // The file must still read to its end: each mono 16-bit sample takes two bytes after the header.
  EXPECT_EQ(ReadAudio(Path("piped.wav")).samples.size(), (bytes.size() - 44) / 2);
}

struct Streaming {
  const char* name;
  friend void PrintTo(const Streaming& row, std::ostream* os) { *os << row.name; }
  std::vector<std::string> arguments;
  size_t inputBytes;   // one frame's worth
  size_t outputBytes;  // what that frame makes
};

class StreamingOutput : public CliTest, public ::testing::WithParamInterface<Streaming> {};

TEST_P(StreamingOutput, ArrivesBeforeTheInputEnds) {
  // One frame in, stdin left open: the frame's output must come out now,
  // not when the input ends. The wait is only a guard against a hang.
  Succeed("\"$QUORVEL\" encode speech_8000.wav speech.qvl");
  // The name is a const char*, so one side is made a std::string; comparing two plain pointers
  // would compare addresses.
  std::vector<uint8_t> input = GetParam().name == std::string("Decode")
                                   ? Bytes("speech.qvl")
                                   : PcmBytes(ReadAudio(Path("speech_8000.wav")).samples);
  input.resize(GetParam().inputBytes);
  ToolProcess tool(GetParam().arguments, work_.path());
  ASSERT_TRUE(tool.Write(input));
  // This read has to come before CloseStdin, or output held back until end of input would pass as
  // well.
  EXPECT_EQ(tool.ReadStdout(GetParam().outputBytes, 60).size(), GetParam().outputBytes);
  tool.CloseStdin();
  const int status = tool.Wait();
  // The exit code has a meaning only after a normal exit, so WIFEXITED is tested first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A frame is 160 samples of 16 bits, 20 ms at 8000 Hz: 320 bytes of PCM against 38 coded bytes.
// The two rows are the same sizes swapped.
INSTANTIATE_TEST_SUITE_P(
    Commands, StreamingOutput,
    ::testing::Values(Streaming{"Decode", {"decode", "-", "-"}, 38, 320},
                      Streaming{"Encode", {"encode", "--raw-rate", "8000", "-", "-"}, 320, 38}),
    [](const ::testing::TestParamInfo<Streaming>& info) { return info.param.name; });

TEST_F(CliTest, ShowsProgressOnATerminalUnlessQuiet) {
  // The clip lasts 8 s, long enough for a bar.
  ToolProcess loud({"encode", "speech_8000.wav", "a.qvl"}, work_.path(),
                   ToolProcess::Stderr::kTerminal);
  const std::string drawn = loud.TerminalOutput();
  EXPECT_NE(drawn.find("] 100%  0:08 of 0:08  "), std::string::npos) << drawn;
  // Without this check, size() - 4 would wrap around on shorter output and substr would throw.
  ASSERT_GE(drawn.size(), 4u);
  // These four characters return to the line's start and erase it, so the finished bar leaves
  // nothing behind.
  EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\033[K");

  ToolProcess quiet({"encode", "-q", "speech_8000.wav", "b.qvl"}, work_.path(),
                    ToolProcess::Stderr::kTerminal);
  EXPECT_EQ(quiet.TerminalOutput(), "");
  // Being quiet may change only what is displayed, not the coded file.
  EXPECT_EQ(Bytes("a.qvl"), Bytes("b.qvl"));
}

TEST_F(CliTest, AWarningDuringTheBarGetsALineOfItsOwn) {
  Succeed("\"$QUORVEL\" encode speech_8000.wav speech.qvl");
  // Five bytes are less than a 38-byte frame, so they can only be reported as trailing.
  Succeed("cp speech.qvl long.qvl && head -c 5 speech.qvl >> long.qvl");
  ToolProcess tool({"decode", "long.qvl", "out.wav"}, work_.path(), ToolProcess::Stderr::kTerminal);
  const std::string drawn = tool.TerminalOutput();
  // The bar is erased just before the warning; otherwise the text would be drawn over it.
  EXPECT_NE(drawn.find("\r\033[Kquorvel: long.qvl: warning: 5 trailing bytes"), std::string::npos)
      << drawn;
}

// The reader goes away (head has what it wants): the tool ends as filters
// do, quietly, of SIGPIPE (status 141 in the shell). Each command writes
// more than a pipe holds, so it is still writing when head leaves.
TEST_F(CliTest, AClosedPipeEndsTheToolQuietly) {
  Succeed("\"$QUORVEL\" encode -q speech_8000.wav speech.qvl");
  for (const char* command : {"decode -q speech.qvl -", "encode -q --raw-rate 8000 /dev/zero -",
                              "roundtrip -q speech.wav -"}) {
    Succeed("cp speech_8000.wav speech.wav");
    // The braces keep $? as the tool's status, stored in a file because the pipeline itself
    // returns head's status. 141 is 128 plus SIGPIPE's number, 13.
    const ShellResult result = Run(std::string("{ \"$QUORVEL\" ") + command +
                                   " 2>err.txt; echo $? > status.txt; } | head -c 100 > /dev/null");
    EXPECT_EQ(result.exitCode, 0) << command;
    EXPECT_EQ(ReadText(Path("err.txt")), "") << command;
    EXPECT_EQ(ReadText(Path("status.txt")), "141\n") << command;
  }
}

// A character device as IN is read as the stream it is (libsndfile alone
// would take it for an empty file).
TEST_F(CliTest, ACharacterDeviceIsReadAsInput) {
  // 32000 bytes are 16000 samples, or 100 frames of 160, which code to 100 * 38 = 3800 bytes:
  // exactly what head takes from the endless device below.
  Succeed("head -c 32000 /dev/zero > zeros.raw && \"$QUORVEL\" encode -q zeros.raw zeros.qvl");
  const ShellResult result =
      Run("\"$QUORVEL\" encode -q --raw-rate 8000 /dev/zero - | head -c 3800 > device.qvl");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Bytes("device.qvl"), Bytes("zeros.qvl"));
}

TEST_F(CliTest, APipeOfUnknownLengthShowsTheAudioDone) {
  ToolProcess tool({"encode", "-", "out.qvl"}, work_.path(), ToolProcess::Stderr::kTerminal);
  ASSERT_TRUE(tool.Write(Bytes("speech_8000.wav")));
  // TerminalOutput waits for the tool to end, and the tool waits for the end of its input, so
  // leaving stdin open here would hang the test.
  tool.CloseStdin();
  const std::string drawn = tool.TerminalOutput();
  EXPECT_NE(drawn.find(" done  "), std::string::npos) << drawn;
  // With no total to measure against, a percentage must not appear at any moment of the drawing,
  // not just at its end.
  EXPECT_EQ(drawn.find('%'), std::string::npos) << drawn;
}

}  // namespace
}  // namespace quorvel::tool::testing
