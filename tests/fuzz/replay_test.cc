// Replays a fuzz target's seed corpus and its recorded findings through the
// target itself, in every build: each file is one test, and a finding that
// comes back aborts that test with the promise it breaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

struct ReplayInput {
  std::string name;  // "corpus_<file>" or "finding_<file>"
  fs::path path;
};

void AddInputs(const std::string& prefix, const fs::path& dir, std::vector<ReplayInput>& out) {
  if (!fs::is_directory(dir)) return;
  std::vector<ReplayInput> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::string name = prefix + entry.path().filename().string();
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    found.push_back({name, entry.path()});
  }
  std::sort(found.begin(), found.end(),
            [](const ReplayInput& a, const ReplayInput& b) { return a.name < b.name; });
  out.insert(out.end(), found.begin(), found.end());
}

std::vector<ReplayInput> ReplayInputs() {
  std::vector<ReplayInput> inputs;
  AddInputs("corpus_", QUORVEL_FUZZ_CORPUS_DIR, inputs);
  AddInputs("finding_", QUORVEL_FUZZ_FINDINGS_DIR, inputs);
  return inputs;
}

class ReplayTest : public testing::TestWithParam<ReplayInput> {};

TEST_P(ReplayTest, KeepsEveryPromise) {
  std::ifstream in(GetParam().path, std::ios::binary);
  ASSERT_TRUE(in) << GetParam().path;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  // A copy of exactly the file's size: reads past the end are caught.
  const std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), data.get());
  EXPECT_EQ(LLVMFuzzerTestOneInput(data.get(), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReplayTest, testing::ValuesIn(ReplayInputs()),
                         [](const testing::TestParamInfo<ReplayInput>& info) {
                           return info.param.name;
                         });

}  // namespace
