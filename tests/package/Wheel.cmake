# The Python wheel: made from this build tree with python3 -m build as
# scripts/package-linux.sh makes it, installed with pip into an empty folder,
# and run from there alone (test_wheel.py, the README's Python example, a
# cluster of dask workers whose Python path holds only that folder, and
# pcb-reevaluate's own local cluster).
set(wheelDir ${CMAKE_CURRENT_BINARY_DIR}/wheel)
set(wheelTarget ${CMAKE_CURRENT_BINARY_DIR}/wheel-installed)
set(wheelTag cp${Python3_VERSION_MAJOR}${Python3_VERSION_MINOR})
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sysconfig; print(sysconfig.get_platform().replace('-', '_').replace('.', '_'))"
  OUTPUT_VARIABLE wheelPlatform OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(wheel ${wheelDir}/pcbclassifier-${PROJECT_VERSION}-${wheelTag}-${wheelTag}-${wheelPlatform}.whl)

add_test(NAME package.wheel.build
  COMMAND ${Python3_EXECUTABLE} -m build --wheel --no-isolation --outdir ${wheelDir} ${PROJECT_SOURCE_DIR})
set_tests_properties(package.wheel.build PROPERTIES
  ENVIRONMENT "PCB_BUILD_DIR=${PROJECT_BINARY_DIR}" FIXTURES_SETUP pcb_wheel_made)
# No index: the wheel alone, its requirements are Debian's python3-numpy and
# python3-distributed here. --upgrade replaces what an earlier run installed.
add_test(NAME package.wheel.install
  COMMAND ${Python3_EXECUTABLE} -m pip install --quiet --no-deps --no-index --no-cache-dir --disable-pip-version-check
          --upgrade --target ${wheelTarget} ${wheel})
set_tests_properties(package.wheel.install PROPERTIES FIXTURES_REQUIRED pcb_wheel_made FIXTURES_SETUP pcb_wheel_installed)

add_test(NAME package.wheel.from_folder
  COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider --basetemp=${CMAKE_CURRENT_BINARY_DIR}/pytest-wheel
          ${CMAKE_CURRENT_SOURCE_DIR}/test_wheel.py)
set_tests_properties(package.wheel.from_folder PROPERTIES
  FIXTURES_REQUIRED pcb_wheel_installed
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;PCB_WHEEL=${wheel};PCB_WHEEL_TARGET=${wheelTarget};PCB_VERSION=${PROJECT_VERSION};PCB_PYTHON_PAGE=${PROJECT_SOURCE_DIR}/docs/python.md")

pcb_python_test(package.wheel.python.readme test_readme.py ${wheelTarget})
pcb_python_test(package.wheel.cluster test_reevaluate_cluster.py ${wheelTarget} REEVALUATE ${wheelTarget}/bin/pcb-reevaluate
  PYTEST_ARGS -k "workers_import_the_package_under_test or records_are_those_of_one_machine")
# The console script's local cluster: its worker processes start by reading
# pip's launcher again.
pcb_python_test(package.wheel.local_cluster test_reevaluate.py ${wheelTarget} REEVALUATE ${wheelTarget}/bin/pcb-reevaluate
  PYTEST_ARGS -k local_cluster_records_are_those_of_one_machine)
set_tests_properties(package.wheel.python.readme package.wheel.cluster package.wheel.local_cluster PROPERTIES
  FIXTURES_REQUIRED pcb_wheel_installed)
