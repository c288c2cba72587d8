# cmake -DFILE=<ELF file> -DRUNPATH=<run path> -P SetRunPath.cmake sets the
# file's run path: setup.py gives the wheel's module "$ORIGIN", where the
# wheel puts the library beside it.
file(RPATH_SET FILE ${FILE} NEW_RPATH ${RUNPATH})
