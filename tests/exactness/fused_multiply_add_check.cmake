# Disassembles FILE with OBJDUMP and looks for fused multiply-add
# instructions: x86 FMA and FMA4 (vfmadd..., vfmsub..., vfnmadd...,
# vfnmsub...) and ARM64 (fmadd, fmsub, fnmadd, fnmsub, fmla, fmls, their
# widening forms and the SVE fmad, fmsb, fnmla, ...). A fused instruction
# rounds once where the codec rounds twice, so EXPECT=absent fails on any
# of them; EXPECT=present (for a control built with contraction on) fails
# when there is none, which would mean the search is blind.
#
#   cmake -DOBJDUMP=objdump -DFILE=libquorvel.so -DEXPECT=absent -P fused_multiply_add_check.cmake
set(pattern "\t(v?fn?m(add|sub|ad|sb)|fn?ml[as]l?2?|bfml[as]l[bt]?)[a-z0-9.]*[ \t][^\n]*")
set(what "fused multiply-add instructions")
include(${CMAKE_CURRENT_LIST_DIR}/find_instructions.cmake)
