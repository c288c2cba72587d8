# MSVC's import library of the C interface. MinGW's libPCBClassifier.dll.a
# serves MinGW hosts; MSVC links PCBClassifier.lib, which llvm-dlltool makes
# from a module-definition file that names the C interface's calls, written
# from pcb_classifier.h at build time. The .def is not given to MinGW's link:
# the DLL keeps exporting the C++ interface beside the C calls.
find_program(PCB_LLVM_DLLTOOL llvm-dlltool REQUIRED)
set(header ${PROJECT_SOURCE_DIR}/include/pcb_classifier.h)
set(def ${PROJECT_BINARY_DIR}/PCBClassifier.def)
set(importLibrary ${PROJECT_BINARY_DIR}/PCBClassifier.lib)
add_custom_command(OUTPUT ${def}
  COMMAND ${CMAKE_COMMAND} -DHEADER=${header} -DDLL=$<TARGET_FILE_NAME:PCBClassifier> -DDEF=${def}
          -P ${CMAKE_CURRENT_LIST_DIR}/WriteDef.cmake
  DEPENDS ${header} ${CMAKE_CURRENT_LIST_DIR}/WriteDef.cmake ${CMAKE_CURRENT_LIST_DIR}/CInterfaceCalls.cmake
  COMMENT "Writing the C interface's module-definition file PCBClassifier.def")
add_custom_command(OUTPUT ${importLibrary}
  COMMAND ${PCB_LLVM_DLLTOOL} -m i386:x86-64 -d ${def} -l ${importLibrary}
  DEPENDS ${def}
  COMMENT "Making MSVC's import library PCBClassifier.lib")
add_custom_target(pcb_msvc_import_library ALL DEPENDS ${importLibrary})
install(FILES ${def} ${importLibrary} DESTINATION ${CMAKE_INSTALL_LIBDIR})
