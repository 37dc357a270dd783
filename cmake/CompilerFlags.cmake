# Flags shared by every target of the project.
#
# Bit-exactness: the codec's arithmetic rounds to single precision at fixed
# points, so the compiler must never fuse a multiply and an add, reassociate
# sums or use x87's extended precision; nor is the code tuned for the build
# machine's own processor.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra)
if(QUORVEL_WERROR)
  add_compile_options(-Werror)
endif()
# Emscripten calls its target "x86" but compiles to WebAssembly, whose
# arithmetic is IEEE single and double precision already.
if(QUORVEL_X86_32 OR (CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$" AND NOT EMSCRIPTEN))
  add_compile_options(-msse2 -mfpmath=sse)
endif()
# Windows on x86: a host calls in with the stack only 4-byte (32-bit) or
# 16-byte (64-bit) aligned, and mingw-w64's GCC cannot realign a 64-bit
# frame to the 32 bytes of an AVX value. The assembler writes every aligned
# vector move as the unaligned one (same speed on aligned data), so no
# instruction of the library faults on a stack slot's alignment: in the
# AVX2 kernels the other instructions with a memory operand are AVX-encoded
# and need none. The SSE2 forms' operands need 16 bytes, which the x64
# convention gives and the 32-bit compiler realigns each frame for
# (-mstackrealign, its default there).
if(WIN32 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86|AMD64|x86_64)$")
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Wa,-muse-unaligned-vector-move>)
endif()
if(QUORVEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The weighting filter's lane kernels unroll their runs in full. A check
  # on every pointer step and integer addition of those runs makes the
  # compilers take many minutes over that one file (clang with the fuzzer's
  # coverage more than twenty). Its integers are loop counters and fixed
  # indices; the memory, bounds and other checks stay.
  set_source_files_properties("${PROJECT_SOURCE_DIR}/encoder/weighting_filter_lanes.cc" PROPERTIES
    COMPILE_OPTIONS "-fno-sanitize=pointer-overflow,signed-integer-overflow")
endif()

# The codec core (frame/, processor/, adaptation/, reconstruction/, decoder/,
# encoder/) is plain C++ with no operating-system calls. Each folder
# registers its sources here; the top level then builds the core once as a
# static library, and tests may build further copies at other optimisation
# levels from the same list.
function(quorvel_core_sources)
  foreach(src IN LISTS ARGN)
    get_filename_component(abs "${src}" ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY QUORVEL_CORE_SOURCES "${abs}")
  endforeach()
endfunction()

# The plain forms of the hot blocks, the reference every fast form is
# tested against: core sources that are also built with -Wdouble-promotion,
# so that every widening to double in them is written out.
function(quorvel_core_plain_sources)
  quorvel_core_sources(${ARGN})
  foreach(src IN LISTS ARGN)
    get_filename_component(abs "${src}" ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY QUORVEL_CORE_PLAIN_SOURCES "${abs}")
  endforeach()
endfunction()

# Builds a static copy of the codec core named NAME at optimisation OPT.
function(quorvel_add_core NAME OPT)
  get_property(srcs GLOBAL PROPERTY QUORVEL_CORE_SOURCES)
  get_property(plain GLOBAL PROPERTY QUORVEL_CORE_PLAIN_SOURCES)
  set_property(SOURCE ${plain} APPEND PROPERTY COMPILE_OPTIONS -Wdouble-promotion)
  add_library(${NAME} STATIC ${srcs})
  target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${NAME} PRIVATE ${OPT})
endfunction()
