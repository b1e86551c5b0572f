"""Writes the BAM files the companion-index tests build indexes of, with pysam.

    make_bams.py <dir> [name ...]

Every file is made from a fixed seed, so its records (and their virtual
offsets) are the same on every run. Without names, all files are written.
"""

import array
import random
import sys

import pysam

REFERENCES = [("chr1", 2_000_000), ("chr2", 1_000_000), ("chr3", 500_000),
              ("chr4", 400_000), ("chr5", 300_000)]

# Read groups: plain, with a barcode suffix, one whose id is all ones (rgId
# -1), one whose base id is empty (its number is hashed from the movie), and
# CCS and transcript ones.
READ_GROUPS = [
    {"ID": "0a1b2c3d", "PU": "movieA", "DS": "READTYPE=SUBREAD", "SM": "s1"},
    {"ID": "deadbeef/1--2", "PU": "movieB", "DS": "READTYPE=SUBREAD", "SM": "s1"},
    {"ID": "ffffffff", "PU": "movieC", "DS": "READTYPE=SUBREAD", "SM": "s2"},
    {"ID": "/3--4", "PU": "movieD", "DS": "READTYPE=SUBREAD", "SM": "s2"},
]
CCS_GROUPS = [
    {"ID": "00c0ffee", "PU": "movieE", "DS": "READTYPE=CCS", "SM": "s3"},
    {"ID": "7a7a7a7a", "PU": "movieF", "DS": "READTYPE=TRANSCRIPT", "SM": "s3"},
]


def header(references=REFERENCES, groups=READ_GROUPS, sort_order="coordinate"):
    text = {"HD": {"VN": "1.6", "SO": sort_order}, "RG": [dict(g) for g in groups]}
    if references:
        text["SQ"] = [{"SN": name, "LN": length} for name, length in references]
    return pysam.AlignmentHeader.from_dict(text)


def random_cigar(rng, length):
    """A CIGAR over `length` query bases with clips, =, X, M, I, D and N."""
    ops = []
    lead = rng.choice([0, 0, 3, 7])
    tail = rng.choice([0, 0, 2, 5])
    if rng.random() < 0.2:
        ops.append((5, rng.randint(1, 9)))  # H
    if lead:
        ops.append((4, lead))  # S
    left = length - lead - tail
    while left > 0:
        op = rng.choice([7, 7, 7, 8, 0, 1, 2, 3])
        n = min(left, rng.randint(1, 12))
        if op in (2, 3):  # D, N take no query bases
            ops.append((op, rng.randint(1, 30)))
            continue
        ops.append((op, n))
        left -= n
    if tail:
        ops.append((4, tail))
    return ops


def make_record(out_header, rng, index, reference_id, position, groups, unmapped=False):
    group = groups[index % len(groups)]
    length = rng.randint(30, 90)
    record = pysam.AlignedSegment(out_header)
    hole = rng.randint(0, 1_000_000)
    start = rng.randint(0, 5000)
    record.query_name = "%s/%d/%d_%d" % (group["PU"], hole, start, start + length)
    record.query_sequence = "".join(rng.choice("ACGT") for _ in range(length))
    tags = [("RG", group["ID"])]
    if unmapped:
        record.flag = 4
        record.reference_id = -1
        record.reference_start = -1
    else:
        record.flag = 16 if rng.random() < 0.4 else 0
        record.reference_id = reference_id
        record.reference_start = position
        record.mapping_quality = rng.randint(0, 60)
        record.cigartuples = random_cigar(rng, length)
    if rng.random() < 0.7:
        tags.append(("zm", hole))
    if rng.random() < 0.6:
        tags.append(("rq", rng.random()))
    if rng.random() < 0.5:
        tags.append(("cx", rng.randint(0, 255)))
    # The query range from tags for some records and from the name for the
    # rest (the tags then say the same as the name).
    if rng.random() < 0.5:
        tags.append(("qs", start))
        tags.append(("qe", start + length))
    record.set_tags(tags)
    return record


def write(path, out_header, records):
    with pysam.AlignmentFile(path, "wb", header=out_header) as out:
        for record in records:
            out.write(record)


