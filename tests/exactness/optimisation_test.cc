// Optimisation independence: the core as shipped and the same sources built
// without optimisation give identical digests for every exactness run. A
// compiler that keeps a float-stored sum in a wider register, or contracts a
// multiply and an add, shows up here whatever the build flags.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Runs a digest program and maps each run name to its line.
std::map<std::string, std::string> ReadDigests(const char* program) {
  std::map<std::string, std::string> lines;
  FILE* pipe = popen(program, "r");
  if (pipe == nullptr) return lines;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    const auto space = text.find(' ');
    if (space != std::string::npos) lines[text.substr(0, space)] = text.substr(space + 1);
  }
  const int status = pclose(pipe);
  if (status != 0) lines.clear();
  return lines;
}

TEST(OptimisationIndependenceTest, UnoptimisedCoreGivesTheSameDigests) {
  const auto shipped = ReadDigests(QUORVEL_DIGEST_SHIPPED);
  const auto unoptimised = ReadDigests(QUORVEL_DIGEST_O0);
  ASSERT_FALSE(shipped.empty()) << QUORVEL_DIGEST_SHIPPED;
  ASSERT_EQ(shipped.size(), unoptimised.size()) << QUORVEL_DIGEST_O0;
  for (const auto& [run, digests] : shipped) {
    const auto other = unoptimised.find(run);
    ASSERT_NE(other, unoptimised.end()) << run;
    EXPECT_EQ(digests, other->second) << run << ": output and state digests";
  }
}

}  // namespace
