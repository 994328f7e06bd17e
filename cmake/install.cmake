# Installs library, header, command, a pkg-config file and a CMake package.
include(CMakePackageConfigHelpers)

install(TARGETS varnu varnu_static EXPORT varnuTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/varnu.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET varnu_cli)
  install(TARGETS varnu_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT varnuTargets NAMESPACE varnu:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/varnu)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/varnuConfig.cmake.in
  ${PROJECT_BINARY_DIR}/varnuConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/varnu)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/varnuConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/varnuConfig.cmake ${PROJECT_BINARY_DIR}/varnuConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/varnu)

configure_file(${PROJECT_SOURCE_DIR}/cmake/varnu.pc.in ${PROJECT_BINARY_DIR}/varnu.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/varnu.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
