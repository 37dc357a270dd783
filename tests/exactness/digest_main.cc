// Prints one line per exactness run: its name and its two digests in hex.
// Built once against each copy of the codec core, so that two builds can be
// compared line by line.
#include <cinttypes>
#include <cstdio>

#include "tests/exactness/exactness_runs.h"

int main() {
  for (const quorvel::ExactnessRun& run : quorvel::ExactnessRuns()) {
    const quorvel::RunDigests d = run.run();
    std::printf("%s %016" PRIx64 " %016" PRIx64 "\n", run.name, d.output, d.state);
    std::fflush(stdout);
  }
  return 0;
}
