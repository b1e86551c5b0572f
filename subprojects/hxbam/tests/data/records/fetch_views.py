# Prints pysam's views of each record, one line each: name, forward
# sequence, forward qualities, and for mapped records the aligned query
# sequence, reference end, and the query laid along the
# reference (soft clips left out, '-' for each deleted base, skips left out).
import sys

import pysam


def fastq(values):
    return "*" if values is None else "".join(chr(33 + q) for q in values)


with pysam.AlignmentFile(sys.argv[1], "rb", check_sq=False) as bam:
    for a in bam.fetch(until_eof=True):
        seq = a.query_sequence
        fields = [a.query_name, a.get_forward_sequence() or "*", fastq(None if a.query_qualities is None else a.get_forward_qualities())]
        if not a.is_unmapped and seq:
            skipped = set()
            ref = a.reference_start
            for op, length in a.cigartuples:
                if op == 3:
                    skipped.update(range(ref, ref + length))
                if op in (0, 2, 3, 7, 8):
                    ref += length
            gapped = []
            for q, r in a.get_aligned_pairs():
                if q is None:
                    if r is not None and r not in skipped:
                        gapped.append("-")
                elif a.query_alignment_start <= q < a.query_alignment_end:
                    gapped.append(seq[q])
            fields += [a.query_alignment_sequence or "", str(a.reference_end), "".join(gapped)]
        print("\t".join(fields))
