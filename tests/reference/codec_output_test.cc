// A cross-built libquorvel.so, or quorvel.dll under Wine, against the
// native x86-64 Linux build: the same input bytes give the same output
// bytes, decoding and encoding at every input rate. The inputs and the
// native build's outputs are files that make_expected wrote in the native
// build of the same run, in the folder $QUORVEL_EXPECTED_DIR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/api/host_environment.h"
#include "tests/reference/codec_cases.h"

namespace quorvel::test {

// Names a case in test output; beside CodecCase, where the printer finds it.
void PrintTo(const CodecCase& c, std::ostream* out) { *out << c.name; }

namespace {

std::optional<Bytes> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Equal, or where the first difference is (a whole stream is too long to
// print).
testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual) {
  if (expected == actual) return testing::AssertionSuccess();
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size()
                                     << ", first difference at byte " << at;
}

class CodecOutputTest : public testing::TestWithParam<CodecCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library.Loaded());
    const char* folder = std::getenv("QUORVEL_EXPECTED_DIR");
    ASSERT_NE(folder, nullptr) << "QUORVEL_EXPECTED_DIR names no folder";
    const std::string stem = std::string(folder) + "/" + GetParam().name;
    input = ReadFile(stem + ".input");
    expected = ReadFile(stem + ".expected");
    ASSERT_TRUE(input && expected) << "no expected output for " << stem;
  }

  HostLibrary library;
  std::optional<Bytes> input;
  std::optional<Bytes> expected;
};

TEST_P(CodecOutputTest, MatchesTheNativeBuild) {
  const std::optional<Bytes> output = RunCodec(library.qv(), GetParam(), *input);
  ASSERT_TRUE(output) << "the codec refused to start";
  EXPECT_TRUE(SameBytes(*expected, *output));
}

// 100 bytes per call: the whole frames are decoded and the rest is passed
// again at the front of the next call.
class DecodeInPiecesTest : public CodecOutputTest {};

TEST_P(DecodeInPiecesTest, MatchesTheNativeBuild) {
  const std::optional<Bytes> output = RunCodec(library.qv(), GetParam(), *input, 100);
  ASSERT_TRUE(output) << "the codec refused to start";
  EXPECT_TRUE(SameBytes(*expected, *output));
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
