#!/usr/bin/env bash
# The 64-bit Windows binaries under a real Windows loader: Debian's wine64.
#
#   - tests/windows/host_program.cpp, cross-built for x86-64 Windows and
#     linked to the stand-in kernel TRNDll.dll, loads Type471Lib.dll with
#     LoadLibrary and drives the worked example and two interleaved units
#     through TYPE471; the same program built natively drives
#     libType471Lib.so.  Their outputs (every value as the bits of the double,
#     every message the kernel got) must be the same bytes.
#   - tests/windows/late_kernel.cpp calls the module before any kernel is
#     loaded (nothing written, the reason on stderr), then loads the kernel
#     and is answered.
#
# Wine runs in a prefix of its own in a temporary folder; its first start
# takes a while.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || { echo "FAIL: wine64 is not installed (Debian package wine64)" >&2; exit 1; }

cmake --preset mingw-x86_64 >/dev/null
cmake --build --preset mingw-x86_64 -j "$jobs" >/dev/null
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs" --target Type471Lib TRNDll >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=$work/wine WINEDEBUG=-all
runWine() { timeout 600 "$wine" "$@"; }

includes=(-Ihost -Ilayer -Inumeric -Istand_in_kernel -Itests -Ifmu)
flags=(-std=c++20 -O2 -ffp-contract=off -Wall -Wextra -Werror)
windowsCxx=(x86_64-w64-mingw32-g++-win32 "${flags[@]}" "${includes[@]}" -static -static-libgcc -static-libstdc++)
nativeCxx=(g++ "${flags[@]}" "${includes[@]}")

# The module and the kernel beside the program, as a host installs them.
win=$work/windows
mkdir -p "$win"
cp build/mingw-x86_64/host/Type471Lib.dll build/mingw-x86_64/stand_in_kernel/TRNDll.dll "$win/"
"${windowsCxx[@]}" tests/windows/host_program.cpp build/mingw-x86_64/stand_in_kernel/TRNDll.dll.a \
  -o "$win/host_program.exe"
"${windowsCxx[@]}" tests/windows/late_kernel.cpp -o "$win/late_kernel.exe"
"${nativeCxx[@]}" tests/windows/host_program.cpp build/dev/stand_in_kernel/libTRNDll.so -ldl \
  -Wl,-rpath,"$PWD/build/dev/stand_in_kernel" -o "$work/host_program"

"$work/host_program" build/dev/host/libType471Lib.so >"$work/native.out"
(cd "$win" && runWine host_program.exe Type471Lib.dll) >"$work/wine.raw" 2>"$work/wine.err" || {
  echo "FAIL: the host program under wine64 failed:" >&2
  cat "$work/wine.err" >&2
  exit 1
}
tr -d '\r' <"$work/wine.raw" >"$work/wine.out"
if ! cmp -s "$work/native.out" "$work/wine.out"; then
  echo "FAIL: Type471Lib.dll under wine64 gave other results than the native module:" >&2
  diff "$work/native.out" "$work/wine.out" | head -20 >&2
  exit 1
fi
echo "ok: Type471Lib.dll under wine64: the worked example and two units, $(grep -c '^unit' "$work/wine.out") calls," \
  "the same bytes as the native module"

(cd "$win" && runWine late_kernel.exe Type471Lib.dll TRNDll.dll) >"$work/late.out" 2>"$work/late.err" || {
  echo "FAIL: the module called before the kernel was loaded:" >&2
  cat "$work/late.out" "$work/late.err" >&2
  exit 1
}
grep -q "no module loaded in this process exports the host kernel's routines" "$work/late.err" || {
  echo "FAIL: the module called without a kernel did not say why on stderr:" >&2
  cat "$work/late.err" >&2
  exit 1
}
echo "ok: called before the kernel is loaded, the module writes nothing and says why; afterwards it is answered"
