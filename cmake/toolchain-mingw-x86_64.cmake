# Cross-build for 64-bit Windows on x64 with Debian's mingw-w64:
#   cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake
# builds the quorvel.dll that x64 hosts load.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QUORVEL_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
