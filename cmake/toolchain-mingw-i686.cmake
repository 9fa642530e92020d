# Cross-build for 32-bit x86 Windows with Debian's MinGW-w64 (g++-mingw-w64-i686):
# the module the host loads is a 32-bit DLL.  The component starts no threads.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(PCM_MINGW_TRIPLE i686-w64-mingw32)
# SSE2 arithmetic instead of the x87 unit (see FloatingPoint.cmake).
set(PCM_CROSS_FLAGS "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)

# Tools for the stand-in kernel's import library (dlltool) and for reading
# the built DLLs (objdump).
find_program(PCM_DLLTOOL NAMES ${PCM_MINGW_TRIPLE}-dlltool REQUIRED)
find_program(PCM_OBJDUMP NAMES ${PCM_MINGW_TRIPLE}-objdump)
