# Writes the module-definition file of the C interface's calls:
# cmake -DHEADER=<pcb_classifier.h> -DDLL=<the DLL's file name> -DDEF=<output> -P WriteDef.cmake
include(${CMAKE_CURRENT_LIST_DIR}/CInterfaceCalls.cmake)
pcb_c_interface_calls(${HEADER} calls)
list(JOIN calls "\n    " exports)
file(WRITE ${DEF} "LIBRARY ${DLL}\nEXPORTS\n    ${exports}\n")
