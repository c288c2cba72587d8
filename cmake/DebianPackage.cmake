# The Debian package (cpack -G DEB in the linux build; scripts/package-linux.sh):
# pcb-classifier_<version>_<arch>.deb holds what the install rules install,
# under /usr as Debian lays it out, with the manual pages, the copyright
# file, the changelog and the lintian overrides Debian's tools look for.
# Its Depends are computed by dpkg-shlibdeps from the libraries the programs
# link, plus the Python packages the module and pcb-reevaluate import.
set(PCB_DEBIAN_MAINTAINER "PCB product classifier maintainers <maintainers@users.noreply.c-seed-715a20d7.example>"
  CACHE STRING "The Debian package's maintainer, as Name <address>")
set(debianDocDir ${CMAKE_INSTALL_DATAROOTDIR}/doc/pcb-classifier)
set(debianDir ${PROJECT_BINARY_DIR}/debian)
find_program(PCB_GZIP gzip REQUIRED)

# pcb_gzip_command(<variable> <file>): the command that writes <file>.gz as
# Debian wants it, without a time stamp and at the strongest level, keeping
# <file>.
function(pcb_gzip_command variable file)
  set(${variable} COMMAND ${PCB_GZIP} -9nkf ${file} PARENT_SCOPE)
endfunction()

# The manual pages, made by help2man from each program's --help.
find_program(PCB_HELP2MAN help2man)
set(manPages "")
file(MAKE_DIRECTORY ${debianDir}/man)
# pcb_man_page(<program name> <program> <one-line description> <dependency...>)
function(pcb_man_page name program description)
  set(page ${debianDir}/man/${name}.1)
  pcb_gzip_command(compress ${page})
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${PCB_HELP2MAN} --no-info --version-string=${PROJECT_VERSION} --name=${description} --output=${page}
            ${program}
    ${compress}
    DEPENDS ${ARGN}
    VERBATIM)
  set(manPages ${manPages} ${page}.gz PARENT_SCOPE)
endfunction()
if(PCB_HELP2MAN)
  if(TARGET pcb-classify)
    pcb_man_page(pcb-classify $<TARGET_FILE:pcb-classify> "classify printed-circuit-board images by product and orientation"
      pcb-classify)
    pcb_man_page(pcb-teach $<TARGET_FILE:pcb-teach> "teach a product's reference data set from one golden board image"
      pcb-teach)
  endif()
  if(TARGET pcbclassifier_core)
    pcb_man_page(pcb-reevaluate ${PROJECT_BINARY_DIR}/python/pcb-reevaluate
      "classify an archive of board images again on a Dask cluster"
      pcbclassifier_core ${PROJECT_SOURCE_DIR}/python/pcbclassifier/reevaluate.py)
  endif()
  add_custom_target(pcb_man_pages ALL DEPENDS ${manPages})
  install(FILES ${manPages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "No help2man: the programs' manual pages are left out (Debian: help2man)")
endif()

# The changelog of a native package, dated the day the tree was configured
# (SOURCE_DATE_EPOCH, when set, fixes the day): the package stays the same
# from one configure to the next on that day.
string(TIMESTAMP changelogDate "%a, %d %b %Y 00:00:00 +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${debianDir}/changelog @ONLY)
pcb_gzip_command(compressChangelog ${debianDir}/changelog)
add_custom_command(OUTPUT ${debianDir}/changelog.gz ${compressChangelog} DEPENDS ${debianDir}/changelog VERBATIM)
add_custom_target(pcb_debian_changelog ALL DEPENDS ${debianDir}/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${debianDir}/changelog.gz DESTINATION ${debianDocDir})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME pcb-classifier)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pcb-classifier)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PCB_DEBIAN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "printed-circuit-board product and orientation classifier
The library, tools and Python module of an inspection line: which product
lies on the belt, and which way up. pcb-classify classifies camera images of
boards against the reference data sets of the products, pcb-teach makes a
product's data set from one image of a good board, and pcb-reevaluate
classifies a line's stored images again on a Dask cluster.
.
The package also holds what a host program builds with: the C++ and C
headers and the CMake package PCBClassifier.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The library's folder is ldconfig's: the trigger runs it once per dpkg run.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
if(TARGET pcbclassifier_core)
  # The module is built for this one Python version (its file name says so).
  math(EXPR nextMinor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${nextMinor}), python3-numpy, python3-distributed")
endif()
# A host built against the headers and the CMake package finds these.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libopencv-dev, nlohmann-json3-dev")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
