#!/usr/bin/env bash
# The binary checks must catch a wrong binary: a Windows DLL that exports a
# function beyond the list, misses the rest, has another module name, needs
# libgcc's DLL and carries debug sections; and a Linux object that exports
# C++ symbols, needs libstdc++ and asks the C library for a symbol of
# GLIBC_2.35.  Each point must be reported.
#
# Usage: check-binary-rejects.sh CHECK MINGW_CXX OBJDUMP FUNCTIONS
set -euo pipefail
check=$1 mingw=$2 objdump=$3 list=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/wrong.cpp" <<'SOURCE'
#include <string>
extern "C" __attribute__((visibility("default"))) const char* fmi3GetVersion(void) { return "3.0"; }
__attribute__((visibility("default"))) std::string extraFunction(int n) { return std::string(n, 'x'); }
#if defined(__linux__)
#include <dlfcn.h>
extern "C" __attribute__((visibility("default"))) int fmi3Terminate(void* p) {
    dl_find_object found;
    return _dl_find_object(p, &found);
}
#endif
SOURCE
"$mingw" -g -shared -shared-libgcc -o "$scratch/Wrong.dll" "$scratch/wrong.cpp" -Wl,--export-all-symbols
g++ -shared -fPIC -o "$scratch/Wrong.so" "$scratch/wrong.cpp"

expect() {  # report point
  grep -qF "$2" "$1" || { echo "FAIL: the check missed '$2':" >&2; cat "$1" >&2; exit 1; }
}
if "$check" windows "$objdump" "$scratch/Wrong.dll" "$list" >"$scratch/report" 2>&1; then
  echo "FAIL: the check passed a wrong DLL" >&2; cat "$scratch/report" >&2; exit 1
fi
for point in "names the module 'Wrong.dll'" "does not export: fmi3ActivateModelPartition" "exports beyond the standard's functions" "libgcc_s_seh-1.dll" \
  "carries debug sections: .debug_"; do
  expect "$scratch/report" "$point"
done
if "$check" linux "$scratch/Wrong.so" "$list" >"$scratch/report" 2>&1; then
  echo "FAIL: the check passed a wrong shared object" >&2; cat "$scratch/report" >&2; exit 1
fi
for point in "libstdc++.so.6" "does not export: fmi3ActivateModelPartition" "_Z13extraFunction" \
  "newer than GLIBC_2.28: _dl_find_object@GLIBC_2.35"; do
  expect "$scratch/report" "$point"
done
echo "ok: the binary checks reject a wrong binary on every point"
