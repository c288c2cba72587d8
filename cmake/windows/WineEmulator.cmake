# Programs built for Windows on Linux run under Wine (a preset sets
# CMAKE_CROSSCOMPILING_EMULATOR to wine): the emulator becomes a script of the
# build tree that gives Wine its prefix, its quiet and its DLL search path, so
# that CTest and the tests that start the tools run them the same way.
# Every program and DLL of the build goes to bin/, beside each other, as in the
# package.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

find_program(PCB_WINE NAMES ${CMAKE_CROSSCOMPILING_EMULATOR} REQUIRED)

# Wine shows the Linux root as drive Z:. A path without a drive names the drive
# of the working directory (C: in a test's scratch folder), and one that starts
# with / is an option to CLI11 on Windows: the tests name the sources and
# programs with the drive.
set(PCB_WINE_DRIVE Z:)

set(PCB_WINEPREFIX ${PROJECT_BINARY_DIR}/wine)
set(winePath "")
set(dllDirs ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${PCB_OPENCV_BIN})
foreach(dll ${PCB_MINGW_RUNTIME_DLLS})
  get_filename_component(dir ${dll} DIRECTORY)
  list(APPEND dllDirs ${dir})
endforeach()
list(REMOVE_DUPLICATES dllDirs)
foreach(dir ${dllDirs})
  list(APPEND winePath "${PCB_WINE_DRIVE}${dir}")
endforeach()
list(JOIN winePath ";" PCB_WINEPATH)
string(REPLACE "/" "\\\\" PCB_WINEPATH "${PCB_WINEPATH}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${PROJECT_BINARY_DIR}/wine-run.sh @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run.sh)
