# Where MinGW-w64's runtime DLLs are (the C++ library, the GCC runtime, the
# POSIX threads, OpenMP): the programs load them, the package carries them.
set(PCB_MINGW_RUNTIME_DLLS "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll libgomp-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(file ${file} ABSOLUTE)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "MinGW-w64's ${dll} not found beside ${CMAKE_CXX_COMPILER}")
  endif()
  list(APPEND PCB_MINGW_RUNTIME_DLLS ${file})
endforeach()
# OpenCV's DLLs are in the bin folder of the dependencies' prefix.
get_target_property(opencvDll opencv_core IMPORTED_LOCATION_RELEASE)
get_filename_component(PCB_OPENCV_BIN ${opencvDll} DIRECTORY)
