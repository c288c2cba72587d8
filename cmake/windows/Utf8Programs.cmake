# A program for Windows takes its command line and file names as UTF-8: its
# manifest sets UTF-8 as the process's active code page, so that main's
# arguments and the narrow file functions (OpenCV's, the standard library's)
# carry every character. MinGW links the manifest as a resource; MSVC merges
# a .manifest source into the one it writes.
function(pcb_utf8_program name)
  if(NOT WIN32)
    return()
  endif()
  if(MSVC)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/windows/utf8.manifest)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/windows/utf8.rc)
  endif()
endfunction()
