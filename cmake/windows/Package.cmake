# The Windows package (cpack -G ZIP in a MinGW build):
# PCBClassifier-<version>-win64.zip holds the DLL, its import libraries
# (MinGW's, and MSVC's for the C interface), the host headers, the CMake
# package, the tools, and every DLL they load (OpenCV's and the MinGW
# runtime's) beside them in bin/, with the .NET binding's assembly and its
# documentation (its C# sources in bindings/dotnet/). OpenCV's and nlohmann/json's
# headers and CMake packages come along, so that a host finds the package's
# dependencies in the same folder (CMAKE_PREFIX_PATH set to the unpacked folder).
include(${CMAKE_CURRENT_LIST_DIR}/MsvcImportLibrary.cmake)
if(TARGET pcb_dotnet)
  get_target_property(assembly pcb_dotnet PCB_ASSEMBLY)
  get_target_property(documentation pcb_dotnet PCB_DOCUMENTATION)
  get_target_property(sources pcb_dotnet PCB_SOURCES)
  install(FILES ${assembly} ${documentation} DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${sources} ${PROJECT_BINARY_DIR}/bindings/dotnet/AssemblyInfo.cs
                ${PROJECT_SOURCE_DIR}/bindings/dotnet/README.md DESTINATION bindings/dotnet)
endif()

get_filename_component(dependencies ${PCB_OPENCV_BIN}/.. ABSOLUTE)
file(GLOB opencvDlls ${PCB_OPENCV_BIN}/libopencv_*.dll)
file(GLOB opencvImportLibraries ${dependencies}/lib/libopencv_*.dll.a)
install(FILES ${opencvDlls} ${PCB_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${opencvImportLibraries} DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${dependencies}/include/opencv4 DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${dependencies}/lib/cmake/opencv4 ${dependencies}/lib/cmake/nlohmann_json
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake)
install(DIRECTORY ${dependencies}/headers/nlohmann_json DESTINATION headers)

set(CPACK_PACKAGE_NAME PCBClassifier)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
