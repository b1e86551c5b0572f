"""What the companion index of a BAM file must hold, worked out from the BAM
file alone with pysam and samtools, compared with what the index decodes to.

    hxi_oracle.py <bam> <hxi>

Every value is computed here on its own terms, not through the library:
fileOffset is pysam's tell() before each record, the query and aligned
ranges come from the tags, the name and the CIGAR, the reference end and
the CIGAR counts from walking the CIGAR, the read count and, when the BAM
file is indexed, each reference's row count from `samtools view -c`. The
index is uncompressed by gzip and decoded by the independent decoder of
the companion-index tests. Prints "OK <rows> <sections>" when everything
agrees, else every difference (the first few per column), and exits
non-zero.
"""

import hashlib
import os
import struct
import subprocess
import sys

import pysam

# The decoder lives with the companion-index tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bam",
                                "companion"))
import hxi_decode  # noqa: E402

MAPPED, REFERENCE, BARCODE = 1, 2, 4
CCS_TYPES = ("CCS", "TRANSCRIPT")


def u32(value):
    return value & 0xFFFFFFFF


def s32(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value >= 1 << 31 else value


def read_groups(bam):
    groups = {}
    for group in bam.header.to_dict().get("RG", []):
        read_type = ""
        for entry in group.get("DS", "").split(";"):
            if entry.startswith("READTYPE="):
                read_type = entry[len("READTYPE="):]
        groups[group["ID"]] = (group.get("PU", ""), read_type)
    return groups


def group_of(record, groups):
    rg = record.get_tag("RG")
    if rg in groups:
        return rg, groups[rg]
    base = rg.split("/")[0]
    return rg, groups[base]


def read_group_number(record, groups):
    rg, (movie, read_type) = group_of(record, groups)
    base = rg.split("/")[0]
    if not base:
        # No base id: the number is hashed from the movie and the read type.
        base = hashlib.md5(("%s//%s" % (movie, read_type)).encode()).hexdigest()[:8]
    return s32(int(base, 16))


def query_range(record, read_type):
    if read_type in CCS_TYPES:
        return 0, record.query_length
    if record.has_tag("qs") and record.has_tag("qe"):
        return record.get_tag("qs"), record.get_tag("qe")
    start, end = record.query_name.split("/")[2].split("_")
    return int(start), int(end)


def aligned_range(record, q_start, q_end):
    """Query positions the alignment covers: the query range less the soft
    clips, the leading clip belonging to the read's end on the reverse
    strand."""
    if record.is_unmapped:
        return -1, -1
    cigar = record.cigartuples or []
    ops = [op for op, _ in cigar if op != 5]
    lead = cigar_clip(cigar)
    tail = cigar_clip(list(reversed(cigar)))
    if not ops:
        lead = tail = 0
    if record.is_reverse:
        return q_start + tail, q_end - lead
    return q_start + lead, q_end - tail


def cigar_clip(cigar):
    clip = 0
    for op, length in cigar:
        if op == 4:
            clip += length
        elif op == 5:
            continue
        else:
            break
    return clip


def reference_end(record):
    if record.is_unmapped:
        return -1
    span = sum(length for op, length in (record.cigartuples or []) if op in (0, 2, 3, 7, 8))
    return record.reference_start + (span if span else 1)


def expected_rows(bam_path):
    rows = []
    with pysam.AlignmentFile(bam_path, "rb", check_sq=False) as bam:
        groups = read_groups(bam)
        while True:
            offset = bam.tell()
            try:
                record = next(bam)
            except StopIteration:
                break
            _, (_, read_type) = group_of(record, groups)
            q_start, q_end = query_range(record, read_type)
            a_start, a_end = aligned_range(record, q_start, q_end)
            cigar = record.cigartuples or []
            row = {
                "rgId": read_group_number(record, groups),
                "qStart": q_start,
                "qEnd": q_end,
                "holeNumber": record.get_tag("zm") if record.has_tag("zm") else 0,
                "readQual": struct.unpack("<f", struct.pack("<f", record.get_tag("rq")))[0]
                if record.has_tag("rq") else 0.0,
                "ctxt_flag": record.get_tag("cx") if record.has_tag("cx") else 0,
                "fileOffset": offset,
                "tId": record.reference_id,
                "tStart": u32(record.reference_start),
                "tEnd": u32(reference_end(record)),
                "aStart": u32(a_start),
                "aEnd": u32(a_end),
                "revStrand": 1 if record.is_reverse else 0,
                "nM": sum(length for op, length in cigar if op == 7),
                "nMM": sum(length for op, length in cigar if op == 8),
                "mapQV": record.mapping_quality,
                "nInsOps": sum(1 for op, _ in cigar if op == 1),
                "nDelOps": sum(1 for op, _ in cigar if op == 2),
            }
            forward = reverse = quality = -1
            real = False
            if record.has_tag("bc") and record.has_tag("bq"):
                # Unsigned in the record, signed in the index: 65535, the
                # "no barcode" number, is -1 there.
                f, r = (b - 65536 if b >= 32768 else b for b in record.get_tag("bc"))
                q = record.get_tag("bq")
                q = q - 256 if q >= 128 else q
                if not (f < 0 and r < 0 and q < 0):
                    forward, reverse, quality, real = f, r, q, True
            row.update({"bc_forward": forward, "bc_reverse": reverse, "bc_qual": quality,
                        "realBarcodes": real})
            rows.append(row)
        references = len(bam.header.references)
    return rows, references


def expected_reference_entries(rows, references):
    """The entries while the records stay in coordinate order, else None."""
    if references == 0:
        return None
    entries = {r: [r, -1, -1] for r in range(references)}
    entries[-1] = [-1, -1, -1]
    last_ref, last_pos = -1, -1
    for row_number, row in enumerate(rows):
        r, p = row["tId"], s32(row["tStart"])
        if r == last_ref:
            if r >= 0 and p < last_pos:
                return None
        elif r >= 0 and (entries[-1][1] != -1 or entries[r][1] != -1):
            return None
        last_ref = r
        if entries[r][1] == -1:
            entries[r][1] = row_number
        entries[r][2] = row_number + 1
        last_pos = p
    return [entries[r] for r in list(range(references)) + [-1]]


def samtools_count(bam_path, *args):
    out = subprocess.run(["samtools", "view", "-c", bam_path, *args], check=True,
                         capture_output=True, text=True).stdout
    return int(out)


class Differences:
    def __init__(self):
        self.lines = []

    def check(self, what, expected, observed):
        if expected != observed:
            self.lines.append("%s: expected %r, observed %r" % (what, expected, observed))

    def column(self, name, expected, observed):
        if len(expected) != len(observed):
            self.lines.append("%s: expected %d values, observed %d"
                              % (name, len(expected), len(observed)))
            return
        wrong = [i for i, (e, o) in enumerate(zip(expected, observed)) if e != o]
        for i in wrong[:5]:
            self.lines.append("%s[%d]: expected %r, observed %r"
                              % (name, i, expected[i], observed[i]))
        if len(wrong) > 5:
            self.lines.append("%s: %d more" % (name, len(wrong) - 5))


def main():
    bam_path, hxi_path = sys.argv[1], sys.argv[2]
    # htslib's notes on missing .bai files would mix with the verdict.
    pysam.set_verbosity(0)
    rows, references = expected_rows(bam_path)
    # The uncompressed stream as gzip itself gives it.
    stream = subprocess.run(["gzip", "-dc", hxi_path], check=True, capture_output=True).stdout
    index = hxi_decode.decode(stream)
    diff = Differences()

    sections = 0
    if any(row["tId"] >= 0 for row in rows):
        sections |= MAPPED
    entries = expected_reference_entries(rows, references)
    if entries is not None:
        sections |= REFERENCE
    if any(row["realBarcodes"] for row in rows):
        sections |= BARCODE

    diff.check("version", 0x00040000, index["version"])
    diff.check("sections", sections, index["sections"])
    diff.check("read count (pysam)", len(rows), index["readCount"])
    diff.check("read count (samtools view -c)", samtools_count(bam_path), index["readCount"])

    columns = ["rgId", "qStart", "qEnd", "holeNumber", "readQual", "ctxt_flag", "fileOffset"]
    if sections & MAPPED:
        columns += ["tId", "tStart", "tEnd", "aStart", "aEnd", "revStrand", "nM", "nMM",
                    "mapQV", "nInsOps", "nDelOps"]
    if sections & BARCODE:
        columns += ["bc_forward", "bc_reverse", "bc_qual"]
    decoded = {}
    for section in ("BasicData", "MappedData", "BarcodeData"):
        decoded.update(index.get(section, {}))
    decoded.pop("readQualBits", None)
    if rows:
        diff.check("columns", sorted(columns), sorted(decoded))
    for name in columns:
        diff.column(name, [row[name] for row in rows], decoded.get(name, []))

    if entries is not None:
        observed = [list(entry) for entry in index.get("ReferenceData", [])]
        diff.check("reference entries", [[r, u32(b), u32(e)] for r, b, e in entries], observed)
        # Each reference's rows are its records as samtools counts them.
        names = list(pysam.AlignmentFile(bam_path, "rb").header.references) if references \
            else []
        if os.path.exists(bam_path + ".bai") or os.path.exists(bam_path + ".csi"):
            for (r, b, e), name in zip(observed, names):
                rows_of = 0 if b == 0xFFFFFFFF else e - b
                diff.check("rows of %s (samtools view -c)" % name,
                           samtools_count(bam_path, name), rows_of)
            unmapped = observed[-1] if observed else None
            if unmapped:
                rows_of = 0 if unmapped[1] == 0xFFFFFFFF else unmapped[2] - unmapped[1]
                diff.check("unplaced rows (samtools view -c '*')",
                           samtools_count(bam_path, "*"), rows_of)

    if diff.lines:
        print("\n".join(diff.lines))
        sys.exit(1)
    print("OK %d %d" % (len(rows), sections))


if __name__ == "__main__":
    main()
