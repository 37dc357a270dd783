# x86-64 Linux with clang: the whole suite with warnings as errors, and the
# codec's output compared byte for byte with what the GCC release build
# wrote. Then the library as clang builds it for ARM64, where no SSE2
# kernel exists, with warnings as errors and searched for fused
# multiply-adds (the ARM64 stage runs the GCC build).
echo "== clang"
run_suite build/clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUORVEL_REFERENCE_DIR="$PWD/build/release/tests/reference/expected"
echo "== clang for ARM64: the library"
cmake -S . -B build/clang-aarch64-linux -G Ninja -DQUORVEL_WERROR=ON -DQUORVEL_CLANG=ON \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-aarch64-linux.cmake" \
  -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_TOOLS=OFF -DQUORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build build/clang-aarch64-linux -j "$jobs"
cmake -DOBJDUMP=aarch64-linux-gnu-objdump -DFILE=build/clang-aarch64-linux/api/libquorvel.so \
  -DEXPECT=absent -P tests/exactness/fused_multiply_add_check.cmake
