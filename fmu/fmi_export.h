// How both FMU binaries export the standard's functions: under the
// standard's C names, undecorated, and visible outside the shared library
// (every other symbol is hidden).
#pragma once

#if defined(_WIN32)
#define PCM_FMI_EXPORT extern "C" __declspec(dllexport)
#else
#define PCM_FMI_EXPORT extern "C" __attribute__((visibility("default")))
#endif
