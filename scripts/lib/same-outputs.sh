# Sourced by the checks that run one run file through two builds of the
# component (35-windows-dll-run.sh, 36-windows-x64-run.sh).
#
# same_outputs NAME: the two runs left under $work/NAME/ by the check's
# run_both (native/ and dll/, each with its .status and .err) ended with the
# same exit status and error lines, and wrote the same tables and logs
# (scripts/checks/compare-run-outputs.py).
same_outputs() {
  local name=$1 native=$work/$1/native dll=$work/$1/dll
  cmp -s "$work/$name/native.status" "$work/$name/dll.status" || {
    echo "FAIL: $name: exit status $(cat "$work/$name/dll.status") through the DLL, $(cat "$work/$name/native.status") natively" >&2
    cat "$work/$name/dll.err" >&2
    return 1
  }
  cmp -s "$work/$name/native.err" "$work/$name/dll.err" || {
    echo "FAIL: $name: other errors through the DLL:" >&2
    diff "$work/$name/native.err" "$work/$name/dll.err" >&2 || true
    return 1
  }
  if [ ! -d "$native" ]; then
    [ ! -d "$dll" ] || { echo "FAIL: $name: the DLL's run left outputs, the native one none" >&2; return 1; }
    echo "ok: $name: no outputs either way, exit status $(cat "$work/$name/dll.status"), the same error line"
    return 0
  fi
  scripts/checks/compare-run-outputs.py "$name" "$native" "$dll"
}
