#!/usr/bin/env bash
# Runs the whole test suite: installs what is missing, builds with warnings
# as errors, runs every test, then builds and runs it again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh test

jobs=$(nproc)

echo "== formatting"
./scripts/check-format.sh
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DQUORVEL_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== release build"
run_suite build/release

# Reliability: memcheck over the release build's interface tests and a tool
# round trip, then each libFuzzer target for a minute (clang, ASan, UBSan).
# Either fails on any finding.
echo "== valgrind"
./scripts/valgrind.sh build/release
echo "== fuzzing"
./scripts/fuzz.sh build/fuzz 60

echo "== sanitizer build"
run_suite build/sanitize -DQUORVEL_SANITIZE=ON -DQUORVEL_BUILD_BENCH=OFF

# 32-bit Windows: quorvel.dll cross-built with mingw-w64 and tested under
# Wine (headless, private prefix in the build folder) against the outputs
# that the release build above wrote with libquorvel.so.
echo "== Windows DLL under Wine"
cmake -S tests/wine/suite -B build/windows -G Ninja -DQUORVEL_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-i686.cmake" \
  -DQUORVEL_EXPECTED_DIR="$PWD/build/release/tests/wine/expected" >/dev/null
cmake --build build/windows -j "$jobs"
ctest --test-dir build/windows --output-on-failure
