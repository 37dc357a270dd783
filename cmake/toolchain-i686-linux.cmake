# Cross-build for 32-bit x86 Linux with Debian's g++-i686-linux-gnu and the
# i386 multiarch libraries (libgtest-dev:i386, libsndfile1-dev:i386):
#   cmake -S . -B build/i686-linux -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-linux.cmake
# The processor name turns on SSE2 arithmetic (-msse2 -mfpmath=sse, never
# x87; cmake/CompilerFlags.cmake). The programs run natively on an x86-64
# host, so the "emulator" that runs build-time helpers and tests is a no-op.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env)

# Libraries and packages from the i386 multiarch folders, programs from
# the host.
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
