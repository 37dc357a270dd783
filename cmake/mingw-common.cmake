# What the two mingw-w64 toolchain files share; each sets
# CMAKE_SYSTEM_PROCESSOR and QUORVEL_MINGW_PREFIX first. The posix flavour
# of the compiler is used because its C++ runtime has std::mutex, which the
# GoogleTest build of the Wine suite needs; the DLL links that runtime (and
# winpthreads) statically.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QUORVEL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVEL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVEL_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${QUORVEL_MINGW_PREFIX}-objdump)
set(CMAKE_DLLTOOL ${QUORVEL_MINGW_PREFIX}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine, which runs 32- and 64-bit programs alike
# (each in a prefix of its own width).
find_program(QUORVEL_WINE wine)
if(QUORVEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVEL_WINE})
endif()

# The project's test tree needs a native GoogleTest; the DLL's own tests are
# the Wine suite in tests/wine/suite.
set(QUORVEL_BUILD_TESTS OFF CACHE BOOL "Build the test suite")
