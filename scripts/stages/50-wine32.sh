# 32-bit Windows: quorvel.dll cross-built with mingw-w64 and tested under
# Wine (headless, private prefix in the build folder) against the outputs
# that the release build wrote with libquorvel.so.
echo "== Windows DLL under Wine"
cmake -S tests/wine/suite -B build/windows -G Ninja -DQUORVEL_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-i686.cmake" \
  -DQUORVEL_EXPECTED_DIR="$PWD/build/release/tests/reference/expected" >/dev/null
cmake --build build/windows -j "$jobs"
ctest --test-dir build/windows --output-on-failure
