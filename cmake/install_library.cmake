# Installs the library for other programs: the public headers, the static archive, a CMake
# package (find_package(kelv CONFIG) gives kelv::kelv) with its version file, and a
# pkg-config file. Every path in them is relative to where they are installed, so an install
# moved elsewhere (a scratch root, a package unpacked by hand) still finds itself.
include(CMakePackageConfigHelpers)

install(TARGETS kelv EXPORT kelv-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/kelv DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

set(KELV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kelv)
install(EXPORT kelv-targets NAMESPACE kelv:: FILE kelv-targets.cmake DESTINATION ${KELV_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(cmake/kelv-config.cmake.in ${PROJECT_BINARY_DIR}/kelv-config.cmake
  INSTALL_DESTINATION ${KELV_CMAKE_DIR})
# 0.x releases may change the API at each minor version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kelv-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kelv-config.cmake ${PROJECT_BINARY_DIR}/kelv-config-version.cmake
  DESTINATION ${KELV_CMAKE_DIR} COMPONENT development)

# pkg-config finds the prefix from the file's own folder.
set(KELV_PC_LINK_OPTIONS "")
if(KELV_SANITIZE)
  set(KELV_PC_LINK_OPTIONS " -fsanitize=address,undefined")
endif()
file(RELATIVE_PATH KELV_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/kelv.pc.in ${PROJECT_BINARY_DIR}/kelv.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kelv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
