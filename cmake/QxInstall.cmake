include(CMakePackageConfigHelpers)

install(TARGETS qxkrn qximg qximg_headers EXPORT qximgTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/qxkrn.h include/qxkrn_diag.h include/qximg.h include/qximg_operations.inc
  include/qxclean.h include/qxkrn_geometry.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT qximgTargets NAMESPACE qximg:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qximg)

configure_package_config_file(cmake/qximgConfig.cmake.in
  ${PROJECT_BINARY_DIR}/qximgConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qximg)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qximgConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qximgConfig.cmake ${PROJECT_BINARY_DIR}/qximgConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qximg)

configure_file(cmake/qximg.pc.in ${PROJECT_BINARY_DIR}/qximg.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qximg.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
