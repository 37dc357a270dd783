// The batch form end to end: every file of a batch comes out exactly as the
// tool codes it alone, whatever the number of workers; an input that fails
// is reported by name, leaves no output and does not stop the others; a
// batch that cannot work is refused before any file is written.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/tool/cli_fixture.h"

namespace quorvel::tool::testing {
namespace {

// Drives the tool's --output-dir form through shell commands and compares what it leaves on disk
// with files coded one at a time. SetUp prepares two extra clips and the empty folders coded and
// decoded, which the tests fill and then list. Succeed runs the commands that have to work, while
// Run hands back the exit code and stderr for the tests that inspect them. Worker counts and
// refused command lines come as table rows, Workers and Refusal, each feeding one parameterised
// test.
class BatchTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    MakeWithSox("speech_44100.wav -r 22050 speech_22050.wav");
    // 0.33 s at 8000 Hz is 2640 samples, or 16.5 frames of 160, so this clip also brings a partial
    // last frame into the batch.
    MakeWithSox("speech_8000.wav short.wav trim 0 0.33");
    Succeed("mkdir coded decoded");
  }
  // The names differ before the dot because that part alone names the output in the shared folder;
  // two inputs with the same stem would be refused.
  const std::vector<std::string> inputs_ = {"speech_8000.wav", "speech_44100.wav",
                                            "speech_22050.wav", "short.wav"};
};

// The option is pasted into the command line as text, so an empty one leaves the number of workers
// to the tool.
struct Workers {
  const char* name;
  const char* option;
};

class BatchWorkersTest : public BatchTest, public ::testing::WithParamInterface<Workers> {};

// Codes the four inputs in one batch, then each one alone, and feeds the batch's own streams to
// the batch decoder. A difference in decoding therefore cannot hide behind a difference in
// encoding, which has been compared first.
TEST_P(BatchWorkersTest, EveryFileIsWhatTheToolWritesForItAlone) {
  std::string all;
  for (const std::string& input : inputs_) all += " " + input;
  Succeed(std::string("$QUORVEL encode -q ") + GetParam().option + " --output-dir coded" + all);
  std::string coded;
  for (const std::string& input : inputs_) {
    // Cuts at the first dot, so speech_8000.wav gives speech_8000 and the expected output
    // coded/speech_8000.qvl.
    const std::string name = input.substr(0, input.find('.'));
    Succeed("$QUORVEL encode -q " + input + " " + name + ".qvl");
    EXPECT_EQ(Bytes("coded/" + name + ".qvl"), Bytes(name + ".qvl")) << input;
    coded += " coded/" + name + ".qvl";
  }
  Succeed(std::string("$QUORVEL decode -q ") + GetParam().option + " --output-dir decoded" + coded);
  // Goes into the same folder as the WAV run; only the extension keeps the two sets of outputs
  // apart.
  Succeed(std::string("$QUORVEL decode -q ") + GetParam().option +
          " --format flac --output-dir decoded" + coded);
  for (const std::string& input : inputs_) {
    const std::string name = input.substr(0, input.find('.'));
    Succeed("$QUORVEL decode -q " + name + ".qvl " + name + ".wav");
    EXPECT_EQ(Bytes("decoded/" + name + ".wav"), Bytes(name + ".wav")) << input;
    // The FLAC file is compared by its samples, since its bytes cannot match those of the WAV file
    // that serves as reference.
    EXPECT_EQ(ReadAudio(Path("decoded/" + name + ".flac")).samples,
              ReadAudio(Path(name + ".wav")).samples)
        << input;
  }
}

// With four inputs, the rows cover one worker, fewer workers than files, the tool's own choice and
// more workers than files. "-j3" also covers the spelling without a space.
const Workers kWorkers[] = {
    {"OneWorker", "-j 1"},
    {"ThreeWorkers", "-j3"},
    {"OnePerCore", ""},
    {"MoreWorkersThanFiles", "-j 16"},
};

INSTANTIATE_TEST_SUITE_P(Workers, BatchWorkersTest, ::testing::ValuesIn(kWorkers),
                         [](const ::testing::TestParamInfo<Workers>& info) {
                           return std::string(info.param.name);
                         });

