#!/usr/bin/env python3
"""bgzf.py IN OUT: writes IN compressed as BGZF (what bgzip writes: gzip
members of at most 65280 input bytes, each with the "BC" extra field giving
its size, then the empty end-of-file member), for tests on machines without
bgzip."""
import struct
import sys
import zlib

BLOCK = 65280
EOF_BLOCK = bytes.fromhex("1f8b08040000000000ff0600424302001b0003000000000000000000")


def member(data):
    deflate = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = deflate.compress(data) + deflate.flush()
    size = 18 + len(body) + 8
    header = struct.pack("<4BI2BH2BHH", 31, 139, 8, 4, 0, 0, 255, 6, 66, 67, 2, size - 1)
    return header + body + struct.pack("<II", zlib.crc32(data) & 0xFFFFFFFF, len(data))


def main():
    with open(sys.argv[1], "rb") as source:
        data = source.read()
    with open(sys.argv[2], "wb") as out:
        for start in range(0, len(data), BLOCK):
            out.write(member(data[start:start + BLOCK]))
        out.write(EOF_BLOCK)


if __name__ == "__main__":
    main()
