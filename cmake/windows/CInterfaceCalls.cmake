# The calls of the C interface as its header declares them: the name of every
# function that PCBCLASSIFIER_EXPORT introduces. The module-definition file
# (and so MSVC's import library) and the package's check of the DLL's exports
# read the list from here, so that the header is its one home:
# pcb_c_interface_calls(<header> <variable>).
function(pcb_c_interface_calls header variable)
  file(READ ${header} text)
  string(REGEX MATCHALL "PCBCLASSIFIER_EXPORT[^;(]*\\(" declarations "${text}")
  set(calls "")
  foreach(declaration ${declarations})
    string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\($" name "${declaration}")
    list(APPEND calls ${CMAKE_MATCH_1})
  endforeach()
  if(NOT calls)
    message(FATAL_ERROR "${header} declares no PCBCLASSIFIER_EXPORT function")
  endif()
  set(${variable} ${calls} PARENT_SCOPE)
endfunction()
