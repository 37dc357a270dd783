# Disassembles FILE with OBJDUMP and looks for vector moves that fault on a
# memory operand off its 16- or 32-byte boundary: the aligned moves
# (movaps, movapd, movdqa and their AVX forms) and the non-temporal ones.
# The Windows builds must have none, since a host's stack is not aligned
# for them; EXPECT=present (for a control written to have one) fails when
# there is none, which would mean the search is blind.
#
#   cmake -DOBJDUMP=objdump -DFILE=quorvel.dll -DEXPECT=absent -P check_vector_moves.cmake
set(pattern "\t(v?movap[sd]|v?movdqa(32|64)?|v?movntp[sd]|v?movntdqa?)[ \t][^\n]*\\([^\n]*")
set(what "aligned vector moves to or from memory")
include(${CMAKE_CURRENT_LIST_DIR}/../exactness/find_instructions.cmake)
