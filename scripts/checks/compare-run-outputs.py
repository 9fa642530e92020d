#!/usr/bin/python3
"""Compares the output folders of two pcm-run runs of one run file, made by
two builds (x86-64 and 32-bit x86 through the Windows DLL, or x86-64 and ARM64).

Every file the reference run wrote must be in the other folder with the same
bytes, except the figures (drawn by native builds only), the metadata
(whose provenance names each run's own module, command line and date) and
the folder's manifest (which lists the figures too; the files it lists are
compared here one by one).  No
column is exempt: the runner's own diagnostics (stored heat, melted
fraction) use the project's erf, built from IEEE operations like the
component's exp, so they too are the same on every platform.  For a table
that differs, the first differing value is named.

    compare-run-outputs.py NAME REFERENCE_FOLDER OTHER_FOLDER
"""
import csv
import os
import sys

SKIPPED = (".png", ".svg", ".html", "metadata.json", "pcm-run.manifest")


def files(folder):
    found = []
    for root, _, names in os.walk(folder):
        for name in names:
            if not name.endswith(SKIPPED):
                found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


def first_difference(path, reference, other):
    """Where two differing files part: the first table value, or just the file."""
    if not path.endswith(".csv"):
        return f"{path} differs"
    with open(reference, newline="") as f:
        ref = list(csv.reader(f))
    with open(other, newline="") as f:
        oth = list(csv.reader(f))
    if not ref or not oth or ref[0] != oth[0] or len(ref) != len(oth):
        return f"{path}: another header or another number of rows"
    for row, (a, b) in enumerate(zip(ref[1:], oth[1:]), start=2):
        if len(a) != len(b):
            return f"{path} line {row}: another number of values"
        for column, x, y in zip(ref[0], a, b):
            if x != y:
                return f"{path} line {row}, {column}: {y} against {x}"
    return f"{path} differs (in its bytes, not its values)"


def main():
    name, reference, other = sys.argv[1:4]
    listed = files(reference)
    if "results.csv" not in listed:
        print(f"FAIL: {name}: the reference run wrote no results.csv", file=sys.stderr)
        return 1
    for path in listed:
        a, b = os.path.join(reference, path), os.path.join(other, path)
        if not os.path.exists(b):
            print(f"FAIL: {name}: {path} is missing", file=sys.stderr)
            return 1
        with open(a, "rb") as f, open(b, "rb") as g:
            if f.read() != g.read():
                print(f"FAIL: {name}: {first_difference(path, a, b)}", file=sys.stderr)
                return 1
    print(f"ok: {name}: {len(listed)} files byte for byte")
    return 0


if __name__ == "__main__":
    sys.exit(main())
