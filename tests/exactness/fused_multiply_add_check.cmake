# Disassembles FILE with OBJDUMP and looks for fused multiply-add
# instructions: x86 FMA and FMA4 (vfmadd..., vfmsub..., vfnmadd...,
# vfnmsub...) and ARM64 (fmadd, fmsub, fnmadd, fnmsub, fmla, fmls, their
# widening forms and the SVE fmad, fmsb, fnmla, ...). A fused instruction
# rounds once where the codec rounds twice, so EXPECT=absent fails on any
# of them; EXPECT=present (for a control built with contraction on) fails
# when there is none, which would mean the search is blind.
#
#   cmake -DOBJDUMP=objdump -DFILE=libquorvel.so -DEXPECT=absent -P fused_multiply_add_check.cmake
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${FILE}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d ${FILE} failed: ${errors}")
endif()
string(REGEX MATCHALL "\t(v?fn?m(add|sub|ad|sb)|fn?ml[as]l?2?|bfml[as]l[bt]?)[a-z0-9.]*[ \t][^\n]*"
  fused "${listing}")
list(LENGTH fused count)
if(EXPECT STREQUAL "absent" AND count GREATER 0)
  list(SUBLIST fused 0 10 shown)
  string(REPLACE ";" "\n" shown "${shown}")
  message(FATAL_ERROR "${FILE}: ${count} fused multiply-add instructions, the first:\n${shown}")
elseif(EXPECT STREQUAL "present" AND count EQUAL 0)
  message(FATAL_ERROR "${FILE}: no fused multiply-add found in a control built to have one")
elseif(NOT EXPECT MATCHES "^(absent|present)$")
  message(FATAL_ERROR "EXPECT must be absent or present")
endif()
message(STATUS "${FILE}: ${count} fused multiply-add instructions")
