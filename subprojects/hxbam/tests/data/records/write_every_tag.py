"""Writes one unmapped record carrying a tag of every BAM type with pysam,
for the record tests to read with htslib and compare typed values.

Usage: write_every_tag.py OUT.bam
"""
import array
import sys

import pysam

header = {"HD": {"VN": "1.6"}, "SQ": [{"SN": "chr1", "LN": 1000}]}
with pysam.AlignmentFile(sys.argv[1], "wb", header=header) as out:
    record = pysam.AlignedSegment()
    record.query_name = "every/tag"
    record.flag = 4
    record.query_sequence = "ACGTN"
    record.query_qualities = pysam.qualitystring_to_array("!5I~#")
    record.set_tag("ac", "q", value_type="A")
    record.set_tag("ci", -100, value_type="c")
    record.set_tag("cu", 200, value_type="C")
    record.set_tag("si", -30000, value_type="s")
    record.set_tag("su", 60000, value_type="S")
    record.set_tag("ii", -2000000000, value_type="i")
    record.set_tag("iu", 4000000000, value_type="I")
    record.set_tag("fl", 0.25, value_type="f")
    record.set_tag("zt", "free text", value_type="Z")
    record.set_tag("ze", "", value_type="Z")
    record.set_tag("hx", "1AE301", value_type="H")
    record.set_tag("b1", array.array("b", [-128, 0, 127]))
    record.set_tag("b2", array.array("B", [0, 255]))
    record.set_tag("b3", array.array("h", [-32768, 32767]))
    record.set_tag("b4", array.array("H", [0, 65535]))
    record.set_tag("b5", array.array("i", [-2147483648, 2147483647]))
    record.set_tag("b6", array.array("I", [0, 4294967295]))
    record.set_tag("b7", array.array("f", [-1.5, 0.125]))
    record.set_tag("b8", array.array("H", []))
    out.write(record)
