# Compares pysam's reading of base modifications before and after a clip:
# the modifications of bases [offset, offset + length) of the whole record,
# moved to the window's start, against those of a record holding only the
# window with the clipped MM and ML. Arguments: bases, MM, ML (comma list),
# offset, length, clipped MM, clipped ML. Prints "same" or both readings.
import array
import sys

import pysam


def record(bases, mm, ml):
    a = pysam.AlignedSegment()
    a.query_name = "r"
    a.flag = 4
    a.query_sequence = bases
    a.set_tag("MM", mm, "Z")
    a.set_tag("ML", array.array("B", [int(v) for v in ml.split(",") if v]))
    return a


def mods(a, start, end):
    out = {}
    for key, calls in a.modified_bases_forward.items():
        kept = sorted((pos - start, p) for pos, p in calls if start <= pos < end)
        if kept:
            out[key] = kept
    return out


bases, mm, ml, offset, length, mm2, ml2 = sys.argv[1:8]
offset, length = int(offset), int(length)
whole = mods(record(bases, mm, ml), offset, offset + length)
clipped = mods(record(bases[offset:offset + length], mm2, ml2), 0, length)
print("same" if whole == clipped else f"{whole} != {clipped}")
