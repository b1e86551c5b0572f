#!/usr/bin/env python3
"""An independent reading of a saturation table, for the report tests.

Reads the classification table with the csv module, expands every row into
its reads, shuffles them with its own MT19937-64 (the published
algorithm, seeded with 1) and counts unique genes and isoforms at every
step. Usage: saturation_oracle.py TABLE [STEP] [THRESHOLD]
"""
import csv
import sys

MASK = (1 << 64) - 1


class MT19937_64:
    def __init__(self, seed):
        self.mt = [0] * 312
        self.mt[0] = seed & MASK
        for i in range(1, 312):
            prev = self.mt[i - 1]
            self.mt[i] = (6364136223846793005 * (prev ^ (prev >> 62)) + i) & MASK
        self.index = 312

    def next(self):
        if self.index >= 312:
            for i in range(312):
                x = (self.mt[i] & 0xFFFFFFFF80000000) | (self.mt[(i + 1) % 312] & 0x7FFFFFFF)
                xa = x >> 1
                if x & 1:
                    xa ^= 0xB5026F5AA96619E9
                self.mt[i] = self.mt[(i + 156) % 312] ^ xa
            self.index = 0
        y = self.mt[self.index]
        self.index += 1
        y ^= (y >> 29) & 0x5555555555555555
        y ^= (y << 17) & 0x71D67FFFEDA60000
        y ^= (y << 37) & 0xFFF7EEE000000000
        y ^= y >> 43
        return y & MASK


def main():
    path = sys.argv[1]
    step = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] != "0" else 0
    threshold = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
        samples = [c[3:] for c in (rows[0].keys() if rows else []) if c.startswith("FL.")]
    reads = []
    for row in rows:
        if samples:
            n = sum(int(row["FL." + s]) for s in samples if row["FL." + s] != "NA")
        else:
            n = 1 if row["FL"] == "NA" else int(row["FL"])
        gene = row["associated_gene"]
        transcript = row["associated_transcript"]
        reads += [(gene, transcript, row["isoform"])] * max(n, 0)
    generator = MT19937_64(1)
    for i in range(len(reads)):
        j = generator.next() % len(reads)
        reads[i], reads[j] = reads[j], reads[i]
    total = len(reads)
    if step == 0:
        step = 50000 if total > 10000000 else 10000 if total > 100000 else 5000 if total > 10000 else 1000

    counts = {}  # (novel gene?, gene, novel isoform?, key) -> reads

    def row_of(n):
        above = {k for k, v in counts.items() if v > threshold}
        genes = {(k[0], k[1]) for k in above}
        known_genes = {g for g in genes if not g[0]}
        known_isoforms = {k for k in above if not k[0] and not k[2]}
        return "%d\t%d\t%d\t%d\t%d" % (n, len(genes), len(above), len(known_genes), len(known_isoforms))

    out = ["reads\tunique_genes\tunique_isoforms\tunique_genes_known\tunique_isoforms_known"]
    for i, (gene, transcript, isoform) in enumerate(reads, 1):
        novel_isoform = "novel" in transcript
        key = ("novelGene" in gene, gene, novel_isoform, isoform if novel_isoform else transcript)
        counts[key] = counts.get(key, 0) + 1
        if i % step == 0:
            out.append(row_of(i))
    if total == 0 or total % step != 0:
        out.append(row_of(total))
    print("\n".join(out))


main()
