# Warnings and symbol visibility, set once for every target of the project.
#
# pcm_warnings carries the warning flags; the top-level CMakeLists.txt links
# it into every target it and its folders define (link_libraries), so a new
# target gets them without a line of its own.  Targets that must allow one
# warning say so beside themselves (-Wno-...).  PCM_WARNINGS_AS_ERRORS=OFF
# keeps the warnings but lets a build go on (the fuzzers' clang build, where
# a warning only clang gives must not stop them).
#
# Every symbol is hidden unless marked: the module exports TYPE471 alone
# (component/export.h), the stand-in kernel its marked interface (STANDIN_API).
option(PCM_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" ON)

add_library(pcm_warnings INTERFACE)
target_compile_options(pcm_warnings INTERFACE -Wall -Wextra -Wpedantic $<$<BOOL:${PCM_WARNINGS_AS_ERRORS}>:-Werror>)

set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
