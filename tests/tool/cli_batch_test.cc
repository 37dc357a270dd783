// The batch form end to end: every file of a batch comes out exactly as the
// tool codes it alone, whatever the number of workers; an input that fails
// is reported by name, leaves no output and does not stop the others; a
// batch that cannot work is refused before any file is written.
#include <string>
#include <vector>

#include "tests/tool/cli_fixture.h"

namespace quorvel::tool::testing {
namespace {

// Shared ground for the batch tests: a work folder with four inputs of different rate and length,
// and two empty folders, so that whatever later turns up in coded or decoded was put there by the
// run under test.
class BatchTest : public CliTest {
 protected:
  // The base set-up has to come first, because sox reads the bundled clips from the work folder.
  // The 0.33 s cut is 2640 samples at 8000 Hz, or 16.5 frames of 160, so short.wav also covers a
  // padded last frame.
  void SetUp() override {
    CliTest::SetUp();
    MakeWithSox("speech_44100.wav -r 22050 speech_22050.wav");
    MakeWithSox("speech_8000.wav short.wav trim 0 0.33");
    Succeed("mkdir coded decoded");
  }
  // Outputs are named after the part before the dot, so these parts must differ from each other or
  // the batch would be refused.
  const std::vector<std::string> inputs_ = {"speech_8000.wav", "speech_44100.wav",
                                            "speech_22050.wav", "short.wav"};
};

struct Workers {
  const char* name;
  const char* option;
};

class BatchWorkersTest : public BatchTest, public ::testing::WithParamInterface<Workers> {};

// Codes the inputs as one batch, then each one singly as the reference, and decodes the batch's
// own streams in the same two ways.
TEST_P(BatchWorkersTest, EveryFileIsWhatTheToolWritesForItAlone) {
  std::string all;
  // The space in front of each name lets the list follow the folder name directly.
  for (const std::string& input : inputs_) all += " " + input;
  Succeed(std::string("$QUORVEL encode -q ") + GetParam().option + " --output-dir coded" + all);
  std::string coded;
  for (const std::string& input : inputs_) {
    const std::string name = input.substr(0, input.find('.'));
    Succeed("$QUORVEL encode -q " + input + " " + name + ".qvl");
    EXPECT_EQ(Bytes("coded/" + name + ".qvl"), Bytes(name + ".qvl")) << input;
    coded += " coded/" + name + ".qvl";
  }
  Succeed(std::string("$QUORVEL decode -q ") + GetParam().option + " --output-dir decoded" + coded);
  // The second decode shares the folder with the first; the extensions keep short.wav and
  // short.flac apart.
  Succeed(std::string("$QUORVEL decode -q ") + GetParam().option +
          " --format flac --output-dir decoded" + coded);
  for (const std::string& input : inputs_) {
    const std::string name = input.substr(0, input.find('.'));
    Succeed("$QUORVEL decode -q " + name + ".qvl " + name + ".wav");
    EXPECT_EQ(Bytes("decoded/" + name + ".wav"), Bytes(name + ".wav")) << input;
    // A FLAC file cannot match a WAV file byte for byte, so the samples are compared.
    EXPECT_EQ(ReadAudio(Path("decoded/" + name + ".flac")).samples,
              ReadAudio(Path(name + ".wav")).samples)
        << input;
  }
}

// Both spellings of the option are used, with and without a space; the empty one leaves the tool's
// default in force, and 16 exceeds the four inputs.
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

TEST_F(BatchTest, FailingInputsAreNamedAndTheOthersFinish) {
  Succeed("printf 'not audio at all' > noise.wav && : > empty.raw && printf 'x' > odd.qvl");
  // The failing inputs stand between two good ones, so short.wav is coded only if the batch goes
  // on after them.
  const ShellResult encoded =
      Run("$QUORVEL encode -q -j 2 --output-dir coded speech_8000.wav noise.wav missing.wav "
          "empty.raw short.wav");
  EXPECT_EQ(encoded.exitCode, 2);  // the first failure: an input problem
  for (const char* name : {"noise.wav", "missing.wav", "empty.raw"}) {
    // Searched for anywhere in stderr, since two workers may report in either order.
    EXPECT_NE(encoded.err.find(std::string("quorvel: ") + name + ": "), std::string::npos)
        << encoded.err;
  }
  EXPECT_EQ(Names(Path("coded")), (std::vector<std::string>{"short.qvl", "speech_8000.qvl"}));
  Succeed("$QUORVEL encode -q short.wav short.qvl");
  EXPECT_EQ(Bytes("coded/short.qvl"), Bytes("short.qvl"));

  const ShellResult decoded =
      Run("$QUORVEL decode -q --output-dir decoded odd.qvl coded/short.qvl");
  EXPECT_EQ(decoded.exitCode, 2);
  EXPECT_NE(decoded.err.find("quorvel: odd.qvl: "), std::string::npos) << decoded.err;
  EXPECT_EQ(Names(Path("decoded")), (std::vector<std::string>{"short.wav"}));
}

struct Refusal {
  const char* name;
  const char* arguments;
  int exitCode;
};

// Status 1 stands for a bad command line, 3 for an unusable output folder.
const Refusal kRefusals[] = {
    {"SameOutputName", "encode --output-dir coded speech_8000.wav sub/speech_8000.wav", 1},
    {"NoSuchFolder", "encode --output-dir absent speech_8000.wav", 3},
    {"FolderIsAFile", "encode --output-dir speech_44100.wav speech_8000.wav", 3},
    {"UnknownFormat", "decode --format xyz --output-dir decoded a.qvl", 1},
    {"NoInputs", "encode --output-dir coded", 1},
    {"Stdin", "encode --output-dir coded -", 1},
    {"LostFrames", "decode --lost 3 --output-dir decoded a.qvl", 1},
    {"FormatWhenEncoding", "encode --format flac --output-dir coded speech_8000.wav", 1},
    {"JobsWithoutBatch", "encode -j 2 speech_8000.wav out.qvl", 1},
    {"ZeroJobs", "encode -j 0 --output-dir coded speech_8000.wav", 1},
    {"RoundtripBatch", "roundtrip --output-dir coded speech_8000.wav", 1},
};

class BatchRefusalTest : public BatchTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(BatchRefusalTest, IsRefusedBeforeAnyFileIsWritten) {
  // The copy in sub makes two inputs claim coded/speech_8000.qvl. The real a.qvl ensures that the
  // decode rows fail for their options and not for a missing input.
  Succeed("mkdir sub && cp speech_8000.wav sub/ && $QUORVEL encode -q speech_8000.wav a.qvl");
  const ShellResult result = Run(std::string("$QUORVEL ") + GetParam().arguments);
  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
  EXPECT_NE(result.err.find("quorvel: "), std::string::npos);
  EXPECT_TRUE(Names(Path("coded")).empty());
  EXPECT_TRUE(Names(Path("decoded")).empty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, BatchRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quorvel::tool::testing
