#!/usr/bin/env bash
# pcmlayer installed the way Python users install a package, offline, with
# what Debian packages: from a copy of the repository (its tracked and new,
# not ignored, files),
#
#   - a virtual environment on Debian's /usr/bin/python3 that sees Debian's
#     packages (--system-site-packages), and in it
#     pip install --no-build-isolation --no-index . (nothing downloaded);
#   - the package's tests run against that installed package (not a build
#     tree), with pcmlayer.__version__ equal to the CMake project version;
#   - /usr/bin/python3 -m build --wheel --no-isolation makes a wheel holding
#     the extension, named with that version.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
python=/usr/bin/python3
version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "70-python-install: no project version in CMakeLists.txt" >&2; exit 1; }

# The tests compare runs with pcm-run, built by the dev preset.
cmake --preset dev >/dev/null
cmake --build --preset dev --target pcm-run >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
git ls-files -z --cached --others --exclude-standard | tar -c --null -T - | tar -x -C "$work/src"
if command -v ccache >/dev/null && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$work CCACHE_NOHASHDIR=1
fi
export PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1

"$python" -m venv --system-site-packages "$work/venv"
(cd "$work/src" && "$work/venv/bin/python" -m pip install --no-build-isolation --no-index .) >"$work/pip.log" 2>&1 ||
  { tail -n 60 "$work/pip.log" >&2; echo "70-python-install: pip install failed (log above)" >&2; exit 1; }

# From outside the source tree, so that only the installed package can be
# imported.
cd "$work"
installed=$("$work/venv/bin/python" -c 'import pcmlayer; print(pcmlayer.__version__, pcmlayer.__file__)')
case "$installed" in
  "$version $work/venv/lib/"*/site-packages/pcmlayer/__init__.py) ;;
  *) echo "70-python-install: expected pcmlayer $version from the venv's site-packages, got: $installed" >&2; exit 1 ;;
esac
PCM_RUN=$repo/build/dev/runner/pcm-run "$work/venv/bin/python" -m pytest -p no:cacheprovider -q \
  --rootdir "$work/src/python/tests" "$work/src/python/tests"

"$python" -m build --wheel --no-isolation --outdir "$work/dist" "$work/src" >"$work/build.log" 2>&1 ||
  { tail -n 60 "$work/build.log" >&2; echo "70-python-install: python3 -m build failed (log above)" >&2; exit 1; }
wheel=$(ls "$work/dist"/pcmlayer-"$version"-*.whl)
contents=$("$python" -m zipfile -l "$wheel")
grep -q '^pcmlayer/_core\.cpython-.*\.so ' <<<"$contents" ||
  { echo "70-python-install: $wheel holds no extension:" >&2; echo "$contents" >&2; exit 1; }
grep -q '^pcmlayer/_version\.py ' <<<"$contents" ||
  { echo "70-python-install: $wheel holds no _version.py:" >&2; echo "$contents" >&2; exit 1; }
echo "70-python-install: pip install . and the tests against it passed; wheel $(basename "$wheel")" >&2
