# Debian's MinGW-w64 cross compiler for x86-64 Windows, in its POSIX-threads
# variant (the win32 variant has no std::mutex). PCB_WINDOWS_DEPS names the
# prefix of the Windows dependencies (scripts/build-windows-deps.sh); packages
# and libraries are looked up there, in the compiler's own folder and in the
# folders of a CMAKE_FIND_ROOT_PATH given on the command line only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PCB_WINDOWS_DEPS)
list(APPEND CMAKE_FIND_ROOT_PATH ${PCB_WINDOWS_DEPS} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
