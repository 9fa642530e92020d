#!/usr/bin/python3
"""Checks the version resource of a Windows DLL against a version number.

Usage: check-version-resource.py FILE VERSION

A VERSIONINFO resource holds a VS_FIXEDFILEINFO record, which starts with the
signature 0xFEEF04BD and gives the file and product versions as two 32-bit
words each (major << 16 | minor, patch << 16 | build), and string values in
UTF-16 ("FileVersion", "ProductVersion", ...) for Windows' file properties
("VS_FIXEDFILEINFO structure" and "VERSIONINFO resource", Microsoft's Win32
documentation).  Prints one line per point and exits non-zero if one fails.
"""
import struct
import sys


def main():
    path, version = sys.argv[1], sys.argv[2]
    data = open(path, "rb").read()
    parts = [int(p) for p in version.split(".")] + [0, 0, 0]
    major, minor, patch = parts[:3]
    failures = []

    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        failures.append(f"{path}: no VS_FIXEDFILEINFO record (no version resource)")
    else:
        _, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", data, at)
        want = (major << 16 | minor, patch << 16)
        for what, got in (("file", (file_ms, file_ls)), ("product", (product_ms, product_ls))):
            shown = f"{got[0] >> 16}.{got[0] & 0xffff}.{got[1] >> 16}.{got[1] & 0xffff}"
            if got != want:
                failures.append(f"{path}: fixed {what} version {shown}, not {major}.{minor}.{patch}.0")
            else:
                print(f"ok: {path}: fixed {what} version {shown}")

    # A string value: its key, zero padding to a 4-byte boundary, the value.
    for key in ("FileVersion", "ProductVersion"):
        encoded = key.encode("utf-16-le") + b"\0\0"
        at = data.find(encoded)
        if at < 0:
            failures.append(f"{path}: no {key} string")
            continue
        at += len(encoded)
        while data[at:at + 2] == b"\0\0":
            at += 2
        end = data.find(b"\0\0", at)
        while end >= 0 and (end - at) % 2:
            end = data.find(b"\0\0", end + 1)
        value = data[at:end].decode("utf-16-le", "replace")
        if value != version:
            failures.append(f"{path}: {key} is '{value}', not '{version}'")
        else:
            print(f"ok: {path}: {key} {value}")

    for line in failures:
        print("FAIL: " + line, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
