# Prints, for each mapped record with bases, what the record holds as laid
# on the reference: strand, stored bases and qualities, reference start and
# end, CIGAR and mapping quality, one tab-separated line each.
import sys

import pysam


def fastq(values):
    return "*" if values is None else "".join(chr(33 + q) for q in values)


with pysam.AlignmentFile(sys.argv[1], "rb", check_sq=False) as bam:
    for a in bam.fetch(until_eof=True):
        if a.is_unmapped or not a.query_sequence:
            continue
        fields = [
            "-" if a.is_reverse else "+",
            a.query_sequence,
            fastq(a.query_qualities),
            str(a.reference_start),
            str(a.reference_end),
            a.cigarstring,
            str(a.mapping_quality),
        ]
        print("\t".join(fields))
