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
if(QUORVEL_X86_32 OR CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  add_compile_options(-msse2 -mfpmath=sse)
endif()
if(QUORVEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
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

# Builds a static copy of the codec core named NAME at optimisation OPT.
function(quorvel_add_core NAME OPT)
  get_property(srcs GLOBAL PROPERTY QUORVEL_CORE_SOURCES)
  add_library(${NAME} STATIC ${srcs})
  target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${NAME} PRIVATE ${OPT})
endfunction()
