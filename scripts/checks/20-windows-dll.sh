#!/usr/bin/env bash
# The Windows modules, 32-bit and then 64-bit: cross-builds Type471Lib.dll and
# the stand-in TRNDll.dll with MinGW-w64 and reads the built files back:
# machine, module name, the one undecorated export, the imports (the 64-bit
# module imports no kernel routine: it looks them up), and no x87 arithmetic
# (tests/pe/check-module.sh), and the version resource
# (tests/pe/check-version-resource.py).  Then shows that the reader catches a module
# that gets those points wrong, and that relinking gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/../.."

objdump=i686-w64-mingw32-objdump
build=build/mingw-i686

cmake --preset mingw-i686 >/dev/null
cmake --build --preset mingw-i686 -j "$(nproc)"

module=$build/component/Type471Lib.dll
kernel=$build/host_standin/kernel/TRNDll.dll
tests/pe/check-module.sh "$objdump" "$module" "$kernel" component/TRNDll.def
# The version resource carries the project's version.
projectVersion() { sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"; }
tests/pe/check-version-resource.py "$module" "$(projectVersion "$build")"

# A module with a stdcall export computed on the x87 unit, its libgcc in a DLL
# of its own and no kernel imports must fail on each of these points.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/wrong.cpp" <<'EOF'
extern "C" __declspec(dllexport) double __stdcall TYPE471(double a, double b) { return a * b + 1.0 / a; }
EOF
i686-w64-mingw32-g++-win32 -O2 -mfpmath=387 -shared -shared-libgcc -o "$scratch/Wrong.dll" "$scratch/wrong.cpp"
if tests/pe/check-module.sh "$objdump" "$scratch/Wrong.dll" >"$scratch/report" 2>&1; then
  echo "FAIL: the module checks passed a stdcall x87 module" >&2
  cat "$scratch/report" >&2
  exit 1
fi
for point in "names the module 'Wrong.dll'" "not exactly TYPE471" "not the cdecl _TYPE471" "pops its own arguments" "not [MESSAGES" "libgcc_s_dw2-1.dll" "x87 instructions beyond"; do
  grep -qF "$point" "$scratch/report" || {
    echo "FAIL: the module checks missed '$point' in a wrong module:" >&2
    cat "$scratch/report" >&2
    exit 1
  }
done
echo "ok: the module checks reject a wrong module on every point"

# Linking carries no time stamp: the same objects give the same bytes.
before=$(sha256sum <"$module")
rm "$module"
cmake --build --preset mingw-i686 >/dev/null
[ "$(sha256sum <"$module")" = "$before" ] || { echo "FAIL: relinking Type471Lib.dll gave other bytes" >&2; exit 1; }
echo "ok: relinking gives the same bytes ($(cut -c1-16 <<<"$before"))"
echo "Windows module: $module"

# The 64-bit module: the same points for x86-64, no kernel import.
objdump64=x86_64-w64-mingw32-objdump
build64=build/mingw-x86_64
cmake --preset mingw-x86_64 >/dev/null
cmake --build --preset mingw-x86_64 -j "$(nproc)"
module64=$build64/component/Type471Lib.dll
tests/pe/check-module.sh "$objdump64" "$module64" "$build64/host_standin/kernel/TRNDll.dll" component/TRNDll.def
tests/pe/check-version-resource.py "$module64" "$(projectVersion "$build64")"

# A 64-bit module that imports a kernel routine from TRNDll.dll instead of
# looking it up, and computes on the x87 unit (long double), must fail.
cat >"$scratch/wrong64.cpp" <<'EOF'
extern "C" void TYPECK(int*, int*, int*, int*, int*);
extern "C" __declspec(dllexport) long double TYPE471(long double a, int* n) { TYPECK(n, n, n, n, n); return a * a; }
EOF
printf 'LIBRARY "TRNDll.dll"\nEXPORTS\n    TYPECK\n' >"$scratch/TRNDll.def"
x86_64-w64-mingw32-dlltool --input-def "$scratch/TRNDll.def" --dllname TRNDll.dll --output-lib "$scratch/TRNDll.lib"
x86_64-w64-mingw32-g++-win32 -O2 -shared -shared-libgcc -o "$scratch/Wrong.dll" "$scratch/wrong64.cpp" \
  "$scratch/TRNDll.lib"
if tests/pe/check-module.sh "$objdump64" "$scratch/Wrong.dll" >"$scratch/report" 2>&1; then
  echo "FAIL: the module checks passed a 64-bit module that imports the kernel and computes on x87" >&2
  cat "$scratch/report" >&2
  exit 1
fi
for point in "names the module 'Wrong.dll'" "imports [TRNDll.dll:TYPECK]" "imports [] of K32EnumProcessModules" "x87 instructions beyond"; do
  grep -qF "$point" "$scratch/report" || {
    echo "FAIL: the module checks missed '$point' in a wrong 64-bit module:" >&2
    cat "$scratch/report" >&2
    exit 1
  }
done
echo "ok: the module checks reject a wrong 64-bit module on every point"

before=$(sha256sum <"$module64")
rm "$module64"
cmake --build --preset mingw-x86_64 >/dev/null
[ "$(sha256sum <"$module64")" = "$before" ] || {
  echo "FAIL: relinking the 64-bit Type471Lib.dll gave other bytes" >&2
  exit 1
}
echo "ok: relinking the 64-bit module gives the same bytes ($(cut -c1-16 <<<"$before"))"
echo "64-bit Windows module: $module64"
