# pcb_unlisted_subsystems(<root> <listed> <out>): the folders right below
# <root> whose CMakeLists.txt makes a subsystem (a pcb_subsystem call at the
# start of a line) that the list <listed> does not name.
function(pcb_unlisted_subsystems root listed out)
  file(GLOB folderLists RELATIVE ${root} ${root}/*/CMakeLists.txt)
  set(unlisted "")
  foreach(folderList ${folderLists})
    file(STRINGS ${root}/${folderList} calls REGEX "^[ \t]*pcb_subsystem\\(")
    get_filename_component(folder ${folderList} DIRECTORY)
    if(calls AND NOT folder IN_LIST listed)
      list(APPEND unlisted ${folder})
    endif()
  endforeach()
  set(${out} ${unlisted} PARENT_SCOPE)
endfunction()
