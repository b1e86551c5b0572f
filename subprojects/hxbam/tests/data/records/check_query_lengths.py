# Reads every record of a BAM file with pysam and checks that its CIGAR
# takes as many bases as the record holds (htslib itself refuses a record
# where they differ, as it reads it).
# Usage: check_query_lengths.py FILE.bam
# Prints "<n> records agree" or the first disagreements.
import sys

import pysam

problems = []
count = 0
with pysam.AlignmentFile(sys.argv[1], "rb", check_sq=False) as bam:
    for a in bam:
        count += 1
        if a.query_sequence is not None and a.infer_query_length() != len(a.query_sequence):
            problems.append(f"{a.query_name}: CIGAR {a.cigarstring} takes "
                            f"{a.infer_query_length()} bases, record holds {len(a.query_sequence)}")
if problems:
    print("\n".join(problems[:10]))
else:
    print(f"{count} records agree")
