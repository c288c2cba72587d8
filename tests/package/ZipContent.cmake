# Checks the unpacked Windows package for a host of the C interface: the
# header and MSVC's import library are there beside MinGW's, the .NET
# binding's assembly and sources too, the DLL exports
# every call of the header under its plain name, and the import library
# imports exactly those calls from that DLL. The teacher's headers are the
# source tree's too, the DLL exports each of their calls (by its C++ name),
# and the tools import from the DLL.
# cmake -DROOT=<unpacked package> -DHEADER=<source pcb_classifier.h> -DOBJDUMP=<objdump> -DNM=<nm>
#       -DINCLUDE=<source include/> -P ZipContent.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/windows/CInterfaceCalls.cmake)
pcb_c_interface_calls(${HEADER} calls)
list(SORT calls)
set(dll ${ROOT}/bin/libPCBClassifier.dll)
set(problems "")

foreach(file include/PCBClassifier/pcb_classifier.h include/PCBClassifier/PCBClassifierExport.h
             lib/PCBClassifier.lib lib/PCBClassifier.def lib/libPCBClassifier.dll.a bin/libPCBClassifier.dll
             bin/PcbClassifier.dll bin/PcbClassifier.xml bindings/dotnet/NativeMethods.cs bindings/dotnet/Classifier.cs
             bindings/dotnet/AssemblyInfo.cs)
  if(NOT EXISTS ${ROOT}/${file})
    list(APPEND problems "the package holds no ${file}")
  endif()
endforeach()
if(problems)
  list(JOIN problems "\n" problems)
  message(FATAL_ERROR "${problems}")
endif()
file(SHA256 ${HEADER} sourceHeader)
file(SHA256 ${ROOT}/include/PCBClassifier/pcb_classifier.h packagedHeader)
if(NOT sourceHeader STREQUAL packagedHeader)
  list(APPEND problems "the package's pcb_classifier.h is not the source tree's")
endif()

# pcb_compare(<what> <found names>): the names must be the header's calls, exactly.
function(pcb_compare what found)
  list(SORT found)
  if(NOT found STREQUAL calls)
    set(missing ${calls})
    list(REMOVE_ITEM missing ${found})
    set(extra ${found})
    list(REMOVE_ITEM extra ${calls})
    list(JOIN missing ", " missing)
    list(JOIN extra ", " extra)
    set(problems ${problems} "${what}: missing [${missing}], not in the header [${extra}]" PARENT_SCOPE)
  endif()
endfunction()

# objdump -p lists the export table as "\t[ 12] name"; a decorated C name
# (_pcb_version, pcb_version@0) would not equal the header's.
execute_process(COMMAND ${OBJDUMP} -p ${dll} OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]*pcb_[^\n]*" lines "${table}")
set(exported "")
foreach(line ${lines})
  string(REGEX REPLACE "^\t\\[ *[0-9]+\\] " "" name "${line}")
  if(NOT name MATCHES "^_Z")
    list(APPEND exported ${name})
  endif()
endforeach()
pcb_compare("the DLL's exports of C names" "${exported}")

# The teacher's calls: an exported function's C++ name begins with _Z, its
# name's length and the name (a function of no namespace).
string(REGEX MATCHALL "\n[^\n]*\t\\[ *[0-9]+\\] _Z[^\n]*" cppLines "\n${table}")
foreach(teachingHeader PCBTeaching.h InputFile.h)
  file(SHA256 ${INCLUDE}/${teachingHeader} sourceHeader)
  set(packagedPath ${ROOT}/include/PCBClassifier/${teachingHeader})
  if(NOT EXISTS ${packagedPath})
    list(APPEND problems "the package holds no include/PCBClassifier/${teachingHeader}")
    continue()
  endif()
  file(SHA256 ${packagedPath} packagedHeader)
  if(NOT sourceHeader STREQUAL packagedHeader)
    list(APPEND problems "the package's ${teachingHeader} is not the source tree's")
  endif()
  file(READ ${INCLUDE}/${teachingHeader} text)
  string(REGEX MATCHALL "PCBCLASSIFIER_EXPORT [^(;]* ([A-Za-z_][A-Za-z0-9_]*)\\(" declarations "${text}")
  foreach(declaration ${declarations})
    string(REGEX REPLACE ".* ([A-Za-z_][A-Za-z0-9_]*)\\($" "\\1" name "${declaration}")
    string(LENGTH ${name} length)
    if(NOT cppLines MATCHES "\\] _Z${length}${name}")
      list(APPEND problems "the DLL does not export ${name} of ${teachingHeader}")
    endif()
  endforeach()
endforeach()

# The tools run the library the package ships: each imports from its DLL
# rather than carrying a copy of its own.
foreach(tool pcb-classify pcb-teach)
  execute_process(COMMAND ${OBJDUMP} -p ${ROOT}/bin/${tool}.exe OUTPUT_VARIABLE toolTable COMMAND_ERROR_IS_FATAL ANY)
  if(NOT toolTable MATCHES "DLL Name: libPCBClassifier\\.dll")
    list(APPEND problems "${tool}.exe does not import from libPCBClassifier.dll")
  endif()
endforeach()

# nm names the members of an import library by the DLL they import from.
execute_process(COMMAND ${NM} ${ROOT}/lib/PCBClassifier.lib OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\n[^\n]+:\n" memberLines "${symbols}")
set(members "")
foreach(line ${memberLines})
  string(REGEX REPLACE "^\n(.*):\n$" "\\1" member "${line}")
  list(APPEND members ${member})
endforeach()
list(REMOVE_DUPLICATES members)
if(NOT members STREQUAL "libPCBClassifier.dll")
  list(JOIN members ", " members)
  list(APPEND problems "PCBClassifier.lib imports from [${members}], not from libPCBClassifier.dll alone")
endif()
string(REGEX MATCHALL " __imp_[A-Za-z0-9_]+" imports "${symbols}")
string(REPLACE " __imp_" "" imports "${imports}")
pcb_compare("PCBClassifier.lib's imports" "${imports}")

if(problems)
  list(JOIN problems "\n" problems)
  message(FATAL_ERROR "${problems}")
endif()
list(LENGTH calls count)
message(STATUS "the package's DLL and PCBClassifier.lib carry the header's ${count} calls under their plain names")
