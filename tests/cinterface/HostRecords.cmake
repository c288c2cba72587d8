# The records and verdicts of a host of the C interface against
# pcb-classify's on the same images in one run (compare_records.py): the
# example boards from files, from padded pixel rows, tolerant and with fixed
# weights and a text; and the corpus scenes against the two boards the C
# host's tests teach (fixture pcb_c_corpus_taught), from files and pixels.
#
# pcb_host_records_tests(<prefix> LABELS <labels> [ENVIRONMENT <env>]
#                        HOST <program> [HOST_ARGS <arguments before the host's own>...])
set(PCB_CORPUS_DIR ${PROJECT_SOURCE_DIR}/../shared/corpus CACHE PATH "The board-recognition test corpus")
set(PCB_HOST_CORPUS_REFERENCES ${PROJECT_BINARY_DIR}/tests/cinterface/corpus-references)
set(PCB_HOST_CORPUS_BOARDS ecc83_pp stickhub)

function(pcb_host_records_tests prefix)
  cmake_parse_arguments(ARG "" "HOST" "LABELS;ENVIRONMENT;HOST_ARGS" ${ARGN})
  set(examples ${PROJECT_SOURCE_DIR}/examples)
  set(exampleReferences --reference ${examples}/references/product-a --reference ${examples}/references/product-b
                        --reference ${examples}/references/product-c)
  file(GLOB exampleBoards ${examples}/boards/*.png)
  list(SORT exampleBoards)
  set(host --host ${ARG_HOST})
  foreach(argument ${ARG_HOST_ARGS})
    list(APPEND host --host-arg ${argument})
  endforeach()

  macro(records_test name)
    add_test(NAME ${prefix}.host.${name}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/cinterface/compare_records.py
              --classify $<TARGET_FILE:pcb-classify> ${host} ${ARGN})
    set_tests_properties(${prefix}.host.${name} PROPERTIES
      LABELS "${ARG_LABELS}" WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} ENVIRONMENT "${ARG_ENVIRONMENT}")
  endmacro()
  records_test(examples_from_files ${exampleReferences} ${exampleBoards})
  records_test(examples_from_padded_pixels --pixels ${exampleReferences} ${exampleBoards})
  records_test(examples_tolerant --tolerant ${exampleReferences} ${exampleBoards})
  records_test(examples_fixed_weights_with_text --weights fixed --text "lot 42/ü" ${exampleReferences}
               ${exampleBoards})

  if(NOT EXISTS ${PCB_CORPUS_DIR}/scenes)
    return()
  endif()
  set(corpusReferences "")
  foreach(board ${PCB_HOST_CORPUS_BOARDS})
    list(APPEND corpusReferences --reference ${PCB_HOST_CORPUS_REFERENCES}/${board})
  endforeach()
  set(scenes "")
  foreach(scene ecc83_pp_00 ecc83_pp_03 stickhub_01 stickhub_04 ecc83_pp_v2_02 video_00)
    list(APPEND scenes ${PCB_CORPUS_DIR}/scenes/${scene}.jpg)
  endforeach()
  records_test(corpus_scenes ${corpusReferences} ${scenes})
  records_test(corpus_scenes_from_padded_pixels --pixels ${corpusReferences} ${scenes})
  set_tests_properties(${prefix}.host.corpus_scenes ${prefix}.host.corpus_scenes_from_padded_pixels
    PROPERTIES FIXTURES_REQUIRED pcb_c_corpus_taught)
endfunction()
