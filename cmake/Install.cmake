# Installs the library, its headers and a package configuration, so a host
# project can find_package(VelaTableStore) and link VelaTableStore::VelaTableStore.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Installed, the library finds the host stand-in beside it wherever the tree
# is put.
set_target_properties(VelaTableStore PROPERTIES INSTALL_RPATH "$ORIGIN")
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

# pkg-config, for hosts that do not build with CMake.
file(RELATIVE_PATH VELA_PC_PREFIX_FROM_PCDIR "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" VELA_PC_PREFIX_FROM_PCDIR "${VELA_PC_PREFIX_FROM_PCDIR}")
configure_file(cmake/velatablestore.pc.in ${CMAKE_CURRENT_BINARY_DIR}/velatablestore.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velatablestore.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
