# 32-bit x86 Linux: cross-built with g++-i686-linux-gnu and SSE2 arithmetic,
# run natively: the whole suite, and the codec's output compared byte for
# byte with what the release build wrote.
echo "== 32-bit x86 Linux"
run_suite build/i686-linux -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-i686-linux.cmake" \
  -DQUORVEL_BUILD_BENCH=OFF -DQUORVEL_REFERENCE_DIR="$PWD/build/release/tests/reference/expected"
