// A cross-built libquorvel.so, or quorvel.dll under Wine, against the
// native x86-64 Linux build: the same input bytes give the same output
// bytes, decoding and encoding at every input rate. The inputs and the
// native build's outputs are files that make_expected wrote in the native
// build of the same run, in the folder $QUORVEL_EXPECTED_DIR.
#include <gtest/gtest.h>

#include "tests/api/host_environment.h"
#include "tests/reference/codec_cases.h"
#include "tests/reference/expected_outputs.h"

namespace quorvel::test {

// Names a case in test output; beside CodecCase, where the printer finds it.
void PrintTo(const CodecCase& c, std::ostream* out) { *out << c.name; }

namespace {

class CodecOutputTest : public testing::TestWithParam<CodecCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library.Loaded());
    files = ReadExpectedOutput(GetParam());
    ASSERT_TRUE(files) << "no expected output for " << GetParam().name
                       << " in the folder $QUORVEL_EXPECTED_DIR";
  }

  HostLibrary library;
  std::optional<ExpectedOutput> files;
};

TEST_P(CodecOutputTest, MatchesTheNativeBuild) {
  const std::optional<Bytes> output = RunCodec(library.qv(), GetParam(), files->input);
  ASSERT_TRUE(output) << "the codec refused to start";
  EXPECT_TRUE(SameBytes(files->expected, *output));
}

// 100 bytes per call: the whole frames are decoded and the rest is passed
// again at the front of the next call.
class DecodeInPiecesTest : public CodecOutputTest {};

TEST_P(DecodeInPiecesTest, MatchesTheNativeBuild) {
  const std::optional<Bytes> output = RunCodec(library.qv(), GetParam(), files->input, 100);
  ASSERT_TRUE(output) << "the codec refused to start";
  EXPECT_TRUE(SameBytes(files->expected, *output));
}

std::vector<CodecCase> DecodeCases() {
  std::vector<CodecCase> cases;
  for (const CodecCase& c : kCodecCases) {
    if (!c.encode) cases.push_back(c);
  }
  return cases;
}

std::string CaseName(const testing::TestParamInfo<CodecCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, CodecOutputTest, testing::ValuesIn(kCodecCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Cases, DecodeInPiecesTest, testing::ValuesIn(DecodeCases()), CaseName);

}  // namespace
}  // namespace quorvel::test
