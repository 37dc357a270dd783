# No fused multiply-add in the codec: GCC contracts a * b + c by default on
# ARM64 (and on x86 wherever FMA is on), which rounds once where the codec
# rounds twice. quorvel_fused_multiply_add_tests() adds the tests
# NoFusedMultiplyAdd.quorvel_core and .quorvel, which disassemble the core
# and the library with the target's objdump, and a control built with
# contraction on, which shows that the search finds fused instructions.
# The native and cross builds and the Wine suite all call it.
set(QUORVEL_FUSED_CHECK_DIR ${CMAKE_CURRENT_LIST_DIR})

function(quorvel_fused_multiply_add_tests)
  add_library(fused_multiply_add_control STATIC
    ${QUORVEL_FUSED_CHECK_DIR}/fused_multiply_add_control.cc)
  target_compile_options(fused_multiply_add_control PRIVATE -ffp-contract=fast)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86|x86)$")
    # SSE arithmetic, as in the core: x87 has no fused instructions.
    target_compile_options(fused_multiply_add_control PRIVATE -mfma -mfpmath=sse)
  endif()
  set(check ${QUORVEL_FUSED_CHECK_DIR}/fused_multiply_add_check.cmake)
  foreach(library quorvel_core quorvel)
    add_test(NAME NoFusedMultiplyAdd.${library} COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
      -DFILE=$<TARGET_FILE:${library}> -DEXPECT=absent -P ${check})
  endforeach()
  add_test(NAME NoFusedMultiplyAdd.ControlIsCaught COMMAND ${CMAKE_COMMAND}
    -DOBJDUMP=${CMAKE_OBJDUMP} -DFILE=$<TARGET_FILE:fused_multiply_add_control> -DEXPECT=present
    -P ${check})
endfunction()
