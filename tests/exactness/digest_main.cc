// Prints one line per exactness run: its name and its two digests in hex.
// Built once against each copy of the codec core, so that two builds can be
// compared line by line. Arguments, if any, are name prefixes: only the
// runs whose names start with one of them are done.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "tests/exactness/exactness_runs.h"

int main(int argc, char** argv) {
  for (const quorvel::ExactnessRun& run : quorvel::ExactnessRuns()) {
    bool wanted = argc == 1;
    for (int i = 1; i < argc; ++i) {
      wanted = wanted || std::strncmp(run.name, argv[i], std::strlen(argv[i])) == 0;
    }
    if (!wanted) continue;
    const quorvel::RunDigests d = run.run();
    std::printf("%s %016" PRIx64 " %016" PRIx64 "\n", run.name, d.output, d.state);
    std::fflush(stdout);
  }
  return 0;
}
