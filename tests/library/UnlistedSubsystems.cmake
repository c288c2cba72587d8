# A folder that makes a subsystem without being listed is found, whether its
# call is indented or not; a folder of programs, or one that names the call in
# a comment only, makes none.
# cmake -DROOT=<folders> -P UnlistedSubsystems.cmake
cmake_minimum_required(VERSION 3.24)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Subsystems.cmake)
pcb_unlisted_subsystems(${ROOT} "listed" unlisted)
if(NOT unlisted STREQUAL "unlisted")
  message(FATAL_ERROR "unlisted subsystems found: [${unlisted}], expected [unlisted]")
endif()
pcb_unlisted_subsystems(${ROOT} "listed;unlisted" unlisted)
if(unlisted)
  message(FATAL_ERROR "unlisted subsystems found: [${unlisted}], expected none")
endif()
