# Makes the private Wine prefix of the suite (WINEPREFIX, from the
# environment) once: headless, without the Mono and Gecko add-ons, and waits
# until Wine has finished writing it.
#   cmake -P setup_wine_prefix.cmake
if(EXISTS "$ENV{WINEPREFIX}/system.reg")
  return()
endif()
execute_process(COMMAND wineboot -i RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "wineboot -i failed in $ENV{WINEPREFIX}")
endif()
execute_process(COMMAND wineserver -w)
if(NOT EXISTS "$ENV{WINEPREFIX}/system.reg")
  message(FATAL_ERROR "wineboot made no prefix in $ENV{WINEPREFIX}")
endif()
