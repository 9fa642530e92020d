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
#   - tests/windows/fmu_program.cpp, cross-built and native, loads each FMU's
#     binary of its platform (the Windows DLL under wine64, the Linux shared
#     library natively) and steps an instance through a day: the same bytes
#     again.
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
cmake --build --preset dev -j "$jobs" --target Type471Lib TRNDll pcm_fmu3_archive pcm_fmu2_archive >/dev/null

work=$(mktemp -d)
export WINEPREFIX=$work/wine WINEDEBUG=-all
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# The prefix's wine server outlives the programs for a few seconds and
# writes into the prefix: it is stopped before the folder goes.
trap '"$wineserver" -k 2>/dev/null; "$wineserver" -w 2>/dev/null; rm -rf "$work"' EXIT
# Runs a program under wine in folder $1, its output into $2 and $3. A run
# that fails without a word on either stream never reached our code (wine
# could not start it): it is said and tried once more. Any other failure
# stands.
runWine() {
  local dir=$1 out=$2 err=$3 status
  shift 3
  for attempt in 1 2; do
    status=0
    (cd "$dir" && timeout 600 "$wine" "$@") >"$out" 2>"$err" || status=$?
    [ "$status" = 0 ] && return 0
    if [ "$attempt" = 1 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
      echo "note: wine64 ended $1 with status $status and no output; running it once more"
      "$wineserver" -w 2>/dev/null || true
      continue
    fi
    echo "(exit status $status)" >>"$err"
    return "$status"
  done
}

# The prefix is made, and its server has finished setting it up, before the
# first program runs.
"$wine" wineboot --init >/dev/null 2>&1 || true
"$wineserver" -w 2>/dev/null || true

includes=(-Icomponent -Ilayer -Inumeric -Ihost_standin/kernel -Itests -Ifmu)
flags=(-std=c++20 -O2 -ffp-contract=off -Wall -Wextra -Werror)
windowsCxx=(x86_64-w64-mingw32-g++-win32 "${flags[@]}" "${includes[@]}" -static -static-libgcc -static-libstdc++)
nativeCxx=(g++ "${flags[@]}" "${includes[@]}")

# The module and the kernel beside the program, as a host installs them.
win=$work/windows
mkdir -p "$win"
cp build/mingw-x86_64/component/Type471Lib.dll build/mingw-x86_64/host_standin/kernel/TRNDll.dll "$win/"
"${windowsCxx[@]}" tests/windows/host_program.cpp build/mingw-x86_64/host_standin/kernel/TRNDll.dll.a \
  -o "$win/host_program.exe"
"${windowsCxx[@]}" tests/windows/late_kernel.cpp -o "$win/late_kernel.exe"
"${nativeCxx[@]}" tests/windows/host_program.cpp build/dev/host_standin/kernel/libTRNDll.so -ldl \
  -Wl,-rpath,"$PWD/build/dev/host_standin/kernel" -o "$work/host_program"

"$work/host_program" build/dev/component/libType471Lib.so >"$work/native.out"
runWine "$win" "$work/wine.raw" "$work/wine.err" host_program.exe Type471Lib.dll || {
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

runWine "$win" "$work/late.out" "$work/late.err" late_kernel.exe Type471Lib.dll TRNDll.dll || {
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

# The FMUs: each archive's Windows binary under wine64 against its Linux
# binary natively.
"${windowsCxx[@]}" tests/windows/fmu_program.cpp -o "$win/fmu_program.exe"
"${nativeCxx[@]}" tests/windows/fmu_program.cpp -ldl -o "$work/fmu_program"
for standard in 3 2; do
  fmu=$work/fmi$standard
  mkdir -p "$fmu"
  /usr/bin/python3 -m zipfile -e build/dev/fmu/PcmLayer-fmi$standard.fmu "$fmu"
  if [ "$standard" = 3 ]; then
    token=$(sed -n 's/.*instantiationToken="\([^"]*\)".*/\1/p' "$fmu/modelDescription.xml" | head -1)
    linux=$fmu/binaries/x86_64-linux/PcmLayer.so windows=binaries/x86_64-windows/PcmLayer.dll
  else
    token=$(sed -n 's/.*guid="\([^"]*\)".*/\1/p' "$fmu/modelDescription.xml" | head -1)
    linux=$fmu/binaries/linux64/PcmLayer.so windows=binaries/win64/PcmLayer.dll
  fi
  [ -n "$token" ] || { echo "FAIL: no instantiation token in the FMI $standard.0 model description" >&2; exit 1; }
  "$work/fmu_program" "$standard" "$linux" "$token" >"$work/fmu$standard.native"
  cp "$win/fmu_program.exe" "$fmu/"
  runWine "$fmu" "$work/fmu$standard.raw" "$work/fmu$standard.err" \
    fmu_program.exe "$standard" "$(tr / '\\' <<<"$windows")" "$token" || {
    echo "FAIL: the FMI $standard.0 FMU's Windows binary under wine64 failed:" >&2
    cat "$work/fmu$standard.err" >&2
    exit 1
  }
  tr -d '\r' <"$work/fmu$standard.raw" >"$work/fmu$standard.wine"
  if ! cmp -s "$work/fmu$standard.native" "$work/fmu$standard.wine"; then
    echo "FAIL: the FMI $standard.0 FMU's Windows binary under wine64 gave other results than its Linux binary:" >&2
    diff "$work/fmu$standard.native" "$work/fmu$standard.wine" | head -20 >&2
    exit 1
  fi
  echo "ok: PcmLayer-fmi$standard.fmu: its Windows binary under wine64, $(grep -c '^step' "$work/fmu$standard.wine")" \
    "steps, the same bytes as its Linux binary"
done
echo "the 64-bit Windows binaries run under wine64 with the native results"
