#!/usr/bin/env bash
# The component on 64-bit ARM: the suite, the module and pcm-run cross-built
# with Debian's g++-aarch64-linux-gnu (preset linux-aarch64) and run under
# qemu-aarch64, where every result must have the bits of the x86-64 build:
# the suite's exact examples, and pcm-run driving the ARM64 module through
# the bundled example, the worked example and two units from a table, whose
# tables and logs must be those of the x86-64 pcm-run byte for byte
# (compare-run-outputs.py).
#
# GCC contracts a * b + c into one fused multiply-add on ARM64 unless told
# not to (every build here says -ffp-contract=off).  Two guards: the built
# objects of the physics, the module and the runner hold no fused
# instruction (fmadd, fmsub, fnmadd, fnmsub, and the vector fmla, fmls), and
# the suite checks the worked example carried on for ten hours, whose last
# bits a fused build gets wrong.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)
build=build/linux-aarch64
objdump=aarch64-linux-gnu-objdump
fused='[[:space:]](fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)[[:space:]]'

cmake --preset linux-aarch64 >/dev/null
cmake --build --preset linux-aarch64 -j "$jobs"

module=$build/component/libType471Lib.so
header=$(readelf -h "$module")
grep -q 'Machine:[[:space:]]*AArch64' <<<"$header" || { echo "FAIL: $module is not an AArch64 file" >&2; exit 1; }

# The guard must see what GCC emits when it fuses: the solver compiled with
# contraction on holds fused instructions by the dozen.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
aarch64-linux-gnu-g++ -std=c++20 -O3 -ffp-contract=fast -Ilayer -Inumeric -Icomponent -c layer/advance_layer.cpp \
  -o "$scratch/fused.o"
seen=$("$objdump" -d "$scratch/fused.o" | grep -cE "$fused" || true)
[ "$seen" -gt 0 ] || { echo "FAIL: the guard finds no fused instruction in a build that fuses" >&2; exit 1; }

for file in "$build/layer/libpcm_layer.a" "$build/numeric/libpcm_numeric.a" "$module" \
    $(find "$build" -name 'pcm-run' -type f); do
  hits=$("$objdump" -d "$file" | grep -E "$fused" || true)
  if [ -n "$hits" ]; then
    echo "FAIL: $file holds fused multiply-adds (contraction is on somewhere):" >&2
    head -n 20 <<<"$hits" >&2
    exit 1
  fi
done
echo "ok: no fused multiply-add in the ARM64 objects (a fusing build shows $seen in the solver alone)"

ctest --preset linux-aarch64 -j "$jobs"
listed=$(ctest --test-dir "$build" -N)
grep -q worked_example_carried_on_for_ten_hours_keeps_every_bit <<<"$listed" ||
  { echo "FAIL: the ten-hour worked example is not among the ARM64 tests" >&2; exit 1; }

run64=build/dev/runner/pcm-run
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs" --target pcm-run Type471Lib >/dev/null
for runfile in examples/pcm-wallboard.toml tests/pe/runs/worked-example.toml tests/pe/runs/two-units.toml; do
  name=$(basename "$runfile" .toml)
  "$run64" --quiet --module build/dev/component/libType471Lib.so --output "$scratch/$name-x86-64" "$runfile"
  qemu-aarch64 -L /usr/aarch64-linux-gnu "$build/runner/pcm-run" --quiet --module "$module" \
    --output "$scratch/$name-arm64" "$runfile"
  scripts/checks/compare-run-outputs.py "$name on ARM64" "$scratch/$name-x86-64" "$scratch/$name-arm64"
done
echo "ARM64 build passed under qemu-aarch64"
