include(CMakePackageConfigHelpers)

set(PCB_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/PCBClassifier)

install(TARGETS PCBClassifier EXPORT PCBClassifierTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES
    ${PROJECT_SOURCE_DIR}/classifier/PCBProductNumberClassifier.h
    ${PROJECT_SOURCE_DIR}/classifier/ClassificationResult.h
    ${PROJECT_SOURCE_DIR}/platform/PCBOfflineDataRef.h
    ${PROJECT_SOURCE_DIR}/platform/ZelFilelog.h
    ${PROJECT_BINARY_DIR}/include/PCBClassifierExport.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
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
