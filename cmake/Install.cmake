include(CMakePackageConfigHelpers)

set(PCB_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/PCBClassifier)

install(TARGETS PCBClassifier EXPORT PCBClassifierTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${PCB_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/include/PCBClassifierExport.h DESTINATION ${PCB_INSTALL_INCLUDEDIR})
foreach(tool pcb-classify pcb-teach)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(TARGET pcbclassifier_core)
  include(cmake/PythonInstallDir.cmake)
  set(packageDir ${PCB_PYTHON_INSTALL_DIR}/pcbclassifier)
  # The module finds the library in the prefix's library folder.
  file(RELATIVE_PATH moduleToLibrary /prefix/${packageDir} /prefix/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(pcbclassifier_core PROPERTIES INSTALL_RPATH "$ORIGIN/${moduleToLibrary}")
  install(TARGETS pcbclassifier_core LIBRARY DESTINATION ${packageDir})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/pcbclassifier/ DESTINATION ${packageDir} PATTERN __pycache__ EXCLUDE)
  file(RELATIVE_PATH packageParent /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${PCB_PYTHON_INSTALL_DIR})
  configure_file(${PROJECT_SOURCE_DIR}/python/pcb-reevaluate.in ${PROJECT_BINARY_DIR}/install/pcb-reevaluate @ONLY)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/install/pcb-reevaluate DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(EXPORT PCBClassifierTargets
  NAMESPACE PCBClassifier::
  DESTINATION ${PCB_CONFIG_DIR})

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/PCBClassifierConfig.cmake.in
  ${PROJECT_BINARY_DIR}/PCBClassifierConfig.cmake
  INSTALL_DESTINATION ${PCB_CONFIG_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/PCBClassifierConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/PCBClassifierConfig.cmake
    ${PROJECT_BINARY_DIR}/PCBClassifierConfigVersion.cmake
  DESTINATION ${PCB_CONFIG_DIR})
