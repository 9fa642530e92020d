# 32-bit x86 Linux with Debian's cross compiler (g++-i686-linux-gnu), which
# installs beside the ARM64 one (Debian's g++-multilib does not).  The
# programs run under qemu-i386 (qemu-user), which CMake uses for every program
# it runs, so the 32-bit code generation, the cdecl double returns and the
# worked examples are checked on a 32-bit target on any x86-64 machine, whether
# or not its kernel runs 32-bit programs.  The linux-i686 preset links them
# statically; linux-i686-shared links them against the 32-bit shared libraries
# of the cross compiler (/usr/i686-linux-gnu), where qemu-i386 -L finds them.
#
# Debian's libgtest is 64-bit only, and the cross compiler sees none of the
# host's headers: use this file together with CrossTarget.cmake (the presets
# do), which builds GoogleTest from its sources for this target and lets the
# header-only libraries in.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PCM_CROSS_TRIPLE i686-linux-gnu)
set(PCM_CROSS_MULTIARCH i386-linux-gnu)  # Debian's name for 32-bit x86
set(PCM_CROSS_QEMU qemu-i386)
# SSE2 arithmetic instead of the x87 unit (see FloatingPoint.cmake).
set(PCM_CROSS_FLAGS "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCrossToolchain.cmake)
