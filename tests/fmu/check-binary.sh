#!/usr/bin/env bash
# Reads an FMU binary back and checks what an importer on another machine
# relies on:
#
#   windows OBJDUMP PcmLayer.dll FUNCTIONS
#     a PE32+ DLL for x86-64 (machine 0x8664) whose export directory names it
#     PcmLayer.dll and exports exactly the functions listed, by name, and that
#     imports only from Windows' own DLLs (no C++ runtime, libgcc or
#     winpthread DLL has to travel with it), and carries no debug sections;
#   linux PcmLayer.so FUNCTIONS
#     an x86-64 ELF shared object that exports exactly the functions listed,
#     needs only the C library (the C++ runtime and libgcc are linked in) and
#     asks it for no symbol version newer than GLIBC_2.28, so that it loads
#     on the distributions of that C library and later (RHEL 8, Ubuntu 20.04).
#
# FUNCTIONS holds one name a line (# starts a comment).  Prints every failed
# point and exits non-zero if there is one.
set -uo pipefail

# The oldest C library the Linux binaries must load with (manylinux_2_28).
oldestGlibc=2.28

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

kind=$1
if [ "$kind" = windows ]; then
  objdump=$2 binary=$3 list=$4
else
  binary=$2 list=$3
fi
[ -f "$binary" ] || { echo "FAIL: $binary does not exist" >&2; exit 1; }
expected=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$list" | sort)
name=$(basename "$binary")

if [ "$kind" = windows ]; then
  headers=$("$objdump" -p "$binary")
  # The machine field of the COFF header: a little-endian 16-bit word four
  # bytes after the "PE\0\0" signature, whose offset is the 32-bit word at 0x3c.
  offset=$(od -An -t u4 -j 60 -N 4 "$binary" | tr -d ' ')
  signature=$(od -An -t x1 -j "$offset" -N 4 "$binary" | tr -d ' ')
  machine=$(od -An -t x2 -j $((offset + 4)) -N 2 "$binary" | tr -d ' ')
  [ "$signature" = 50450000 ] && [ "$machine" = 8664 ] && pass "$name: PE image for x86-64 (0x8664)" ||
    fail "$name: signature $signature, machine $machine, not a PE image for x86-64 (8664)"
  grep -q '^Magic[[:space:]]*020b' <<<"$headers" && pass "$name: PE32+" || fail "$name: not a PE32+ image"
  grep -q '^[[:space:]]DLL$' <<<"$headers" || fail "$name: the image is not marked as a DLL"
  named=$(awk '/^Name[ \t]/ { print $NF; exit }' <<<"$headers")
  [ "$named" = PcmLayer.dll ] && pass "$name: export directory names the module PcmLayer.dll" ||
    fail "$name: export directory names the module '$named', not PcmLayer.dll"
  exported=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[ *[0-9]+\] / { print $NF; next }
                  on { on = 0 }' <<<"$headers" | sort)
  others=""
  while IFS=$'\t' read -r dll; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
      *) others+=" $dll" ;;
    esac
  done < <(awk '/^\tDLL Name: / { print $3 }' <<<"$headers")
  [ -z "$others" ] && pass "$name: imports only from Windows system DLLs" ||
    fail "$name: imports from DLLs that would have to travel with it:$others"
  debug=$("$objdump" -h "$binary" | awk '$2 ~ /^\.debug/ { print $2 }' | xargs)
  [ -z "$debug" ] && pass "$name: no debug sections" || fail "$name: carries debug sections: $debug"
else
  format=$(od -An -t x1 -N 4 "$binary" | tr -d ' ')
  machine=$(od -An -t x2 -j 18 -N 2 "$binary" | tr -d ' ')
  [ "$format" = 7f454c46 ] && [ "$machine" = 003e ] && pass "$name: ELF for x86-64" ||
    fail "$name: not an ELF object for x86-64 (magic $format, machine $machine)"
  exported=$(nm -D --defined-only "$binary" | awk '$2 ~ /^[TWiV]$/ { sub(/@.*/, "", $3); print $3 }' | sort)
  needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | xargs)
  others=""
  for lib in $needed; do
    case "$lib" in
      libc.so.6 | libm.so.6 | libpthread.so.0 | ld-linux-x86-64.so.2) ;;
      *) others+=" $lib" ;;
    esac
  done
  [ -z "$others" ] && pass "$name: needs only the C library ($needed)" ||
    fail "$name: needs libraries that may be missing elsewhere:$others"
  # Every dynamic symbol's version, as objdump -T prints it in its version
  # column: "GLIBC_2.14", or "(GLIBC_2.2.5)" for a version that is not the
  # symbol's default one.
  newer=""
  while read -r version symbol; do
    if [ "$version" = PRIVATE ] ||
      [ "$(printf '%s\n%s\n' "$version" "$oldestGlibc" | sort -V | tail -n 1)" != "$oldestGlibc" ]; then
      newer+=" $symbol@GLIBC_$version"
    fi
  done < <(objdump -T "$binary" | awk '{ for (i = 1; i < NF; ++i) if (match($i, /GLIBC_([0-9.]+|PRIVATE)/)) {
                                             print substr($i, RSTART + 6, RLENGTH - 6), $NF; break } }' | sort -u)
  [ -z "$newer" ] && pass "$name: no C library symbol version newer than GLIBC_$oldestGlibc" ||
    fail "$name: needs C library symbol versions newer than GLIBC_$oldestGlibc:$newer"
fi

missing=$(comm -23 <(echo "$expected") <(echo "$exported") | xargs)
extra=$(comm -13 <(echo "$expected") <(echo "$exported") | xargs)
if [ -z "$missing" ] && [ -z "$extra" ]; then
  pass "$name: exports exactly the $(wc -l <<<"$expected") functions of $(basename "$list")"
else
  [ -z "$missing" ] || fail "$name: does not export: $missing"
  [ -z "$extra" ] || fail "$name: exports beyond the standard's functions: $extra"
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks of $name passed"
