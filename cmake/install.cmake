# Installs library, header, command, a pkg-config file and a CMake package.
include(CMakePackageConfigHelpers)

install(TARGETS varnu varnu_static EXPORT varnuTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/varnu.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET varnu_cli)
  install(TARGETS varnu_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/man/varnu.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# The page of every remapped unit, which the manual page points to.
install(FILES ${PROJECT_SOURCE_DIR}/tables/REMAPPINGS.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/varnu)

install(EXPORT varnuTargets NAMESPACE varnu:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/varnu)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/varnuConfig.cmake.in
  ${PROJECT_BINARY_DIR}/varnuConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/varnu)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/varnuConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/varnuConfig.cmake ${PROJECT_BINARY_DIR}/varnuConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/varnu)

# pkg-config: varnu for the shared library, varnu-static for the static one.
# The path from the pkgconfig folder up to the prefix ("../.." for lib,
# "../../.." for lib/x86_64-linux-gnu).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "varnu.pc needs CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR relative to the prefix")
endif()
file(RELATIVE_PATH VARNU_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" VARNU_PC_TO_PREFIX "${VARNU_PC_TO_PREFIX}")
foreach(kind shared static)
  if(kind STREQUAL "shared")
    set(VARNU_PC_NAME varnu)
    set(VARNU_PC_DESCRIPTION "")
    set(VARNU_PC_LIBS "-L\${libdir} -lvarnu")
  else()
    set(VARNU_PC_NAME varnu-static)
    set(VARNU_PC_DESCRIPTION " (static library)")
    set(VARNU_PC_LIBS "\${libdir}/$<TARGET_FILE_NAME:varnu_static>")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/varnu.pc.in ${PROJECT_BINARY_DIR}/${VARNU_PC_NAME}.pc.in @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/${VARNU_PC_NAME}.pc INPUT ${PROJECT_BINARY_DIR}/${VARNU_PC_NAME}.pc.in)
  install(FILES ${PROJECT_BINARY_DIR}/${VARNU_PC_NAME}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
