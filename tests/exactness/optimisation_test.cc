// Optimisation independence: the core as shipped and the same sources built
// without optimisation give identical digests for every exactness run. A
// compiler that keeps a float-stored sum in a wider register, or contracts a
// multiply and an add, shows up here whatever the build flags.
#include <gtest/gtest.h>

#include "tests/exactness/digest_programs.h"

namespace {

using quorvel::testing_support::ReadDigests;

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
