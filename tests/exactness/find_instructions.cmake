# What the instruction searches share (fused_multiply_add_check.cmake,
# tests/wine/check_vector_moves.cmake): each sets `pattern` (a regular
# expression that matches a whole line of `objdump -d`) and `what` (a
# plural noun for the messages), then includes this file, which
# disassembles FILE with OBJDUMP and looks for the pattern. EXPECT=absent
# fails on any match; EXPECT=present (for a control built to hold one)
# fails on none, which would mean the search is blind.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${FILE}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d ${FILE} failed: ${errors}")
endif()
string(REGEX MATCHALL "${pattern}" found "${listing}")
list(LENGTH found count)
if(EXPECT STREQUAL "absent" AND count GREATER 0)
  list(SUBLIST found 0 10 shown)
  string(REPLACE ";" "\n" shown "${shown}")
  message(FATAL_ERROR "${FILE}: ${count} ${what}, the first:\n${shown}")
elseif(EXPECT STREQUAL "present" AND count EQUAL 0)
  message(FATAL_ERROR "${FILE}: no ${what} found in a control built to hold one")
elseif(NOT EXPECT MATCHES "^(absent|present)$")
  message(FATAL_ERROR "EXPECT must be absent or present")
endif()
message(STATUS "${FILE}: ${count} ${what}")
