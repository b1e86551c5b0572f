# Checks clipped records against pysam's reading of the records they were
# cut from. Each clipped record is named "<index>#<q|r>#<start>#<end>",
# index counting the original file's records from 0, q a query window and
# r a reference window. Checked for each: bases, qualities and the CIGAR's
# query length agree; every per-base tag is as long as the bases and every
# per-pulse tag as long as pc; tags qs/qe give the kept query range, inside
# a query window; the kept bases (as sequenced), qualities, per-base and
# per-pulse tags, base modifications (modified_bases_forward) and subread
# pileup are the original's for that range; the aligned pairs (reference
# position, base, quality) are the original's inside the window.
# Usage: check_clips.py ORIGINAL.bam CLIPPED.bam [skip-query-range]
# Prints "<n> clipped records agree" or the first disagreements.
import sys

import pysam

PER_BASE = ["dq", "iq", "dt", "ip", "pw", "fi", "fp", "sm", "sx"]
PER_BASE_REVERSED = ["ri", "rp"]
PER_PULSE = ["pc", "pt", "pv", "pa", "pm", "pd", "px", "sf", "pe"]


def tag(a, name):
    value = a.get_tag(name)
    return value if isinstance(value, str) else list(value)


def forward_qualities(a):
    q = a.query_qualities
    if q is None:
        return None
    q = list(q)
    return q[::-1] if a.is_reverse else q


def native_pairs(a):
    """(native query position, reference position) of every aligned pair."""
    length = a.query_length
    out = []
    for q, r in a.get_aligned_pairs(matches_only=True):
        out.append((length - 1 - q if a.is_reverse else q, r))
    return out


def pair_views(a, keep):
    seq = a.query_sequence
    qual = a.query_qualities
    views = []
    for q, r in a.get_aligned_pairs(matches_only=True):
        if keep(q, r):
            views.append((r, seq[q] if seq else None, qual[q] if qual is not None else None))
    return sorted(views)


def modifications(a, start, end):
    out = {}
    for key, calls in a.modified_bases_forward.items():
        kept = sorted((pos - start, p) for pos, p in calls if start <= pos < end)
        if kept:
            out[key] = kept
    return out


def pileup(sa, length, start, end):
    bases = []
    for i in range(0, len(sa), 2):
        bases += [sa[i + 1]] * sa[i]
    return bases[start:end]


def pulse_window(calls, start, end):
    if end == start:
        return 0, 0
    positions = [i for i, c in enumerate(calls) if c.isupper()]
    return positions[start], positions[end - 1] + 1


def check(original, clipped, kind, start, end, query_start):
    problems = []
    length = clipped.query_length
    seq = clipped.query_sequence or ""
    if clipped.query_sequence is not None and clipped.infer_query_length() != len(seq):
        problems.append(f"CIGAR takes {clipped.infer_query_length()} bases, record holds {len(seq)}")
    if clipped.query_qualities is not None and len(clipped.query_qualities) != len(seq):
        problems.append("qualities and bases differ in length")
    qs, qe = clipped.get_tag("qs"), clipped.get_tag("qe")
    if kind == "q" and (qs, qe) != (start, end):
        problems.append(f"qs/qe {qs}/{qe} for window {start}/{end}")
    lo, hi = qs - query_start, qe - query_start
    if hi - lo != len(seq):
        problems.append(f"qs/qe {qs}/{qe} keep {hi - lo} bases, record holds {len(seq)}")
    if clipped.get_forward_sequence() != (original.get_forward_sequence() or "")[lo:hi] and seq:
        problems.append("bases")
    fq = forward_qualities(original)
    if fq is not None and seq and forward_qualities(clipped) != fq[lo:hi]:
        problems.append("qualities")
    for name in PER_BASE:
        if original.has_tag(name) and name not in ("sm", "sx"):
            if tag(clipped, name) != tag(original, name)[lo:hi]:
                problems.append(f"tag {name}")
    total = original.query_length
    for name in PER_BASE_REVERSED:
        if original.has_tag(name) and tag(clipped, name) != tag(original, name)[total - hi:total - lo]:
            problems.append(f"tag {name}")
    if original.has_tag("pc"):
        first, last = pulse_window(original.get_tag("pc"), lo, hi)
        for name in PER_PULSE:
            value = tag(clipped, name)
            if len(value) != len(clipped.get_tag("pc")):
                problems.append(f"tag {name} holds {len(value)} values for {len(clipped.get_tag('pc'))} pulses")
            if value != tag(original, name)[first:last]:
                problems.append(f"tag {name}")
    if original.has_tag("MM") and modifications(original, lo, hi) != modifications(clipped, 0, hi - lo):
        problems.append("base modifications")
    if original.has_tag("sa"):
        if pileup(tag(clipped, "sa"), length, 0, hi - lo) != pileup(tag(original, "sa"), total, lo, hi):
            problems.append("tag sa")
        for name in ("sm", "sx"):
            if tag(clipped, name) != tag(original, name)[lo:hi]:
                problems.append(f"tag {name}")
    if original.is_mapped:
        if kind == "q":
            def keep(q, r):
                n = total - 1 - q if original.is_reverse else q
                return lo <= n < hi
        else:
            def keep(q, r):
                return start <= r < end
        expected = pair_views(original, keep)
        got = pair_views(clipped, lambda q, r: True)
        if got != expected:
            problems.append(f"aligned pairs {got[:4]}... != {expected[:4]}...")
    return problems


originals = list(pysam.AlignmentFile(sys.argv[1], "rb", check_sq=False).fetch(until_eof=True))
starts = {}
count = 0
failures = []
with pysam.AlignmentFile(sys.argv[2], "rb", check_sq=False) as clipped_file:
    for clipped in clipped_file.fetch(until_eof=True):
        index, kind, start, end = clipped.query_name.split("#")[:4]
        original = originals[int(index)]
        query_start = original.get_tag("qs") if original.has_tag("qs") else int(original.query_name.split("/")[2].split("_")[0])
        problems = check(original, clipped, kind, int(start), int(end), query_start)
        if problems:
            failures.append(f"{clipped.query_name} ({original.query_name} {original.cigarstring}): {'; '.join(problems)}")
        count += 1
if failures:
    print("\n".join(failures[:10]))
else:
    print(f"{count} clipped records agree")
