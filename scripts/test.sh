#!/usr/bin/env bash
# Runs the whole test suite: installs what is missing, builds with warnings
# as errors, runs every test, then builds and runs it again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DQUORVEL_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== release build"
run_suite build/release
echo "== sanitizer build"
run_suite build/sanitize -DQUORVEL_SANITIZE=ON -DQUORVEL_BUILD_BENCH=OFF
