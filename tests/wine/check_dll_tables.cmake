# Checks quorvel.dll's import and export tables with objdump -p:
#   cmake -DOBJDUMP=<objdump> -DDLL=<quorvel.dll> -P check_dll_tables.cmake
# It may import only system DLLs (no compiler runtime DLL such as
# libgcc_s_*.dll, libstdc++-6.dll or libwinpthread-1.dll) and exports
# exactly the eleven QV functions, under their plain names.
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

set(system_dlls kernel32.dll advapi32.dll user32.dll msvcrt.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "no import table found in ${DLL}")
endif()
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: *" "" name "${line}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" lower)
  if(NOT lower IN_LIST system_dlls)
    message(FATAL_ERROR "quorvel.dll imports ${name}, which is not a system DLL")
  endif()
  message(STATUS "imports ${name}")
endforeach()

# The name table: the lines "\t[   0] QVCloseCodec" after the heading
# "[Ordinal/Name Pointer] Table", up to the next empty line. Brackets are
# dropped first: CMake lists treat them as grouping.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
if(start EQUAL -1)
  message(FATAL_ERROR "no export name table found in ${DLL}")
endif()
string(SUBSTRING "${dump}" ${start} -1 names_part)
string(FIND "${names_part}" "\n\n" end)
string(SUBSTRING "${names_part}" 0 ${end} names_part)
string(REPLACE "[" " " names_part "${names_part}")
string(REPLACE "]" " " names_part "${names_part}")
string(REGEX MATCHALL "\n\t *[0-9]+ +[^\n]+" entries "${names_part}")
set(exports "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\n\t *[0-9]+ +" "" name "${entry}")
  string(STRIP "${name}" name)
  list(APPEND exports "${name}")
endforeach()
list(SORT exports)
set(wanted QVCloseCodec QVDecode QVEncode QVFreeDecoder QVFreeEncoder QVGetFlavorProperty
  QVGetNumberOfFlavors QVInitDecoder QVInitEncoder QVOpenCodec2 QVSetFlavor)
if(NOT exports STREQUAL wanted)
  message(FATAL_ERROR "quorvel.dll exports [${exports}], not [${wanted}]")
endif()
message(STATUS "exports ${exports}")
