# Disassembles FILE with OBJDUMP and looks for vector moves that fault on a
# memory operand off its 16- or 32-byte boundary: the aligned moves
# (movaps, movapd, movdqa and their AVX forms) and the non-temporal ones.
# The Windows builds must have none, since a host's stack is not aligned
# for them; EXPECT=present (for a control written to have one) fails when
# there is none, which would mean the search is blind.
#
#   cmake -DOBJDUMP=objdump -DFILE=quorvel.dll -DEXPECT=absent -P check_vector_moves.cmake
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${FILE}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d ${FILE} failed: ${errors}")
endif()
string(REGEX MATCHALL "\t(v?movap[sd]|v?movdqa(32|64)?|v?movntp[sd]|v?movntdqa?)[ \t][^\n]*\\([^\n]*"
  moves "${listing}")
list(LENGTH moves count)
if(EXPECT STREQUAL "absent" AND count GREATER 0)
  list(SUBLIST moves 0 10 shown)
  string(REPLACE ";" "\n" shown "${shown}")
  message(FATAL_ERROR "${FILE}: ${count} aligned vector moves to or from memory, the first:\n${shown}")
elseif(EXPECT STREQUAL "present" AND count EQUAL 0)
  message(FATAL_ERROR "${FILE}: no aligned vector move found in a control written to have one")
elseif(NOT EXPECT MATCHES "^(absent|present)$")
  message(FATAL_ERROR "EXPECT must be absent or present")
endif()
message(STATUS "${FILE}: ${count} aligned vector moves to or from memory")
