# What `cmake --install` lays out for programs outside the project: the shared
# library, the public headers, a CMake package giving the target korvan::zelt,
# the simulated controller and the Python module.
include(CMakePackageConfigHelpers)

set(KORVANZELT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/korvanzelt
    CACHE STRING "Where the CMake package goes, relative to the prefix")
set(KORVANZELT_INSTALL_PYTHONDIR
    ${CMAKE_INSTALL_LIBDIR}/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/site-packages
    CACHE STRING "Where the Python module goes, relative to the prefix")

install(TARGETS korvanzelt_shared EXPORT korvanzeltTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/korvan DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
install(TARGETS korvanzelt-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Empty while the tree builds no Python module.
set(KORVANZELT_PYTHON_MODULE_DIR "")
if(TARGET korvanzelt_python)
  install(TARGETS korvanzelt_python LIBRARY DESTINATION ${KORVANZELT_INSTALL_PYTHONDIR})
  set(KORVANZELT_PYTHON_MODULE_DIR ${KORVANZELT_INSTALL_PYTHONDIR})
endif()

install(EXPORT korvanzeltTargets NAMESPACE korvan:: DESTINATION ${KORVANZELT_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/korvanzeltConfig.cmake.in
  ${PROJECT_BINARY_DIR}/korvanzeltConfig.cmake INSTALL_DESTINATION ${KORVANZELT_INSTALL_CMAKEDIR})
# Within 0.x a minor version may change the interface, as the soname says.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/korvanzeltConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korvanzeltConfig.cmake
              ${PROJECT_BINARY_DIR}/korvanzeltConfigVersion.cmake
        DESTINATION ${KORVANZELT_INSTALL_CMAKEDIR})
