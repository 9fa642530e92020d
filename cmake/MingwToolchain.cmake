# What the toolchains for Windows share: Debian's MinGW-w64 compiler for the
# target, preferring its win32 thread model (no winpthread DLL beside the
# binaries), and a search for headers and libraries confined to the target's
# own folder.  The toolchain file sets, then includes this file:
#
#   CMAKE_SYSTEM_PROCESSOR   the target's processor
#   PCM_MINGW_TRIPLE         the compiler's prefix and its folder under /usr
#   PCM_CROSS_FLAGS          the target's own code-generation flags, if any
foreach(variable CMAKE_SYSTEM_PROCESSOR PCM_MINGW_TRIPLE)
  if(NOT ${variable})
    message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE}: set ${variable} before including this file")
  endif()
endforeach()

set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_CXX_COMPILER NAMES ${PCM_MINGW_TRIPLE}-g++-win32 ${PCM_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${PCM_MINGW_TRIPLE}-windres)

# Headers and libraries of the target only, programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${PCM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# FloatingPoint.cmake gives every file -ffp-contract=off (and the target's
# flags); they are set here as well so that every check CMake compiles sees
# the same code generation.
string(STRIP "${PCM_CROSS_FLAGS} -ffp-contract=off" PCM_CROSS_FLAGS_INIT)
set(CMAKE_CXX_FLAGS_INIT "${PCM_CROSS_FLAGS_INIT}")
