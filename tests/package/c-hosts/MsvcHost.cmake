# Builds a C host as an MSVC host is built, as near as this machine comes:
# clang compiles it for MSVC's ABI (x86_64-pc-windows-msvc) and lld-link, the
# linker that reads MSVC's options, links it against PCBClassifier.lib. MSVC's
# C headers and runtime are not here: MinGW-w64's stand in (its headers, its
# start-up code and msvcrt.dll's import library), found beside MinGW's gcc.
# cmake -DCLANG=<clang> -DLLD_LINK=<lld-link> -DMINGW_GCC=<MinGW's gcc>
#       -DINCLUDE=<folders of pcb_classifier.h and PCBClassifierExport.h> -DIMPORT_LIBRARY=<PCBClassifier.lib>
#       -DSOURCE=<host.c> -DOUTPUT=<host.exe> -P MsvcHost.cmake
execute_process(COMMAND ${MINGW_GCC} -print-file-name=crt2.o OUTPUT_VARIABLE crt2 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${MINGW_GCC} -print-libgcc-file-name OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(mingwLib ${crt2} DIRECTORY)
get_filename_component(mingwInclude ${mingwLib}/../include ABSOLUTE)
get_filename_component(outputDir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${outputDir})
set(includes "")
foreach(folder ${INCLUDE})
  list(APPEND includes -I${folder})
endforeach()
set(objects "")
foreach(source ${SOURCE} ${CMAKE_CURRENT_LIST_DIR}/fltused.c)
  get_filename_component(name ${source} NAME_WE)
  set(object ${outputDir}/${name}.obj)
  # MinGW's headers put MSVC's __declspec(noreturn) after a declarator, where
  # no compiler takes it; as a GCC they use GCC's attributes, which clang
  # takes in MSVC's ABI too.
  execute_process(COMMAND ${CLANG} --target=x86_64-pc-windows-msvc -fgnuc-version=4.2.1 -std=c99 -pedantic
                          -Wall -Werror -isystem ${mingwInclude} ${includes} -c ${source} -o ${object}
                  COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND objects ${object})
endforeach()
# MinGW's start-up code names the image base as GNU ld does and needs
# libgcc's stack probe.
execute_process(COMMAND ${LLD_LINK} /nologo /out:${OUTPUT} /subsystem:console /entry:mainCRTStartup
                        /alternatename:__image_base__=__ImageBase ${objects} ${IMPORT_LIBRARY}
                        ${mingwLib}/crt2.o ${mingwLib}/libmingw32.a ${mingwLib}/libmingwex.a
                        ${mingwLib}/libmsvcrt.a ${mingwLib}/libkernel32.a ${libgcc}
                COMMAND_ERROR_IS_FATAL ANY)