// Mixes good inputs with three kinds of bad ones: text under a .wav name, a file that does not
// exist and an empty raw file. The good inputs stand at both ends of the list, so short.wav is
// coded only if the batch goes on after the failures.
TEST_F(BatchTest, FailingInputsAreNamedAndTheOthersFinish) {
  Succeed("printf 'not audio at all' > noise.wav && : > empty.raw && printf 'x' > odd.qvl");
  const ShellResult encoded =
      Run("$QUORVEL encode -q -j 2 --output-dir coded speech_8000.wav noise.wav missing.wav "
          "empty.raw short.wav");
  EXPECT_EQ(encoded.exitCode, 2);  // the first failure: an input problem
  for (const char* name : {"noise.wav", "missing.wav", "empty.raw"}) {
    EXPECT_NE(encoded.err.find(std::string("quorvel: ") + name + ": "), std::string::npos)
        << encoded.err;
  }
  // Comparing the whole listing also catches an empty or half-written output left by a failed
  // input.
  EXPECT_EQ(Names(Path("coded")), (std::vector<std::string>{"short.qvl", "speech_8000.qvl"}));
  Succeed("$QUORVEL encode -q short.wav short.qvl");
  EXPECT_EQ(Bytes("coded/short.qvl"), Bytes("short.qvl"));

  // odd.qvl holds a single byte, less than one 38-byte frame, and comes first so that the good
  // stream has to be decoded after a failure.
  const ShellResult decoded =
      Run("$QUORVEL decode -q --output-dir decoded odd.qvl coded/short.qvl");
  EXPECT_EQ(decoded.exitCode, 2);
  EXPECT_NE(decoded.err.find("quorvel: odd.qvl: "), std::string::npos) << decoded.err;
  EXPECT_EQ(Names(Path("decoded")), (std::vector<std::string>{"short.wav"}));
}

// Every warning of the single-file form, under the input's name; the files
// are coded all the same.
TEST_F(BatchTest, WarnsOfEachInputAsTheSingleFileFormDoes) {
  // Three times the amplitude goes beyond full scale, which 32-bit float samples can hold, so the
  // clipping is left to the tool.
  Run("\"$SOX\" -v 3 speech_8000.wav -e floating-point -b 32 loud.wav 2>/dev/null");
  // 40044 bytes are a 44-byte header and 20000 samples, 2.50 s at 8000 Hz, while the header still
  // promises 8.18 s.
  Succeed("head -c 40044 speech_8000.wav > cut.wav && cp speech_8000.wav pcm.raw");
  const ShellResult encoded =
      Run("$QUORVEL encode -j 2 --output-dir coded loud.wav cut.wav pcm.raw short.wav");
  EXPECT_EQ(encoded.exitCode, 0) << encoded.err;
  const ShellResult decoded =
      Run("cp coded/short.qvl long.qvl && printf 'abcde' >> long.qvl && "
          "$QUORVEL decode -j 2 --output-dir decoded speech_8000.wav long.qvl coded/cut.qvl");
  EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
  for (const char* warning :
       {"quorvel: loud.wav: warning: 551 samples beyond full scale clipped to 16 bits\n",
        "quorvel: cut.wav: warning: the input ends before the length its header promises: 2.50 s "
        "of 8.18 s\n",
        "quorvel: pcm.raw: warning: starts like a WAV file; reading it as raw 16-bit PCM anyway, "
        "header and all\n"}) {
    EXPECT_NE(encoded.err.find(warning), std::string::npos) << encoded.err;
  }
  for (const char* warning :
       {"quorvel: speech_8000.wav: warning: starts like a WAV file; decoding it as coded frames "
        "anyway\n",
        "quorvel: long.qvl: warning: 5 trailing bytes after the last whole 38-byte frame, not "
        "decoded\n"}) {
    EXPECT_NE(decoded.err.find(warning), std::string::npos) << decoded.err;
  }
  // Counting the lines shows that nothing else was printed: one warning for each of the three odd
  // inputs and none for short.wav.
  EXPECT_EQ(std::count(encoded.err.begin(), encoded.err.end(), '\n'), 3) << encoded.err;
  // The WAV's bytes make no whole number of frames either.
  EXPECT_EQ(std::count(decoded.err.begin(), decoded.err.end(), '\n'), 3) << decoded.err;
  EXPECT_EQ(Names(Path("coded")).size(), 4u);
  EXPECT_EQ(Names(Path("decoded")).size(), 3u);
  // The same three inputs once more with -q, over outputs that already exist in coded.
  Succeed("$QUORVEL encode -q --output-dir coded loud.wav cut.wav pcm.raw");
}

TEST_F(BatchTest, EncodingShowsTheBarAndTheTimeLeft) {
  // The process gets a terminal as its stderr, since the bar under test is drawn there.
  ToolProcess tool({"encode", "-j", "2", "--output-dir", "coded", "speech_8000.wav",
                    "speech_44100.wav", "short.wav"},
                   work_.path(), ToolProcess::Stderr::kTerminal);
  const std::string drawn = tool.TerminalOutput();
  // The time covers the batch as a whole: 8.18 s, 8.18 s and 0.33 s add up to about 16.7 s, shown
  // as 0:16.
  EXPECT_NE(drawn.find("] 100%  0:16 of 0:16  "), std::string::npos) << drawn;
  EXPECT_NE(drawn.find(" left"), std::string::npos) << drawn;
}

