# Cross-build for 64-bit x86 Windows with Debian's MinGW-w64
# (g++-mingw-w64-x86-64): the 64-bit module for the host's 64-bit editions and
# the Windows binaries of the FMUs.  x86-64 does its double arithmetic in SSE2
# anyway.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PCM_MINGW_TRIPLE x86_64-w64-mingw32)
set(PCM_CROSS_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
