# ARM64 Linux: cross-built with g++-aarch64-linux-gnu and run under
# qemu-user: the codec, exactness, API, platform, tool-library, fuzz-replay
# and concurrency suites, the search for fused multiply-adds, and the
# codec's output compared byte for byte with what the release build wrote.
# Left out under emulation: the tests that start the built tool or an
# installed consumer (the emulated test cannot start an ARM64 program), the
# unoptimised core's comparison and the ten-hour run (hours under qemu).
echo "== ARM64 Linux under qemu"
run_suite build/aarch64-linux -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-aarch64-linux.cmake" \
  -DQUORVEL_BUILD_BENCH=OFF -DQUORVEL_PROGRAM_TESTS=OFF -DQUORVEL_LONG_TESTS=OFF \
  -DQUORVEL_REFERENCE_DIR="$PWD/build/release/tests/reference/expected"
