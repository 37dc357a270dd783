# The test language libraries, each built from one string list in
# languages/<strings>/language_strings.inc, on Linux as shared objects and
# on Windows as DLLs:
#   quorvel_lang_a, quorvel_lang_b, quorvel_lang_long;
#   quorvel_lang_slot01 .. quorvel_lang_slot10, ten alike, that fill the
#   language library cache; quorvel_lang_slot11, a label only, listed after
#   them.
# SOURCE expands the list: a C++ table on Linux, a resource script on
# Windows. Sets QUORVEL_TEST_LANGUAGES to the targets.
get_filename_component(QUORVEL_TEST_LANGUAGES_ROOT "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

function(quorvel_add_test_languages SOURCE OUTPUT_DIR)
  set(languages a=a b=b long=long)
  foreach(n RANGE 1 10)
    string(LENGTH "${n}" digits)
    if(digits EQUAL 1)
      set(n "0${n}")
    endif()
    list(APPEND languages slot${n}=slot)
  endforeach()
  list(APPEND languages slot11=label)

  set(targets "")
  foreach(entry IN LISTS languages)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 stem)
    list(GET parts 1 strings)
    set(target quorvel_lang_${stem})
    add_library(${target} SHARED ${SOURCE})
    target_include_directories(${target} PRIVATE
      ${QUORVEL_TEST_LANGUAGES_ROOT}/tests/api/languages/${strings} ${QUORVEL_TEST_LANGUAGES_ROOT})
    set_target_properties(${target} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${OUTPUT_DIR} RUNTIME_OUTPUT_DIRECTORY ${OUTPUT_DIR})
    if(WIN32)
      # A resource-only DLL.
      set_target_properties(${target} PROPERTIES PREFIX "" LINKER_LANGUAGE C)
      target_link_options(${target} PRIVATE -static)
    endif()
    list(APPEND targets ${target})
  endforeach()
  set(QUORVEL_TEST_LANGUAGES ${targets} PARENT_SCOPE)
endfunction()
