# 64-bit ARM (aarch64) Linux with Debian's cross compiler (g++-aarch64-linux-gnu).
# The programs run under qemu-aarch64 (qemu-user), which CMake uses for every
# program it runs; their shared libraries come from the cross compiler's
# folder (/usr/aarch64-linux-gnu), where qemu-aarch64 -L finds them.
#
# GCC contracts a * b + c into one fused multiply-add on ARM64 unless told not
# to, which rounds once instead of twice and changes the last bits of the
# results.  FloatingPoint.cmake gives every file -ffp-contract=off; the shared
# part below sets it as well so that every check CMake compiles sees the same
# code, and scripts/checks/ reads the built objects back for fused instructions.
#
# Use this file together with CrossTarget.cmake (the preset does).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PCM_CROSS_TRIPLE aarch64-linux-gnu)
set(PCM_CROSS_MULTIARCH aarch64-linux-gnu)
set(PCM_CROSS_QEMU qemu-aarch64)
set(PCM_CROSS_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCrossToolchain.cmake)
