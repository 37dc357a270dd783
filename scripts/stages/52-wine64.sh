# 64-bit Windows: quorvel.dll for x64 hosts, the same suite under Wine in a
# 64-bit prefix, against the same outputs.
echo "== 64-bit Windows DLL under Wine"
run_wine_suite build/windows64 x86_64

# The 32-bit DLL's calling-convention setting says, on the 64-bit DLL,
# that it changes nothing there.
echo "== QUORVEL_WIN32_CALL=cdecl on the 64-bit DLL"
rm -rf build/windows64-cdecl
configured=$(cmake -S . -B build/windows64-cdecl -G Ninja -DQUORVEL_WIN32_CALL=cdecl \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-x86_64.cmake" \
  -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF 2>&1)
if ! grep -q "QUORVEL_WIN32_CALL=cdecl has no effect on the 64-bit DLL" <<<"$configured"; then
  echo "configure did not say that QUORVEL_WIN32_CALL=cdecl has no effect on the 64-bit DLL" >&2
  exit 1
fi
