// The C host of c_host.c reaches the DLL through the import library: every
// call it makes lands on the export it names, with its arguments intact.
#include "tests/wine/c_host.h"

#include <gtest/gtest.h>

namespace {

TEST(CHostTest, CallsReachTheDll) {
  const CHostReport report = RunCHost();
  EXPECT_EQ(report.frameBits, 304u);
  EXPECT_EQ(report.frameBytes, 38u);
  EXPECT_EQ(report.decodedBytes, 320u);
}

}  // namespace