def sorted_records(out_header, rng, count, references, unmapped_tail=0, groups=READ_GROUPS):
    """`count` mapped records spread over the given reference ids in
    coordinate order (equal positions included), then unmapped ones."""
    per_reference = [count // len(references)] * len(references)
    per_reference[0] += count - sum(per_reference)
    records = []
    index = 0
    for reference_id, n in zip(references, per_reference):
        positions = sorted(rng.randint(0, 200_000) for _ in range(n))
        for position in positions:
            records.append(make_record(out_header, rng, index, reference_id, position, groups))
            index += 1
    for _ in range(unmapped_tail):
        records.append(make_record(out_header, rng, index, -1, -1, groups, unmapped=True))
        index += 1
    return records


def make_sorted(path):
    rng = random.Random(1)
    h = header()
    # References 0 and 2 only: entry 1 keeps -1 rows.
    write(path, h, sorted_records(h, rng, 40, [0, 2]))


def make_unmapped_tail(path):
    rng = random.Random(2)
    h = header()
    write(path, h, sorted_records(h, rng, 30, [0, 1, 3], unmapped_tail=12))


def make_unsorted(path):
    rng = random.Random(3)
    h = header(sort_order="unsorted")
    records = sorted_records(h, rng, 30, [1, 0])
    # One unmapped record placed at its mate's position: a reference id but
    # no reference end. Reference 1 comes back with it, which ends the
    # coordinate order.
    placed = make_record(h, rng, 99, 1, 500, READ_GROUPS)
    placed.flag = 4 | 1 | 8
    placed.cigartuples = None
    records.append(placed)
    write(path, h, records)


def make_barcodes(path):
    rng = random.Random(4)
    h = header()
    records = sorted_records(h, rng, 10, [0])
    cases = [([3, 5], 40), ([0, 0], 0), ([3, 5], None), (None, 17), ([3, 32767], 255),
             ([12, 0], 127), ([1, 1], 200), ([65535, 65535], 255), ([40000, 65535], 30)]
    for record, (barcodes, quality) in zip(records, cases):
        if barcodes is not None:
            # An array.array of type "H" keeps the tag an uint16 array
            # (B:S); a list would get the narrowest type pysam finds.
            record.set_tag("bc", array.array("H", barcodes))
        if quality is not None:
            record.set_tag("bq", quality, value_type="C")
    write(path, h, records)


def make_nobarcodes(path):
    """Every record with the values writers give a read without a barcode."""
    rng = random.Random(7)
    h = header()
    records = sorted_records(h, rng, 10, [0, 1])
    for record in records:
        record.set_tag("bc", array.array("H", [65535, 65535]))
        record.set_tag("bq", 255, value_type="C")
    write(path, h, records)


def make_ccs(path):
    rng = random.Random(5)
    h = header(groups=CCS_GROUPS)
    records = sorted_records(h, rng, 20, [0, 1], groups=CCS_GROUPS)
    for record in records:
        group = record.get_tag("RG")
        hole = record.get_tag("zm") if record.has_tag("zm") else 7
        if group == "00c0ffee":
            record.query_name = "movieE/%d/ccs" % hole
        else:
            record.query_name = "transcript/%d" % hole
        # Tags that a CCS or transcript record's query range ignores.
        record.set_tag("qs", 11)
        record.set_tag("qe", 22)
    write(path, h, records)


def make_noref(path):
    rng = random.Random(6)
    h = header(references=[], sort_order="unknown")
    write(path, h, [make_record(h, rng, i, -1, -1, READ_GROUPS, unmapped=True)
                    for i in range(25)])


def make_empty(path):
    write(path, header(references=REFERENCES[:2]), [])


def make_many(path, count, unmapped_tail):
    rng = random.Random(count)
    h = header()
    write(path, h, sorted_records(h, rng, count - unmapped_tail, [0, 1, 2, 4],
                                  unmapped_tail=unmapped_tail))


MAKERS = {
    "sorted": make_sorted,
    "unmapped_tail": make_unmapped_tail,
    "unsorted": make_unsorted,
    "barcodes": make_barcodes,
    "nobarcodes": make_nobarcodes,
    "ccs": make_ccs,
    "noref": make_noref,
    "empty": make_empty,
    "many70000": lambda path: make_many(path, 70_000, 1_000),
    "exact16384": lambda path: make_many(path, 16_384, 0),
}


def main():
    directory = sys.argv[1]
    names = sys.argv[2:] or list(MAKERS)
    for name in names:
        MAKERS[name]("%s/%s.bam" % (directory, name))


if __name__ == "__main__":
    main()
