# Unpacks the archive ZIP, or the Debian package DEB as dpkg-deb -x lays it
# out, into DESTINATION, which is emptied first.
file(REMOVE_RECURSE ${DESTINATION})
file(MAKE_DIRECTORY ${DESTINATION})
if(DEFINED DEB)
  execute_process(COMMAND dpkg-deb -x ${DEB} ${DESTINATION} COMMAND_ERROR_IS_FATAL ANY)
else()
  file(ARCHIVE_EXTRACT INPUT ${ZIP} DESTINATION ${DESTINATION})
endif()
