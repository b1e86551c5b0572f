#!/usr/bin/env python3
"""Reads a .hxi companion index on its own, with nothing but struct, and
prints what it holds as JSON.

It is the tests' second opinion on the byte layout: the C++ loader and
writer are checked against it, so it shares no code or tables with them and
spells the layout out again here. It is strict where the loader has to be:
a stream that ends early, or that has bytes left after the last section,
makes it exit with status 1 and a message on standard error.

    hxi_decode.py FILE       FILE is BGZF (gzip) or already uncompressed
    hxi_decode.py -          the same from standard input

Output: {"version", "sections", "readCount", "reserved" (list of 18 ints),
"size" (bytes of the uncompressed stream), "BasicData", "MappedData",
"BarcodeData" (objects of column name -> list, present only when the
section is), "ReferenceData" (list of [refId, rowBegin, rowEnd], present
only when the section is)}. readQual values are printed as Python floats,
which hold every single-precision value exactly; "readQualBits" gives the
same values as their 32-bit patterns.
"""
import gzip
import json
import struct
import sys

MAGIC = b"HXI\x01"
INDEL_VERSION = 0x00040000

BASIC = [("rgId", "i"), ("qStart", "i"), ("qEnd", "i"), ("holeNumber", "i"),
         ("readQual", "f"), ("ctxt_flag", "B"), ("fileOffset", "q")]
MAPPED = [("tId", "i"), ("tStart", "I"), ("tEnd", "I"), ("aStart", "I"), ("aEnd", "I"),
          ("revStrand", "B"), ("nM", "I"), ("nMM", "I"), ("mapQV", "B")]
INDELS = [("nInsOps", "I"), ("nDelOps", "I")]
BARCODE = [("bc_forward", "h"), ("bc_reverse", "h"), ("bc_qual", "b")]


class Truncated(Exception):
    pass


class Stream:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, count, what):
        if self.at + count > len(self.data):
            raise Truncated(f"stream ends in {what}: needs {count} bytes at offset {self.at}, "
                            f"has {len(self.data) - self.at}")
        piece = self.data[self.at:self.at + count]
        self.at += count
        return piece

    def values(self, code, count, what):
        size = struct.calcsize("<" + code)
        return list(struct.unpack(f"<{count}{code}", self.take(size * count, what)))


def columns(stream, layout, n, section):
    out = {}
    for name, code in layout:
        out[name] = stream.values(code, n, f"{section}.{name}")
        if code == "f":
            out["readQualBits"] = [struct.unpack("<I", struct.pack("<f", v))[0] for v in out[name]]
    return out


def decode(data):
    stream = Stream(data)
    if stream.take(4, "magic") != MAGIC:
        raise ValueError("not an HXI stream: wrong magic")
    version, = stream.values("I", 1, "version")
    sections, = stream.values("H", 1, "sections")
    n, = stream.values("I", 1, "read count")
    reserved = list(stream.take(18, "reserved bytes"))
    result = {"version": version, "sections": sections, "readCount": n, "reserved": reserved}
    if n != 0:
        result["BasicData"] = columns(stream, BASIC, n, "BasicData")
        if sections & 1:
            layout = MAPPED + (INDELS if version >= INDEL_VERSION else [])
            result["MappedData"] = columns(stream, layout, n, "MappedData")
        if sections & 2:
            count, = stream.values("I", 1, "ReferenceData count")
            entries = []
            for _ in range(count):
                entries.append(stream.values("i", 1, "ReferenceData.refId")
                               + stream.values("I", 2, "ReferenceData rows"))
            result["ReferenceData"] = entries
        if sections & 4:
            result["BarcodeData"] = columns(stream, BARCODE, n, "BarcodeData")
    elif sections & 2 and stream.at < len(data):
        # The builder writes the reference entries even without rows; a
        # saved in-memory index writes the header alone.
        count, = stream.values("I", 1, "ReferenceData count")
        result["ReferenceData"] = [stream.values("i", 1, "ReferenceData.refId")
                                   + stream.values("I", 2, "ReferenceData rows")
                                   for _ in range(count)]
    if stream.at != len(data):
        raise ValueError(f"{len(data) - stream.at} bytes left after the last section")
    result["size"] = len(data)
    return result


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    raw = sys.stdin.buffer.read() if argv[1] == "-" else open(argv[1], "rb").read()
    data = gzip.decompress(raw) if raw[:2] == b"\x1f\x8b" else raw
    try:
        result = decode(data)
    except (Truncated, ValueError) as error:
        sys.stderr.write(f"hxi_decode: {error}\n")
        return 1
    json.dump(result, sys.stdout, separators=(",", ":"))
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
