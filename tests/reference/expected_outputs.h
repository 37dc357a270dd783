// What the tests that compare a build's output with the native build's
// share: the files that make_expected wrote for a case in the folder
// $QUORVEL_EXPECTED_DIR, and a byte comparison that says where two streams
// part.
#ifndef QUORVEL_TESTS_REFERENCE_EXPECTED_OUTPUTS_H
#define QUORVEL_TESTS_REFERENCE_EXPECTED_OUTPUTS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/reference/codec_cases.h"

namespace quorvel::test {

inline std::optional<Bytes> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct ExpectedOutput {
  Bytes input;     // the bytes fed to the codec
  Bytes expected;  // what the native build made of them
};

// The files of case `c`; none when the folder or a file is missing.
inline std::optional<ExpectedOutput> ReadExpectedOutput(const CodecCase& c) {
  const char* folder = std::getenv("QUORVEL_EXPECTED_DIR");
  if (folder == nullptr) return std::nullopt;
  const std::string stem = std::string(folder) + "/" + c.name;
  std::optional<Bytes> input = ReadFile(stem + ".input");
  std::optional<Bytes> expected = ReadFile(stem + ".expected");
  if (!input || !expected) return std::nullopt;
  return ExpectedOutput{std::move(*input), std::move(*expected)};
}

// Equal, or where the first difference is (a whole stream is too long to
// print).
inline testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual) {
  if (expected == actual) return testing::AssertionSuccess();
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size()
                                     << ", first difference at byte " << at;
}

}  // namespace quorvel::test

#endif  // QUORVEL_TESTS_REFERENCE_EXPECTED_OUTPUTS_H
