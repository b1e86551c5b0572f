"""Prints what pysam reads from a BAM file, one record a line: name, flag,
reference id, position, mapping quality, CIGAR, bases, FASTQ qualities and
the tags in file order as NAME:TYPE:VALUE (arrays comma-separated, floats
in Python's shortest form).

Usage: read_records.py IN.bam
"""
import sys

import pysam


def value_text(value):
    if isinstance(value, (list, tuple)) or hasattr(value, "typecode"):
        return ",".join(value_text(v) for v in value)
    if isinstance(value, float):
        return repr(value)
    return str(value)


# No index is needed to read a file through, so no warning about its absence.
pysam.set_verbosity(0)
with pysam.AlignmentFile(sys.argv[1], "rb", check_sq=False) as bam:
    for r in bam:
        quals = r.query_qualities
        qual_text = pysam.qualities_to_qualitystring(quals) if quals is not None else "*"
        tags = " ".join(
            f"{name}:{kind}:{value_text(value)}" for name, value, kind in r.get_tags(with_value_type=True)
        )
        print("\t".join([r.query_name, str(r.flag), str(r.reference_id), str(r.reference_start),
                         str(r.mapping_quality), r.cigarstring or "*", r.query_sequence or "*",
                         qual_text, tags]))
