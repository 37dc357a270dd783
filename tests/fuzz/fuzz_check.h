// The one way a fuzz target reports a broken promise: a message naming the
// promise, then abort(), which libFuzzer records as a crash with its input
// and which fails a replay test.
#ifndef QUORVEL_TESTS_FUZZ_FUZZ_CHECK_H
#define QUORVEL_TESTS_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define QV_FUZZ_CHECK(condition)                                                           \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

#endif  // QUORVEL_TESTS_FUZZ_FUZZ_CHECK_H
