# Runs lintian on the package DEB, failing on its errors and warnings (those
# the package explains are in its overrides). lintian leaves a scratch file
# (mldbm-elf-*) in TMPDIR: here that is the folder SCRATCH, removed after it.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${SCRATCH} lintian --fail-on error,warning ${DEB}
  RESULT_VARIABLE status)
file(REMOVE_RECURSE ${SCRATCH})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lintian: errors or warnings in ${DEB}")
endif()
