"""Inputs the classify scripts generate: a FASTA with its .fai, GTF lines.

The harness puts this folder on PYTHONPATH, so a script's Python reads
`from fixtures import ...`.
"""


def random_bases(rng, length):
    """A random sequence of A, C, G and T, one rng.choice per base."""
    return "".join(rng.choice("ACGT") for _ in range(length))


def write_fasta(path, sequences):
    """Writes (name, bases) pairs to `path`, 60 bases a line, and the .fai
    samtools would make of it beside it."""
    with open(path, "w") as fa, open(path + ".fai", "w") as fai:
        offset = 0
        for name, seq in sequences:
            header = f">{name}\n"
            lines = [seq[i:i + 60] for i in range(0, len(seq), 60)]
            fa.write(header + "\n".join(lines) + "\n")
            fai.write(f"{name}\t{len(seq)}\t{offset + len(header)}\t60\t61\n")
            offset += len(header) + len(seq) + len(lines)


def gtf(out, chrom, kind, start, end, strand, attrs):
    """One GTF line of source "test", without score or frame."""
    out.write(f"{chrom}\ttest\t{kind}\t{start}\t{end}\t.\t{strand}\t.\t{attrs}\n")


def transcript(out, chrom, strand, attrs, exons):
    """A transcript line spanning its exons, then one line per exon."""
    gtf(out, chrom, "transcript", exons[0][0], exons[-1][1], strand, attrs)
    for s, e in exons:
        gtf(out, chrom, "exon", s, e, strand, attrs)
