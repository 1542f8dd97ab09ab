#!/usr/bin/env python3
"""Writes the checksum into a PE image's optional header.

GNU ld leaves the field 0; the crash reporter compares it with the file at
start-up, so it must be written after the last step that changes the file.
The checksum is the 16-bit one's-complement sum of the file's little-endian
words (a final odd byte padded with zero, the field itself counted as zero),
plus the file's length.

    pe_checksum.py IMAGE...
"""
import struct
import sys


def checksum_field_offset(data):
    if len(data) < 0x40 or data[:2] != b"MZ":
        raise ValueError("no MZ header")
    nt = struct.unpack_from("<I", data, 0x3C)[0]
    field = nt + 4 + 20 + 64
    if field + 4 > len(data) or data[nt:nt + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    if field % 2:
        raise ValueError("checksum field on an odd offset")
    return field


def pe_checksum(data, field):
    words = bytearray(data)
    words[field:field + 4] = b"\0\0\0\0"
    if len(words) % 2:
        words.append(0)
    total = sum(memoryview(words).cast("H"))
    while total > 0xFFFF:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main(paths):
    if not paths:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        try:
            field = checksum_field_offset(data)
        except ValueError as error:
            print(f"pe_checksum: {path}: {error}", file=sys.stderr)
            return 1
        with open(path, "r+b") as f:
            f.seek(field)
            f.write(struct.pack("<I", pe_checksum(data, field)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
