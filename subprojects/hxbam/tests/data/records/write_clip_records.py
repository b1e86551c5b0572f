# Writes records for the clipping comparisons: both strands, hard and soft
# clips, =/X CIGARs with insertions, deletions and skips, '=' and N bases,
# qualities, per-base kinetics and quality tags in both stored widths,
# per-pulse tags with pulses that are no base calls, MM/ML with single and
# multi-code items, and subread pileup tags. Query ranges are in the names.
# Usage: write_clip_records.py OUT.bam
import array
import random
import sys

import pysam

COMPLEMENT = {"A": "T", "C": "G", "G": "C", "T": "A", "N": "N", "=": "="}
rng = random.Random(20261215)


def cigar_for(length):
    ops = []
    left = length
    if rng.random() < 0.4:
        ops.append(("H", rng.randint(1, 5)))
    if rng.random() < 0.6:
        n = rng.randint(1, 4)
        ops.append(("S", n))
        left -= n
    tail = []
    if rng.random() < 0.6:
        n = rng.randint(1, 4)
        tail.append(("S", n))
        left -= n
    if rng.random() < 0.4:
        tail.append(("H", rng.randint(1, 5)))
    middle = [("=", 1)]
    left -= 2
    while left > 0:
        kind = rng.choice("===XIDN")
        if kind in "DN":
            op = (kind, rng.randint(1, 30 if kind == "N" else 3))
        else:
            op = (kind, rng.randint(1, min(left, 6)))
            left -= op[1]
        middle.append(op)
    middle.append(("=", 1))
    merged = []
    for kind, n in middle:
        if merged and merged[-1][0] == kind:
            merged[-1] = (kind, merged[-1][1] + n)
        else:
            merged.append((kind, n))
    return "".join(f"{n}{kind}" for kind, n in ops + merged + tail)


def modifications(forward):
    items = []
    ml = []
    for base, key, codes in (("C", "C+m?", 1), ("A", "A+a.", 1), ("C", "C+mh", 2), ("N", "N+n?", 1)):
        positions = [i for i, b in enumerate(forward) if base == "N" or b == base]
        chosen = sorted(rng.sample(positions, min(len(positions), rng.randint(0, 5))))
        skips = []
        last = -1
        for p in chosen:
            skips.append(sum(1 for q in positions if last < q < p))
            last = p
        items.append(key + "".join(f",{s}" for s in skips) + ";")
        ml.extend(rng.randint(0, 255) for _ in range(len(chosen) * codes))
    return "".join(items), ml


header = {"HD": {"VN": "1.6"}, "SQ": [{"SN": "chr1", "LN": 100000}]}
with pysam.AlignmentFile(sys.argv[1], "wb", header=header) as out:
    for i in range(40):
        length = rng.randint(14, 60)
        forward = "".join(rng.choice("ACGTACGTACGTN=" if i % 5 == 0 else "ACGT") for _ in range(length))
        reverse = i % 2 == 1
        start = rng.randint(0, 5000)
        a = pysam.AlignedSegment()
        a.query_name = f"mv/{i}/{start}_{start + length}"
        a.flag = 16 if reverse else 0
        a.reference_id = 0
        a.reference_start = 1000 + 50 * i
        a.mapping_quality = 30
        a.cigarstring = cigar_for(length)
        stored = "".join(COMPLEMENT[b] for b in reversed(forward)) if reverse else forward
        a.query_sequence = stored
        if i % 7 != 3:
            a.query_qualities = array.array("B", [rng.randint(0, 60) for _ in range(length)])

        def codes(n, top=255):
            return array.array("B", [rng.randint(0, top) for _ in range(n)])

        def counts(n):
            return array.array("H", [rng.randint(0, 65535) for _ in range(n)])

        def text(n, letters="!#%')+-/13579"):
            return "".join(rng.choice(letters) for _ in range(n))

        a.set_tag("dq", text(length), "Z")
        a.set_tag("iq", text(length), "Z")
        a.set_tag("dt", text(length, "ACGTN"), "Z")
        a.set_tag("ip", codes(length))
        a.set_tag("pw", counts(length))
        a.set_tag("fi", codes(length))
        a.set_tag("fp", counts(length))
        a.set_tag("ri", counts(length))
        a.set_tag("rp", codes(length))
        if i % 3 != 2:
            calls = ""
            for b in forward:
                if rng.random() < 0.3:
                    calls += rng.choice("acgt")
                calls += b if b in "ACGT" else "N"
            if rng.random() < 0.5:
                calls += "t"
            pulses = len(calls)
            a.set_tag("pc", calls, "Z")
            a.set_tag("pt", text(pulses, "acgtACGT"), "Z")
            a.set_tag("pv", text(pulses), "Z")
            a.set_tag("pa", counts(pulses))
            a.set_tag("pm", counts(pulses))
            a.set_tag("pd", codes(pulses))
            a.set_tag("px", counts(pulses))
            a.set_tag("sf", array.array("I", [rng.randint(0, 4000000000) for _ in range(pulses)]))
            a.set_tag("pe", codes(pulses, 3))
        mm, ml = modifications(forward)
        a.set_tag("MM", mm, "Z")
        a.set_tag("ML", array.array("B", ml))
        runs = []
        left = length
        while left > 0:
            n = rng.randint(1, left)
            runs += [n, rng.randint(0, 9)]
            left -= n
        a.set_tag("sa", array.array("I", runs))
        a.set_tag("sm", codes(length))
        a.set_tag("sx", codes(length))
        a.set_tag("zm", i, "i")
        out.write(a)
