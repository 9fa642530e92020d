#!/usr/bin/env bash
# The Windows module's own bytes, run: the static 32-bit x86 pcm-run (preset
# linux-i686) loads build/mingw-i686/component/Type471Lib.dll with its PE loader
# under qemu-i386, and every run must leave the files the native pcm-run
# leaves with libType471Lib.so, byte for byte, with the same exit status and
# error line (compare-run-outputs.py):
#
#   - the bundled example (two units, a week of quarter hours);
#   - the worked example (a day) and two different units from a table
#     (tests/pe/runs/);
#   - the FATAL path: a node count the component refuses (handed over with
#     --unchecked) stops the run;
#   - the entry fuzzer's inputs, each call made in the DLL and in the
#     component alike (module_corpus_replay_tests).
#
# Then two deliberately wrong modules must be caught: the same sources with
# the arithmetic on the x87 unit (its results differ), and the module linked
# with one more import the loader lacks (refused before any code runs).
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)
dll=build/mingw-i686/component/Type471Lib.dll
run32=build/linux-i686/runner/pcm-run
run64=build/dev/runner/pcm-run
module64=build/dev/component/libType471Lib.so

cmake --preset mingw-i686 >/dev/null
cmake --build --preset mingw-i686 -j "$jobs" >/dev/null
cmake --preset linux-i686 >/dev/null
cmake --build --preset linux-i686 -j "$jobs" --target pcm-run module_corpus_replay_tests >/dev/null
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs" --target pcm-run Type471Lib >/dev/null

header=$(readelf -h "$run32")
segments=$(readelf -l "$run32")
grep -q 'Machine:[[:space:]]*Intel 80386' <<<"$header" || { echo "FAIL: $run32 is not a 32-bit x86 program" >&2; exit 1; }
if grep -q INTERP <<<"$segments"; then echo "FAIL: $run32 is not static" >&2; exit 1; fi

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
  "$run64" --quiet --module "$module64" "$@" --output "$work/$name/native" "$runfile" 2>"$work/$name/native.err"
  echo $? >"$work/$name/native.status"
  qemu-i386 "$run32" --quiet --module "$module" "$@" --output "$work/$name/dll" "$runfile" 2>"$work/$name/dll.err"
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
# pcm-run refuses such a node count itself; --unchecked hands it to the module.
run_both unusable-node-count tests/pe/runs/unusable-node-count.toml "$dll" --unchecked
same_outputs unusable-node-count
[ "$(cat "$work/unusable-node-count/dll.status")" != 0 ] && grep -q 'FATAL: nodeCount (parameter 6) = 0.5' \
  "$work/unusable-node-count/dll.err" || { echo "FAIL: the unusable node count did not stop the run" >&2; exit 1; }

qemu-i386 build/linux-i686/tests/pe/module_corpus_replay_tests --gtest_brief=1 | grep -E 'inputs, [0-9]+ calls'

# A wrong module: the same sources with every operation on the x87 unit.
wrong=build/mingw-i686-x87
cmake --preset mingw-i686 -B "$wrong" -DCMAKE_CXX_COMPILER_LAUNCHER="$PWD/tests/toolchain/append-flag.sh;-mfpmath=387" >/dev/null
cmake --build "$wrong" -j "$jobs" --target Type471Lib >/dev/null
run_both x87-module examples/pcm-wallboard.toml "$wrong/component/Type471Lib.dll"
if same_outputs x87-module >"$work/x87.report" 2>&1; then
  echo "FAIL: a module computing on the x87 unit gave the same results" >&2
  exit 1
fi
echo "ok: a module computing on the x87 unit is caught:"
sed -n '1,4s/^/    /p' "$work/x87.report"

# A wrong module: linked with an object that asks KERNEL32.dll for the tick
# count when the module is loaded.
wrong=build/mingw-i686-extra-import
mkdir -p "$wrong"
cat >"$wrong/tick.cpp" <<'EOF'
#include <windows.h>
static const DWORD loadedAt = GetTickCount();
extern "C" DWORD pcmLoadedAt() { return loadedAt; }
EOF
i686-w64-mingw32-g++-win32 -O2 -msse2 -mfpmath=sse -c "$wrong/tick.cpp" -o "$wrong/tick.obj"
cmake --preset mingw-i686 -B "$wrong" -DCMAKE_SHARED_LINKER_FLAGS="$PWD/$wrong/tick.obj" >/dev/null
cmake --build "$wrong" -j "$jobs" --target Type471Lib >/dev/null
set +e
qemu-i386 "$run32" --quiet --module "$wrong/component/Type471Lib.dll" --output "$work/tick" examples/pcm-wallboard.toml \
  2>"$work/tick.err"
status=$?
set -e
expected="imports GetTickCount from KERNEL32.dll, which this loader does not provide"
if [ "$status" = 0 ] || ! grep -qF "$expected" "$work/tick.err" || [ -e "$work/tick" ]; then
  echo "FAIL: a module importing a function the loader lacks was not refused (status $status):" >&2
  cat "$work/tick.err" >&2
  exit 1
fi
echo "ok: a module importing a function the loader lacks is refused: $(cat "$work/tick.err")"
echo "Type471Lib.dll runs under qemu-i386 with the native results"
