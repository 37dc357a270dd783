# Cross-build for ARM64 Linux with Debian's g++-aarch64-linux-gnu and the
# arm64 multiarch libraries (libgtest-dev:arm64, libsndfile1-dev:arm64):
#   cmake -S . -B build/aarch64-linux -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux.cmake
# GCC contracts multiply-adds by default on ARM64; the project's
# -ffp-contract=off (cmake/CompilerFlags.cmake) stops it, and the
# NoFusedMultiplyAdd tests prove it on the built core and library.
#
# Build-time helpers and tests run under qemu-user with the arm64 multiarch
# loader and libraries (/lib/ld-linux-aarch64.so.1 and
# /usr/lib/aarch64-linux-gnu, from libc6:arm64 and libstdc++6:arm64). The
# cross compiler's own runtime in /usr/aarch64-linux-gnu, which
# QEMU_LD_PREFIX or -L would select, hangs under qemu 7.2 in every program
# that starts a thread.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# GCC, or clang for the same target with -DQUORVEL_CLANG=ON.
if(QUORVEL_CLANG)
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
  set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
else()
  set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
  set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
endif()
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
