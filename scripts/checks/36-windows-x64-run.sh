#!/usr/bin/env bash
# The 64-bit Windows module's own bytes, run: the native x86-64 pcm-run loads
# build/mingw-x86_64/component/Type471Lib.dll with its PE loader, calling it under
# the Windows x64 convention, and every run must leave the files the native
# pcm-run leaves with libType471Lib.so, byte for byte, with the same exit
# status and error line (compare-run-outputs.py):
#
#   - the bundled example (two units, a week of quarter hours);
#   - the worked example (a day) and two different units from a table
#     (tests/pe/runs/);
#   - the FATAL path: a node count the component refuses (handed over with
#     --unchecked) stops the run.
#
# The module finds the kernel routines itself, in the stand-in kernel that
# pcm-run offers as a module already loaded.  Then wrong modules must be
# caught: the same sources with fused multiply-adds (other results), a module
# linked with one more import the loader lacks, and the 32-bit module (each
# refused with one line before any code runs).
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)
dll=build/mingw-x86_64/component/Type471Lib.dll
run=build/dev/runner/pcm-run
native=build/dev/component/libType471Lib.so

cmake --preset mingw-x86_64 >/dev/null
cmake --build --preset mingw-x86_64 -j "$jobs" >/dev/null
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs" --target pcm-run Type471Lib >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a run file both ways; $1 a name, $2 the run file, $3 the DLL to load,
# then options for both.  Leaves status, stderr and the output folder of each
# under $work/NAME/.
run_both() {
  local name=$1 runfile=$2 module=$3
  shift 3
  mkdir -p "$work/$name"
  set +e
  "$run" --quiet --module "$native" "$@" --output "$work/$name/native" "$runfile" 2>"$work/$name/native.err"
  echo $? >"$work/$name/native.status"
  "$run" --quiet --module "$module" "$@" --output "$work/$name/dll" "$runfile" 2>"$work/$name/dll.err"
  echo $? >"$work/$name/dll.status"
  set -e
}

source scripts/lib/same-outputs.sh

run_both bundled-example examples/pcm-wallboard.toml "$dll"
same_outputs bundled-example
run_both worked-example tests/pe/runs/worked-example.toml "$dll"
same_outputs worked-example
run_both two-units tests/pe/runs/two-units.toml "$dll"
same_outputs two-units
run_both unusable-node-count tests/pe/runs/unusable-node-count.toml "$dll" --unchecked
same_outputs unusable-node-count
[ "$(cat "$work/unusable-node-count/dll.status")" != 0 ] && grep -q 'FATAL: nodeCount (parameter 6) = 0.5' \
  "$work/unusable-node-count/dll.err" || { echo "FAIL: the unusable node count did not stop the run" >&2; exit 1; }

# Loads a module that must be refused; $1 a name, $2 the DLL, $3 the text the
# one error line must hold.
refused() {
  local name=$1 module=$2 expected=$3 status
  set +e
  "$run" --quiet --module "$module" --output "$work/$name" examples/pcm-wallboard.toml 2>"$work/$name.err"
  status=$?
  set -e
  if [ "$status" = 0 ] || [ "$(wc -l <"$work/$name.err")" != 1 ] || ! grep -qF "$expected" "$work/$name.err" ||
    [ -e "$work/$name" ]; then
    echo "FAIL: $name was not refused with one line holding '$expected' (status $status):" >&2
    cat "$work/$name.err" >&2
    exit 1
  fi
  echo "ok: $name is refused: $(cat "$work/$name.err")"
}

# A wrong module: the same sources with multiplications and additions fused.
if grep -qw fma /proc/cpuinfo; then
  wrong=build/mingw-x86_64-fma
  launcher="$PWD/tests/toolchain/append-flag.sh;-mfma;$PWD/tests/toolchain/append-flag.sh;-ffp-contract=fast"
  cmake --preset mingw-x86_64 -B "$wrong" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" >/dev/null
  cmake --build "$wrong" -j "$jobs" --target Type471Lib >/dev/null
  run_both fma-module examples/pcm-wallboard.toml "$wrong/component/Type471Lib.dll"
  if same_outputs fma-module >"$work/fma.report" 2>&1; then
    echo "FAIL: a module with fused multiply-adds gave the same results" >&2
    exit 1
  fi
  echo "ok: a module with fused multiply-adds is caught:"
  sed -n '1,4s/^/    /p' "$work/fma.report"
else
  echo "note: this processor has no FMA instructions; the fused multiply-add module is not built"
fi

# A wrong module: linked with an object that asks KERNEL32.dll for the tick
# count when the module is loaded.
wrong=build/mingw-x86_64-extra-import
mkdir -p "$wrong"
cat >"$wrong/tick.cpp" <<'EOF'
#include <windows.h>
static const DWORD loadedAt = GetTickCount();
extern "C" DWORD pcmLoadedAt() { return loadedAt; }
EOF
x86_64-w64-mingw32-g++-win32 -O2 -c "$wrong/tick.cpp" -o "$wrong/tick.obj"
cmake --preset mingw-x86_64 -B "$wrong" -DCMAKE_SHARED_LINKER_FLAGS="$PWD/$wrong/tick.obj" >/dev/null
cmake --build "$wrong" -j "$jobs" --target Type471Lib >/dev/null
refused extra-import "$wrong/component/Type471Lib.dll" "imports GetTickCount from KERNEL32.dll, which this loader does not provide"

# The 32-bit module is for the 32-bit runner.
cmake --preset mingw-i686 >/dev/null
cmake --build --preset mingw-i686 -j "$jobs" --target Type471Lib >/dev/null
refused 32-bit-module build/mingw-i686/component/Type471Lib.dll "built for machine 0x14c (i386); expected a 64-bit x86 DLL"
echo "the 64-bit Type471Lib.dll runs in the x86-64 pcm-run with the native results"
