# The host interface: the headers of include/ and the generated export header.
set(PCB_PUBLIC_INCLUDE_DIRS ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include)

# Compile settings shared by every target of our own.
#
# The numeric results are compared bit for bit with an independent build, so
# floating-point contraction (fused multiply-add) stays off everywhere.
add_library(pcb_options INTERFACE)
if(MSVC)
  # C4251/C4275: exported classes hold or derive from standard library types,
  # which host and library share through the same runtime.
  target_compile_options(pcb_options INTERFACE /W4 /WX /fp:precise /permissive- /EHsc /wd4251 /wd4275)
else()
  target_compile_options(pcb_options INTERFACE -Wall -Wextra -Wpedantic -Werror -ffp-contract=off)
endif()
if(PCB_SANITIZE)
  # GCC's flow analysis under the sanitizers reports uninitialised values
  # inside the standard library (std::regex, std::function) that are not there.
  # float-cast-overflow is not part of "undefined" in GCC; data sets reach
  # float-to-int conversions.
  target_compile_options(pcb_options INTERFACE
    -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  target_link_options(pcb_options INTERFACE -fsanitize=address,undefined,float-cast-overflow)
endif()
if(PCB_FUZZ)
  target_compile_options(pcb_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g)
  target_link_options(pcb_options INTERFACE -fsanitize=address,undefined,float-cast-overflow)
endif()
if(PCB_THREAD_SANITIZE)
  target_compile_options(pcb_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer -g)
  target_link_options(pcb_options INTERFACE -fsanitize=thread)
endif()

# A program of the project: on Windows it takes its command line and file
# names as UTF-8.
function(pcb_program name)
  add_executable(${name} ${ARGN})
  pcb_utf8_program(${name})
endfunction()

# A subsystem is a set of object files, compiled once as the library's own
# code (the export define is theirs alone) and linked into two places: the
# exported shared library, and pcb_internal for the project's own programs
# and tests. Their folders are include paths among themselves only: the
# exported library does not pass them on. Every subsystem is one of
# PCB_SUBSYSTEMS, the list the libraries are linked from.
function(pcb_subsystem name)
  if(NOT name IN_LIST PCB_SUBSYSTEMS)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: the subsystem ${name} is not in PCB_SUBSYSTEMS (CMakeLists.txt)")
  endif()
  add_library(${name} OBJECT ${ARGN})
  target_link_libraries(${name} PRIVATE $<BUILD_INTERFACE:pcb_options>)
  target_compile_definitions(${name} PRIVATE PCBClassifier_EXPORTS)
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
    "$<BUILD_INTERFACE:${PCB_PUBLIC_INCLUDE_DIRS}>")
endfunction()
