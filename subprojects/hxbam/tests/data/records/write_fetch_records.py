# Writes records for the fetch comparisons: both strands, hard and soft
# clips, =/X/M CIGARs with insertions, deletions and skips, '=' bases,
# and records without qualities.
import sys

import pysam

header = {"HD": {"VN": "1.6"}, "SQ": [{"SN": "chr1", "LN": 100000}]}
records = [
    ("fwd-clips", 0, "ACGTACGTACG", "2H2S3=1X1D2=2I1=3H"),
    ("rev-clips", 16, "ACGTACGTAC", "3H1S4M2N3=2S"),
    ("rev-eq", 16, "A=CGT=GA", "8M"),
    ("rev-indel", 16, "ACGTAC", "2S1=1I1D2X"),
    ("fwd-noqual", 0, "GGCCA", "5="),
    ("rev-allclip", 16, "ACG", "3S"),
]
with pysam.AlignmentFile(sys.argv[1], "wb", header=header) as out:
    for i, (name, flag, seq, cigar) in enumerate(records):
        a = pysam.AlignedSegment()
        a.query_name = name
        a.flag = flag
        a.reference_id = 0
        a.reference_start = 100 + 10 * i
        a.mapping_quality = 20
        a.cigarstring = cigar
        a.query_sequence = seq
        if name != "fwd-noqual":
            a.query_qualities = pysam.qualitystring_to_array("".join(chr(33 + (3 * j) % 40) for j in range(len(seq))))
        out.write(a)
