#!/usr/bin/env bash
# The test suite on 32-bit x86: every test built with Debian's cross compiler
# g++-i686-linux-gnu (-msse2 -mfpmath=sse) and run under qemu-i386, so the
# 32-bit code generation, the cdecl double returns from the kernel and the
# worked examples are checked bit for bit on a 32-bit target.
#
#   linux-i686         statically linked test programs, every test but those
#                      that dlopen the module (a static program cannot); with
#                      them the PE loader's tests, which run the cross-built
#                      Type471Lib.dll itself;
#   linux-i686-shared  the module tests, linked against the cross compiler's
#                      32-bit shared libraries (qemu-i386 -L finds them) and
#                      loading the 32-bit module as a host does.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)

# The DLL the PE loader's tests run (built already by 20-windows-dll.sh).
cmake --preset mingw-i686 >/dev/null
cmake --build --preset mingw-i686 -j "$jobs" >/dev/null

cmake --preset linux-i686 >/dev/null
cmake --build --preset linux-i686 -j "$jobs"

# The programs must really be 32-bit x86 and static, or the run below proves
# nothing about the 32-bit target.
program=build/linux-i686/tests/component/component_tests
header=$(readelf -h "$program")
segments=$(readelf -l "$program")
grep -q 'Class:[[:space:]]*ELF32' <<<"$header" || { echo "FAIL: $program is not ELF32" >&2; exit 1; }
grep -q 'Machine:[[:space:]]*Intel 80386' <<<"$header" || { echo "FAIL: $program is not i386" >&2; exit 1; }
if grep -q 'INTERP' <<<"$segments"; then
  echo "FAIL: $program is not statically linked" >&2
  exit 1
fi
echo "ok: $program is a static 32-bit x86 program"

# ctest runs every program through qemu-i386 (the toolchain's emulator).
ctest --preset linux-i686 -j "$jobs"
listed=$(ctest --test-dir build/linux-i686 -N)
for test in whole_run_follows_the_worked_example_bit_for_bit worked_example_carried_on_for_ten_hours_keeps_every_bit \
    windows_module.runs_the_worked_example_as_the_component_in_this_process \
    windows_module.replays_the_entry_fuzzers_inputs_as_the_component; do
  grep -q "$test" <<<"$listed" || { echo "FAIL: $test is not among the 32-bit tests" >&2; exit 1; }
done

cmake --preset linux-i686-shared >/dev/null
cmake --build --preset linux-i686-shared -j "$jobs" --target module_tests
qemu-i386 -L /usr/i686-linux-gnu build/linux-i686-shared/tests/component/module_tests
echo "32-bit x86 suite passed under qemu-i386"
