# What `cmake --install` puts where (GNUInstallDirs): the shared library, its
# header, the tool and its manual page, a CMake package (find_package(bmptrace)
# gives bmptrace::bmptrace) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(BMPTRACE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/bmptrace)

install(TARGETS bmptrace EXPORT bmptraceTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/bmptrace.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS bmptrace_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(${PROJECT_SOURCE_DIR}/docs/bmptrace.1.in ${PROJECT_BINARY_DIR}/bmptrace.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/bmptrace.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(EXPORT bmptraceTargets NAMESPACE bmptrace:: DESTINATION ${BMPTRACE_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/bmptraceConfig.cmake.in
  ${PROJECT_BINARY_DIR}/bmptraceConfig.cmake
  INSTALL_DESTINATION ${BMPTRACE_CMAKE_DIR})
# Version 1.x satisfies a request for 1.y with y <= x; another major version
# never does.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/bmptraceConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/bmptraceConfig.cmake ${PROJECT_BINARY_DIR}/bmptraceConfigVersion.cmake
  DESTINATION ${BMPTRACE_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so that it stays
# right when the prefix is chosen at install time (cmake --install --prefix).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(BMPTRACE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(BMPTRACE_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(BMPTRACE_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(BMPTRACE_PC_PREFIX "\${pcfiledir}/${up}")
  set(BMPTRACE_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(BMPTRACE_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/bmptrace.pc.in ${PROJECT_BINARY_DIR}/bmptrace.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/bmptrace.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
include(${CMAKE_CURRENT_LIST_DIR}/InstallPython.cmake)