// Far more files than descriptors: 8 workers may hold only a few files
// between them, and every file is coded.
TEST_F(BatchTest, FitsTheDescriptorLimit) {
  Succeed("for i in $(seq 10 49); do cp short.wav f$i.wav; done");
  // The limit is set in the same command line so that the tool inherits it. Holding the 40 inputs
  // and 40 outputs open together would take 80 descriptors.
  Succeed("ulimit -n 40 && $QUORVEL encode -q -j 8 --output-dir coded f*.wav");
  EXPECT_EQ(Names(Path("coded")).size(), 40u);
  Succeed("ulimit -n 40 && $QUORVEL decode -q -j 8 --output-dir decoded coded/*.qvl");
  EXPECT_EQ(Names(Path("decoded")).size(), 40u);
  // The inputs are copies of one clip, so decoding the first alone gives the bytes expected of the
  // last.
  Succeed("$QUORVEL decode -q coded/f10.qvl f10.wav");
  EXPECT_EQ(Bytes("decoded/f49.wav"), Bytes("f10.wav"));
}

// Private outputs stay private, whichever worker writes them.
TEST_F(BatchTest, OutputsFollowTheUmask) {
  // Which worker writes which file can change from run to run, so one pass would prove little.
  for (int run = 0; run < 5; ++run) {
    // The old outputs are removed first because rewriting an existing file keeps its mode. Under
    // umask 077 the usual 666 becomes 600, one line for each of the three files.
    const ShellResult modes = Succeed(
        "rm -f coded/* && umask 077 && $QUORVEL encode -q -j 3 --output-dir coded "
        "speech_8000.wav speech_22050.wav short.wav && stat -c %a coded/*");
    EXPECT_EQ(modes.out, "600\n600\n600\n") << "run " << run;
  }
}

TEST_F(BatchTest, FormatIsTheExtensionInLowerCase) {
  Succeed("$QUORVEL encode -q short.wav short.qvl");
  Succeed("$QUORVEL decode -q --format FLAC --output-dir decoded short.qvl");
  EXPECT_EQ(Names(Path("decoded")), std::vector<std::string>{"short.flac"});
}

// One command line to refuse. PrintTo lets GoogleTest show the row by its name instead of dumping
// the bytes of the struct.
struct Refusal {
  const char* name;
  friend void PrintTo(const Refusal& row, std::ostream* os) { *os << row.name; }
  const char* arguments;
  int exitCode;
  // Rows without a message of their own only check that the tool's prefix appears.
  const char* message = "quorvel: ";  // stderr holds it
};

// The two rows about the output folder itself expect exit code 3, the others 1. In SameOutputName
// both inputs would become coded/speech_8000.qvl.
const Refusal kRefusals[] = {
    {"SameOutputName", "encode --output-dir coded speech_8000.wav sub/speech_8000.wav", 1},
    {"NoSuchFolder", "encode --output-dir absent speech_8000.wav", 3,
     "quorvel: absent: does not exist\n"},
    {"FolderIsAFile", "encode --output-dir speech_44100.wav speech_8000.wav", 3,
     "quorvel: speech_44100.wav: is not a folder\n"},
    {"UnknownFormat", "decode --format xyz --output-dir decoded a.qvl", 1},
    {"NoInputs", "encode --output-dir coded", 1},
    {"Stdin", "encode --output-dir coded -", 1},
    {"LostFrames", "decode --lost 3 --output-dir decoded a.qvl", 1},
    {"FormatWhenEncoding", "encode --format flac --output-dir coded speech_8000.wav", 1},
    {"JobsWithoutBatch", "encode -j 2 speech_8000.wav out.qvl", 1},
    {"ZeroJobs", "encode -j 0 --output-dir coded speech_8000.wav", 1},
    {"RoundtripBatch", "roundtrip --output-dir coded speech_8000.wav", 1},
    {"LostFile", "decode --lost-file lost.txt --output-dir decoded a.qvl", 1},
    {"LossWhenEncoding", "encode --loss 5 --output-dir coded speech_8000.wav", 1},
};

class BatchRefusalTest : public BatchTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(BatchRefusalTest, IsRefusedBeforeAnyFileIsWritten) {
  // Creates the second speech_8000.wav and the stream a.qvl that rows name, so that those rows are
  // not refused merely for a missing input.
  Succeed("mkdir sub && cp speech_8000.wav sub/ && $QUORVEL encode -q speech_8000.wav a.qvl");
  const ShellResult result = Run(std::string("$QUORVEL ") + GetParam().arguments);
  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
  EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
  // Both folders start empty and the setup writes only outside them, so any entry here would come
  // from the refused command.
  EXPECT_TRUE(Names(Path("coded")).empty());
  EXPECT_TRUE(Names(Path("decoded")).empty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, BatchRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quorvel::tool::testing
