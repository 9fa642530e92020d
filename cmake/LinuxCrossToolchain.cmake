# What the toolchains for other Linux targets share: Debian's cross compiler
# for the target, qemu-user to run its programs, and a search for libraries,
# headers and pkg-config answers confined to the target's own folders.  The
# toolchain file sets, then includes this file:
#
#   CMAKE_SYSTEM_PROCESSOR   the target's processor
#   PCM_CROSS_TRIPLE         the compiler's prefix and its folder under /usr
#                            (g++-TRIPLE installs TRIPLE-g++ and /usr/TRIPLE)
#   PCM_CROSS_MULTIARCH      Debian's multiarch name of the target, where its
#                            libraries' pkg-config files are
#   PCM_CROSS_QEMU           the qemu-user program that runs the target's code
#   PCM_CROSS_FLAGS          the target's own code-generation flags, if any
#
# CMake runs every program it runs for the target (tests, checks) under
# PCM_CROSS_QEMU, which finds the target's shared libraries in /usr/TRIPLE.
foreach(variable CMAKE_SYSTEM_PROCESSOR PCM_CROSS_TRIPLE PCM_CROSS_MULTIARCH PCM_CROSS_QEMU)
  if(NOT ${variable})
    message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE}: set ${variable} before including this file")
  endif()
endforeach()

set(CMAKE_SYSTEM_NAME Linux)

find_program(CMAKE_CXX_COMPILER NAMES ${PCM_CROSS_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${PCM_CROSS_TRIPLE}-gcc REQUIRED)  # GoogleTest's build enables C
find_program(PCM_QEMU NAMES ${PCM_CROSS_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PCM_QEMU} -L /usr/${PCM_CROSS_TRIPLE})

set(CMAKE_FIND_ROOT_PATH /usr/${PCM_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config answers for this target's libraries only (Debian's multiarch
# folder), never with the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PCM_CROSS_MULTIARCH}/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# FloatingPoint.cmake gives every file -ffp-contract=off (and the target's
# flags); they are set here as well so that every check CMake compiles sees
# the same code generation.
string(STRIP "${PCM_CROSS_FLAGS} -ffp-contract=off" PCM_CROSS_FLAGS_INIT)
set(CMAKE_CXX_FLAGS_INIT "${PCM_CROSS_FLAGS_INIT}")
set(CMAKE_C_FLAGS_INIT "${PCM_CROSS_FLAGS_INIT}")
