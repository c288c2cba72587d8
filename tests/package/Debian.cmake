# The Debian package: made with CPack as scripts/package-linux.sh makes it,
# checked by lintian, unpacked with dpkg-deb -x into an empty root; its tools
# and Python module run from that root alone (test_deb.py, the README's
# Python example) and the README's host builds against its headers and CMake
# package.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE debArchitecture
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(debDir ${CMAKE_CURRENT_BINARY_DIR}/deb)
set(deb ${debDir}/pcb-classifier_${PROJECT_VERSION}_${debArchitecture}.deb)
set(debRoot ${CMAKE_CURRENT_BINARY_DIR}/deb-root)
set(debLibraries ${debRoot}/usr/${CMAKE_INSTALL_LIBDIR})
set(debHostBuild ${CMAKE_CURRENT_BINARY_DIR}/deb-host-build)

add_test(NAME package.deb.pack
  COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake -B ${debDir})
set_tests_properties(package.deb.pack PROPERTIES FIXTURES_SETUP pcb_deb_made)
add_test(NAME package.deb.lintian
  COMMAND ${CMAKE_COMMAND} -DDEB=${deb} -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/lintian-scratch
          -P ${CMAKE_CURRENT_SOURCE_DIR}/Lintian.cmake)
# apt, as `apt install ./pcb-classifier_*.deb` does, finds every package it
# depends on (here, or in the archive apt knows); simulated, nothing changes.
add_test(NAME package.deb.apt COMMAND apt-get install --simulate --no-install-recommends ${deb})
set_tests_properties(package.deb.apt PROPERTIES PASS_REGULAR_EXPRESSION "Inst pcb-classifier ")
add_test(NAME package.deb.unpack
  COMMAND ${CMAKE_COMMAND} -DDEB=${deb} -DDESTINATION=${debRoot} -P ${CMAKE_CURRENT_SOURCE_DIR}/Unpack.cmake)
set_tests_properties(package.deb.lintian package.deb.apt package.deb.unpack PROPERTIES FIXTURES_REQUIRED pcb_deb_made)
set_tests_properties(package.deb.unpack PROPERTIES FIXTURES_SETUP pcb_deb_unpacked)

add_test(NAME package.deb.from_root
  COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider --basetemp=${CMAKE_CURRENT_BINARY_DIR}/pytest-deb
          ${CMAKE_CURRENT_SOURCE_DIR}/test_deb.py)
set_tests_properties(package.deb.from_root PROPERTIES
  FIXTURES_REQUIRED pcb_deb_unpacked
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;PCB_DEB=${deb};PCB_DEB_ROOT=${debRoot};PCB_VERSION=${PROJECT_VERSION};PCB_LIBDIR=${CMAKE_INSTALL_LIBDIR};PCB_PYTHON_INSTALL_DIR=${PCB_PYTHON_INSTALL_DIR};PCB_SOURCE_DIR=${PROJECT_SOURCE_DIR};PCB_CLASSIFY=$<TARGET_FILE:pcb-classify>")

pcb_python_test(package.deb.python.readme test_readme.py ${debRoot}/usr/${PCB_PYTHON_INSTALL_DIR})
set_tests_properties(package.deb.python.readme PROPERTIES FIXTURES_REQUIRED pcb_deb_unpacked)

add_test(NAME package.deb.configure
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_SOURCE_DIR}/host -B ${debHostBuild}
          -DCMAKE_PREFIX_PATH=${debRoot}/usr -DCMAKE_BUILD_TYPE=Release -DPCB_README=${PROJECT_SOURCE_DIR}/README.md)
set_tests_properties(package.deb.configure PROPERTIES
  FIXTURES_REQUIRED pcb_deb_unpacked FIXTURES_SETUP pcb_deb_host_configured)
pcb_host_test(deb pcb_deb_host_configured ${debHostBuild})
set_tests_properties(package.deb.run PROPERTIES ENVIRONMENT "LD_LIBRARY_PATH=${debLibraries}")
