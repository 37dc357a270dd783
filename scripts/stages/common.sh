# Shared by the stages of scripts/test.sh: the job count and one suite run
# (configure with warnings as errors, build, ctest). jobs=N in the
# environment sets the job count.
jobs=${jobs:-$(nproc)}
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DQUORVEL_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

# One Wine suite run (tests/wine/suite): the DLL of the toolchain file
# `toolchain-mingw-<arch>.cmake` and its host programs built in `dir`, then
# run under Wine against the outputs the release build wrote.
run_wine_suite() {
  local dir=$1 arch=$2
  shift 2
  cmake -S tests/wine/suite -B "$dir" -G Ninja -DQUORVEL_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-$arch.cmake" \
    -DQUORVEL_EXPECTED_DIR="$PWD/build/release/tests/reference/expected" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure
}
