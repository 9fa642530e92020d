#!/usr/bin/env bash
# The release as a user gets it: scripts/release writes dist/, whose files
# must match SHA256SUMS; then every archive is unpacked into an empty folder
# and what is in it runs:
#
#   - the Linux archive's pcm-run (its own libraries, found through its
#     RPATH) on the bundled example it carries, in process and through its
#     module, with the results of the tested native build byte for byte;
#   - the Windows archive's 32-bit Type471Lib.dll through the PE loader of
#     the static 32-bit pcm-run under qemu-i386, and its 64-bit one through
#     the unpacked native pcm-run, each with those same results;
#   - each FMU through the project's own importer tests (tests/fmu), which
#     also hold its model description to the project's version.
#
# Builds the earlier checks made (dev, linux-i686) are reused for the
# reference run, the 32-bit loader and the importer; the release itself is
# built from a clean export of HEAD, as scripts/release always does.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=$(nproc)
version=$(sed -n 's/^project(type471 VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs" --target pcm-run Type471Lib fmu_tests >/dev/null
cmake --preset linux-i686 >/dev/null
cmake --build --preset linux-i686 -j "$jobs" --target pcm-run >/dev/null

# The test command may run on uncommitted work; the release is of HEAD.
scripts/release --allow-dirty

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The five files and their sums, nothing else.
expected=$(printf '%s\n' "PcmLayer-$version-fmi2.fmu" "PcmLayer-$version-fmi3.fmu" SHA256SUMS \
  "pcm-run-$version-linux-x86_64.tar.gz" "type471-$version-windows.zip" | sort)
[ "$(ls dist | sort)" = "$expected" ] || fail "dist/ holds $(ls dist | tr '\n' ' '), expected $(echo $expected)"
(cd dist && sha256sum --quiet -c SHA256SUMS) || fail "dist/ does not match its SHA256SUMS"
[ "$(wc -l <dist/SHA256SUMS)" = 4 ] || fail "SHA256SUMS does not list the four archives"
echo "ok: dist/ holds the four archives and SHA256SUMS, and the sums match"

# The reference: the tested native build on the bundled example.
build/dev/runner/pcm-run --quiet --output "$work/reference" examples/pcm-wallboard.toml

# --- the Linux archive
mkdir "$work/linux"
tar -xzf "dist/pcm-run-$version-linux-x86_64.tar.gz" -C "$work/linux"
linux=$work/linux/pcm-run-$version-linux-x86_64
for file in bin/pcm-run lib/libTRNDll.so lib/libType471Lib.so RUNTIME.txt LICENSE NOTICE \
  share/doc/type471/README.md share/doc/type471/docs/runner.md share/doc/type471/examples/pcm-wallboard.toml; do
  [ -e "$linux/$file" ] || fail "the Linux archive lacks $file"
done
libraries=$(ldd "$linux/bin/pcm-run")
grep -qF "libTRNDll.so => $linux/bin/../lib/libTRNDll.so" <<<"$libraries" ||
  fail "the unpacked pcm-run does not find its own libTRNDll.so: $(grep TRNDll <<<"$libraries")"
out=$("$linux/bin/pcm-run" --version)
[[ $out == "pcm-run $version (revision "*")" ]] || fail "the unpacked pcm-run says '$out'"
(cd "$linux/share/doc/type471/examples" && "$linux/bin/pcm-run" --quiet --output "$work/linux-run" pcm-wallboard.toml)
scripts/checks/compare-run-outputs.py "linux archive, in process" "$work/reference" "$work/linux-run"
# --unchecked without --module drives the module of the unpacked tree.
"$linux/bin/pcm-run" --quiet --unchecked --output "$work/linux-module" "$linux/share/doc/type471/examples/pcm-wallboard.toml"
grep -qF "\"$linux/lib/libType471Lib.so\"" "$work/linux-module/results.csv-metadata.json" ||
  fail "the unpacked pcm-run did not drive its own lib/libType471Lib.so"
scripts/checks/compare-run-outputs.py "linux archive, its module" "$work/reference" "$work/linux-module"

# --- the Windows archive
mkdir "$work/windows"
(cd "$work/windows" && unzip -q "$root/dist/type471-$version-windows.zip")
windows=$work/windows/type471-$version-windows
for file in win32/Type471Lib.dll x64/Type471Lib.dll README.md LICENSE NOTICE CHANGELOG.md docs/windows.md \
  examples/pcm-wallboard.toml; do
  [ -e "$windows/$file" ] || fail "the Windows archive lacks $file"
done
[[ $(i686-w64-mingw32-objdump -f "$windows/win32/Type471Lib.dll") == *"file format pei-i386"* ]] ||
  fail "win32/Type471Lib.dll is not a 32-bit x86 DLL"
[[ $(x86_64-w64-mingw32-objdump -f "$windows/x64/Type471Lib.dll") == *"file format pei-x86-64"* ]] ||
  fail "x64/Type471Lib.dll is not an x86-64 DLL"
(cd "$windows/examples" &&
  qemu-i386 "$root/build/linux-i686/runner/pcm-run" --quiet --module "$windows/win32/Type471Lib.dll" \
    --output "$work/win32-run" pcm-wallboard.toml)
scripts/checks/compare-run-outputs.py "windows archive, win32/Type471Lib.dll" "$work/reference" "$work/win32-run"
(cd "$windows/examples" &&
  "$linux/bin/pcm-run" --quiet --module "$windows/x64/Type471Lib.dll" --output "$work/x64-run" pcm-wallboard.toml)
scripts/checks/compare-run-outputs.py "windows archive, x64/Type471Lib.dll" "$work/reference" "$work/x64-run"

# --- the FMUs, through the importer tests
for standard in 3 2; do
  mkdir "$work/fmi$standard"
  cp "dist/PcmLayer-$version-fmi$standard.fmu" "$work/fmi$standard/"
done
PCM_FMU3_ARCHIVE=$work/fmi3/PcmLayer-$version-fmi3.fmu PCM_FMU2_ARCHIVE=$work/fmi2/PcmLayer-$version-fmi2.fmu \
  build/dev/tests/fmu/fmu_tests --gtest_brief=1 >"$work/fmu.log" 2>&1 || { cat "$work/fmu.log" >&2; fail "the released FMUs fail the importer tests"; }
echo "ok: the released FMUs pass the importer tests: $(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$work/fmu.log")"
echo "the release in dist/ unpacks and runs with the native results"
