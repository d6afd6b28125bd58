# Installs the library, its headers and a package configuration, so a host
# project can find_package(VelaTableStore) and link VelaTableStore::VelaTableStore.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS VelaTableStore VelaHost EXPORT VelaTableStoreTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/vela DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY host-standin/include/vela DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT VelaTableStoreTargets
  NAMESPACE VelaTableStore::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VelaTableStore)

configure_package_config_file(cmake/VelaTableStoreConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VelaTableStoreConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VelaTableStore)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VelaTableStoreConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/VelaTableStoreConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/VelaTableStoreConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VelaTableStore)
