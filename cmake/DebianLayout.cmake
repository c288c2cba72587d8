# On Debian the library and its CMake package go into the multiarch folder
# (lib/x86_64-linux-gnu) under every prefix, as Debian's own packages lay them
# out and as the Debian package needs them. GNUInstallDirs picks that folder
# for the prefix /usr alone and "lib" otherwise, which a tree configured
# earlier keeps in its cache: "lib" is taken for that default and replaced.
if(CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version AND NOT CMAKE_CROSSCOMPILING
   AND (NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR} OR "$CACHE{CMAKE_INSTALL_LIBDIR}" STREQUAL "lib"))
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (LIBDIR)" FORCE)
endif()
