# Programs built for Windows on Linux run under Wine (a preset sets
# CMAKE_CROSSCOMPILING_EMULATOR to wine): the emulator becomes a script of the
# build tree that gives Wine its prefix, its quiet and its DLL search path, so
# that CTest and the tests that start the tools run them the same way.
# Every program and DLL of the build goes to bin/, beside each other, as in the
# package.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

find_program(PCB_WINE NAMES ${CMAKE_CROSSCOMPILING_EMULATOR} REQUIRED)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE runtimeDll OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
  OUTPUT_VARIABLE threadsDll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(runtimeDir ${runtimeDll} DIRECTORY)
get_filename_component(threadsDir ${threadsDll} DIRECTORY)
get_target_property(opencvDll opencv_core IMPORTED_LOCATION_RELEASE)
get_filename_component(opencvBin ${opencvDll} DIRECTORY)

set(PCB_WINEPREFIX ${PROJECT_BINARY_DIR}/wine)
set(PCB_WINEPATH "")
foreach(dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${opencvBin} ${runtimeDir} ${threadsDir})
  string(APPEND PCB_WINEPATH "Z:${dir};")
endforeach()
string(REPLACE "/" "\\\\" PCB_WINEPATH "${PCB_WINEPATH}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${PROJECT_BINARY_DIR}/wine-run.sh @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run.sh)
# The MinGW runtime's DLLs, for the package.
set(PCB_MINGW_RUNTIME_DLLS ${runtimeDir}/libstdc++-6.dll ${runtimeDir}/libgcc_s_seh-1.dll
  ${runtimeDir}/libgomp-1.dll ${threadsDll})
