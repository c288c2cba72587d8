# Hosts of the C interface, each built against the unpacked package alone
# (its include/ and lib/) and run under Wine with only its bin/ on the DLL
# path:
#   c_host        tests/cinterface/c_host.c, C99, built by MinGW-w64's gcc
#                 against libPCBClassifier.dll.a
#   c_host_msvc   the same host built for MSVC's ABI by clang and lld-link
#                 against PCBClassifier.lib (MsvcHost.cmake)
#   doc_host      the C host of docs/host.md, built as c_host_msvc
#   dynamic_host  a host that links nothing of the library and finds its
#                 calls with GetProcAddress by their plain names
# Both builds of c_host must give the Linux pcb-classify's records and
# verdicts for the same images. Included by ../CMakeLists.txt with zipRoot,
# unpackedBin and the fixture pcb_zip_unpacked set.
set(hostSource ${PROJECT_SOURCE_DIR}/tests/cinterface/c_host.c)
set(hostBin ${CMAKE_CURRENT_BINARY_DIR}/zip-c-hosts)
set(zipInclude ${zipRoot}/${PCB_INSTALL_INCLUDEDIR})
set(zipLib ${zipRoot}/${CMAKE_INSTALL_LIBDIR})
file(MAKE_DIRECTORY ${hostBin})

add_test(NAME package.zip.content
  COMMAND ${CMAKE_COMMAND} -DROOT=${zipRoot} -DHEADER=${PROJECT_SOURCE_DIR}/include/pcb_classifier.h
          -DOBJDUMP=${CMAKE_OBJDUMP} -DNM=${CMAKE_NM} -DINCLUDE=${PROJECT_SOURCE_DIR}/include
          -P ${CMAKE_CURRENT_SOURCE_DIR}/ZipContent.cmake)
set_tests_properties(package.zip.content PROPERTIES FIXTURES_REQUIRED pcb_zip_unpacked)

# pcb_zip_host_build(<host> <command>...): builds <host> into hostBin.
function(pcb_zip_host_build host)
  add_test(NAME package.zip.${host}.build COMMAND ${ARGN})
  set_tests_properties(package.zip.${host}.build PROPERTIES
    FIXTURES_REQUIRED pcb_zip_unpacked FIXTURES_SETUP pcb_zip_${host}_built)
endfunction()

set(mingwWarnings -std=c99 -pedantic -Wall -Wextra -Werror)
pcb_zip_host_build(c_host ${CMAKE_C_COMPILER} ${mingwWarnings} -I${zipInclude} ${hostSource}
                   ${zipLib}/libPCBClassifier.dll.a -o ${hostBin}/c_host.exe)
# The dynamic host carries no manifest: it runs in the system's own code page,
# as a host of another language would, and still reads names outside ASCII.
pcb_zip_host_build(dynamic_host ${CMAKE_C_COMPILER} ${mingwWarnings} -municode -I${zipInclude}
                   ${CMAKE_CURRENT_SOURCE_DIR}/c-hosts/dynamic_host.c -o ${hostBin}/dynamic_host.exe)

find_program(PCB_CLANG clang REQUIRED)
find_program(PCB_LLD_LINK lld-link REQUIRED)
# pcb_zip_msvc_host(<host> <source>): builds <host> for MSVC's ABI.
function(pcb_zip_msvc_host host source)
  pcb_zip_host_build(${host} ${CMAKE_COMMAND} -DCLANG=${PCB_CLANG} -DLLD_LINK=${PCB_LLD_LINK}
                     -DMINGW_GCC=${CMAKE_C_COMPILER} -DINCLUDE=${zipInclude}
                     -DIMPORT_LIBRARY=${zipLib}/PCBClassifier.lib -DSOURCE=${source}
                     -DOUTPUT=${hostBin}/${host}.exe -P ${CMAKE_CURRENT_SOURCE_DIR}/c-hosts/MsvcHost.cmake)
endfunction()
pcb_zip_msvc_host(c_host_msvc ${hostSource})

