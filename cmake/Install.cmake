# Installation: the shared library with its SONAME links, the public
# headers (with quorvel_string_table.h for language libraries), a
# pkg-config file, a CMake package with the imported target
# Quorvel::quorvel, the quorvel tool with its manual page, and the
# licence (BSD 3-Clause) in the documentation folder.
#
#   cmake --install build --prefix /usr/local
#
# Consumers then use either
#   cc app.c $(pkg-config --cflags --libs quorvel)
# or
#   find_package(Quorvel 2 REQUIRED)
#   target_link_libraries(app PRIVATE Quorvel::quorvel)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUORVEL_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvel)
# The licence, as its SPDX identifier, for the package files below.
set(QUORVEL_LICENSE BSD-3-Clause)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The header is named relative to api/, where the library is defined;
# install() runs here, so it gets the full path.
get_target_property(QUORVEL_PUBLIC_HEADERS quorvel PUBLIC_HEADER)
list(TRANSFORM QUORVEL_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/api/
  REGEX "^[^/]")
set_target_properties(quorvel PROPERTIES PUBLIC_HEADER "${QUORVEL_PUBLIC_HEADERS}")

install(TARGETS quorvel
  EXPORT QuorvelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# A language library's string table is declared in platform/string_table.h;
# installed under the library's own prefix so that it sits beside quorvel.h.
install(FILES ${PROJECT_SOURCE_DIR}/platform/string_table.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  RENAME quorvel_string_table.h)

install(EXPORT QuorvelTargets
  NAMESPACE Quorvel::
  DESTINATION ${QUORVEL_CMAKE_INSTALL_DIR})

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/QuorvelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QuorvelConfig.cmake
  INSTALL_DESTINATION ${QUORVEL_CMAKE_INSTALL_DIR})
# A 2.x consumer takes any 2.y: the major version is the SONAME's.
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/QuorvelConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/QuorvelConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/QuorvelConfigVersion.cmake
  DESTINATION ${QUORVEL_CMAKE_INSTALL_DIR})

# The .pc file finds its prefix from where it lies, so an installed tree
# can be moved (or installed with --prefix) and still be found.
set(QUORVEL_PKGCONFIG_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QUORVEL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(QUORVEL_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(QUORVEL_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH QUORVEL_PC_UP "/prefix/${QUORVEL_PKGCONFIG_INSTALL_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" QUORVEL_PC_UP "${QUORVEL_PC_UP}")
  set(QUORVEL_PC_PREFIX "\${pcfiledir}/${QUORVEL_PC_UP}")
  set(QUORVEL_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(QUORVEL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvel.pc.in ${CMAKE_CURRENT_BINARY_DIR}/quorvel.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quorvel.pc DESTINATION ${QUORVEL_PKGCONFIG_INSTALL_DIR})

if(TARGET quorvel_cli)
  install(TARGETS quorvel_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # man finds it from the bin/ folder on PATH: PREFIX/share/man/man1.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/quorvel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
