# The pages' host code, used as the pages show it: pcb_page_block writes the
# first fenced block of `language` after the heading `section` of `page` to
# `file`, so a page whose host stops building fails the package tests;
# pcb_readme_block takes the README's "Using it from a host" section.
function(pcb_page_block page section language file)
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "no page at \"${page}\"")
  endif()
  file(READ ${page} text)
  string(FIND "${text}" "${section}\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${page} has no \"${section}\" section")
  endif()
  string(SUBSTRING "${text}" ${start} -1 rest)
  if(NOT rest MATCHES "```${language}\n([^`]*)```")
    message(FATAL_ERROR "${page} shows no ${language} block for hosts")
  endif()
  file(WRITE ${file} "${CMAKE_MATCH_1}")
endfunction()

function(pcb_readme_block readme language file)
  if(NOT EXISTS "${readme}")
    message(FATAL_ERROR "no README at \"${readme}\" (set PCB_README)")
  endif()
  pcb_page_block(${readme} "## Using it from a host" ${language} ${file})
endfunction()