# The host page's C host, as the page shows it, built for MSVC's ABI as its
# MSVC section tells.
include(${CMAKE_CURRENT_SOURCE_DIR}/ReadmeHost.cmake)
set(hostPage ${PROJECT_SOURCE_DIR}/docs/host.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${hostPage})
pcb_page_block(${hostPage} "## C" c ${hostBin}/doc_host.c)
pcb_zip_msvc_host(doc_host ${hostBin}/doc_host.c)
add_test(NAME package.zip.doc_host.run COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${hostBin}/doc_host.exe
  ${examples}/boards/b-upright.png ${examples}/references/product-a ${examples}/references/product-b
  ${examples}/references/product-c)
set_tests_properties(package.zip.doc_host.run PROPERTIES
  FIXTURES_REQUIRED pcb_zip_doc_host_built ENVIRONMENT "WINEPATH=${unpackedBin}" WORKING_DIRECTORY ${hostBin}
  PASS_REGULAR_EXPRESSION "status 1: PCB-5820/B upright \\(score 1\\.000")

# The dynamic host classifies b-upright.png, also from a board file and a data
# set folder whose names hold characters outside ASCII (UTF-16 arguments,
# UTF-8 paths to the library).
set(utf8Inputs ${hostBin}/prüfung)
file(COPY ${PROJECT_SOURCE_DIR}/examples/references/product-b/ DESTINATION ${utf8Inputs}/produkt-b-ü)
file(COPY_FILE ${PROJECT_SOURCE_DIR}/examples/boards/b-upright.png ${utf8Inputs}/platine-ü.png)
set(dynamic.examples ${examples}/boards/b-upright.png ${examples}/references/product-a
                     ${examples}/references/product-b ${examples}/references/product-c)
set(dynamic.utf8_names ${PCB_WINE_DRIVE}${utf8Inputs}/platine-ü.png ${PCB_WINE_DRIVE}${utf8Inputs}/produkt-b-ü)
foreach(case examples utf8_names)
  add_test(NAME package.zip.dynamic_host.${case}
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${hostBin}/dynamic_host.exe ${dynamic.${case}})
  set_tests_properties(package.zip.dynamic_host.${case} PROPERTIES
    FIXTURES_REQUIRED pcb_zip_dynamic_host_built ENVIRONMENT "WINEPATH=${unpackedBin}" WORKING_DIRECTORY ${hostBin}
    PASS_REGULAR_EXPRESSION "version V${PROJECT_VERSION}[\r\n].*status 1 verdict PCB-5820/B upright \\(score 1\\.000")
endforeach()

# The records: each case is one run of the host over every example board, so
# the colour weights carry over from image to image, compared with one run of
# the Linux pcb-classify over the same boards.
set(PCB_LINUX_CLASSIFY ${PROJECT_SOURCE_DIR}/build/tools/pcb-classify CACHE FILEPATH
    "The Linux build's pcb-classify, whose records the Windows hosts of the C interface must give")
if(NOT EXISTS ${PCB_LINUX_CLASSIFY} OR NOT Python3_Interpreter_FOUND)
  message(STATUS "No Linux pcb-classify at ${PCB_LINUX_CLASSIFY} (preset linux) or no Python: "
                 "the records of the C interface's Windows hosts are not compared")
  return()
endif()
set(exampleSource ${PROJECT_SOURCE_DIR}/examples)
file(GLOB exampleBoards ${exampleSource}/boards/*.png)
list(SORT exampleBoards)
set(exampleReferences "")
foreach(product a b c)
  list(APPEND exampleReferences --reference ${exampleSource}/references/product-${product})
endforeach()
set(case.examples_from_files "")
set(case.examples_from_padded_pixels --pixels)
set(case.examples_tolerant --tolerant)
foreach(host c_host c_host_msvc)
  foreach(case examples_from_files examples_from_padded_pixels examples_tolerant)
    set(name package.zip.${host}.${case})
    file(MAKE_DIRECTORY ${hostBin}/${name})
    add_test(NAME ${name}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/cinterface/compare_records.py
              --classify ${PCB_LINUX_CLASSIFY} --host ${CMAKE_CROSSCOMPILING_EMULATOR}
              --host-arg ${hostBin}/${host}.exe --host-root ${PCB_WINE_DRIVE} ${case.${case}}
              ${exampleReferences} ${exampleBoards})
    set_tests_properties(${name} PROPERTIES
      FIXTURES_REQUIRED pcb_zip_${host}_built ENVIRONMENT "WINEPATH=${unpackedBin}"
      WORKING_DIRECTORY ${hostBin}/${name})
  endforeach()
endforeach()
