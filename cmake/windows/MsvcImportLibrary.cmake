# MSVC's import library of the C interface. MinGW's libPCBClassifier.dll.a
# serves MinGW hosts; MSVC links PCBClassifier.lib, which llvm-dlltool makes
# from a module-definition file that names the C interface's calls, written
# from pcb_classifier.h at build time. The .def is not given to MinGW's link:
# the DLL keeps exporting the C++ interface beside the C calls.
find_program(PCB_LLVM_DLLTOOL llvm-dlltool REQUIRED)
set(cInterfaceHeader ${PROJECT_SOURCE_DIR}/include/pcb_classifier.h)
set(cInterfaceDef ${PROJECT_BINARY_DIR}/PCBClassifier.def)
set(msvcImportLibrary ${PROJECT_BINARY_DIR}/PCBClassifier.lib)
add_custom_command(OUTPUT ${cInterfaceDef}
  COMMAND ${CMAKE_COMMAND} -DHEADER=${cInterfaceHeader} -DDLL=$<TARGET_FILE_NAME:PCBClassifier> -DDEF=${cInterfaceDef}
          -P ${CMAKE_CURRENT_LIST_DIR}/WriteDef.cmake
  DEPENDS ${cInterfaceHeader} ${CMAKE_CURRENT_LIST_DIR}/WriteDef.cmake ${CMAKE_CURRENT_LIST_DIR}/CInterfaceCalls.cmake
  COMMENT "Writing the C interface's module-definition file PCBClassifier.def")
add_custom_command(OUTPUT ${msvcImportLibrary}
  COMMAND ${PCB_LLVM_DLLTOOL} -m i386:x86-64 -d ${cInterfaceDef} -l ${msvcImportLibrary}
  DEPENDS ${cInterfaceDef}
  COMMENT "Making MSVC's import library PCBClassifier.lib")
add_custom_target(pcb_msvc_import_library ALL DEPENDS ${msvcImportLibrary})
install(FILES ${cInterfaceDef} ${msvcImportLibrary} DESTINATION ${CMAKE_INSTALL_LIBDIR})
