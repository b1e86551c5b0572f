#!/usr/bin/env bash
# tarsel classify gives the same bytes whatever the thread count on a genome
# shaped like real ones: one dominant reference holding most isoforms, then
# many small references of one or two isoforms each (scaffolds), some of
# them missing from the annotation, with CAGE peaks, polyA motifs, junction
# coverage and per-sample full-length counts (so that the TPM merge runs).
# SCALE_SMALL_REFERENCES sets how many small ones (1,000 by default, which
# a sanitizer build runs in about two minutes; 3,000 as in bench/).
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

data="$TESTDATA/classify"

small_references=${SCALE_SMALL_REFERENCES:-1000}
python3 - "$small_references" <<'PY'
import random, sys
from fixtures import transcript, write_fasta
rng = random.Random(20261215)
BASES = bytes(b"ACGT"[i % 4] for i in range(256))
big, small = ("chr1", 300000), [(f"scaf{i:04d}", 2000) for i in range(int(sys.argv[1]))]
refs = [big] + small
seqs = {}
for name, length in refs:
    seqs[name] = bytearray(rng.randbytes(length).translate(BASES))
genes = {}
# Splice sites of the annotated genes made canonical on their strand.
for name, length in refs:
    seq, span = seqs[name], 3000 if name == "chr1" else 2000
    genes[name] = []
    if name != "chr1" and int(name[4:]) % 3 == 2:
        continue  # missing from the annotation
    for g in range(max(1, length // span - 1)):
        base = g * span + 100
        exons = [(base, base + 199), (base + 500, base + 699), (base + 1000, base + 1299)]
        strand = "+" if (g + len(name)) % 2 else "-"
        for (s1, e1), (s2, e2) in zip(exons, exons[1:]):
            a, b = e1 + 1, s2 - 1  # first and last intron base, 0-based below
            if strand == "+":
                seq[a - 1:a + 1], seq[b - 2:b] = b"GT", b"AG"
            else:
                seq[a - 1:a + 1], seq[b - 2:b] = b"CT", b"AC"
        genes[name].append((strand, exons))
write_fasta("scale.fa", [(name, seqs[name].decode()) for name, _ in refs])

ids = []
with open("scale_ann.gtf", "w") as ann, open("scale_cage.bed", "w") as bed, \
        open("scale_sj.tab", "w") as sj:
    for name, _ in refs:
        for g, (strand, exons) in enumerate(genes[name]):
            gene = f"G{name}_{g}"
            attrs = f'gene_id "{gene}"; transcript_id "T{name}_{g}"; gene_name "N{gene}";'
            transcript(ann, name, strand, attrs, exons)
            tss = exons[0][0] if strand == "+" else exons[-1][1]
            if g % 2 == 0:
                bed.write(f"{name}\t{tss - 5}\t{tss + 5}\tp\t1\t{strand}\t{tss}\n")
            for (s1, e1), (s2, e2) in zip(exons, exons[1:]):
                code = 1 if strand == "+" else 2
                sj.write(f"{name}\t{e1 + 1}\t{s2 - 1}\t{code}\t1\t1\t{rng.randrange(40)}\t{rng.randrange(3)}\t30\n")
with open("scale.gtf", "w") as iso:
    n = 0
    for name, length in refs:
        count = 1800 if name == "chr1" else 1 + (int(name[4:]) % 2)
        records = []
        for k in range(count):
            if genes[name] and k % 4 != 3:
                strand, exons = genes[name][rng.randrange(len(genes[name]))]
                kind = k % 4
                if kind == 1:
                    exons = exons[1:]
                elif kind == 2:
                    exons = exons[:1] + exons[2:]
            else:
                strand = rng.choice("+-")
                start = 100 + rng.randrange(length - 900)
                exons = [(start, start + 99), (start + 300, start + 499)] if k % 2 else \
                        [(start, start + 150 + rng.randrange(300))]
            records.append((exons, strand))
        for exons, strand in sorted(records):
            n += 1
            tid = f"PB.{n}.1"
            ids.append(tid)
            attrs = f'gene_id "PB.{n}"; transcript_id "{tid}";'
            transcript(iso, name, strand, attrs, exons)
with open("scale_counts.tsv", "w") as counts:
    counts.write("id\ta\tb\n")
    for tid in ids:
        counts.write(f"{tid}\t{rng.randrange(50)}\t{rng.randrange(5)}\n")
PY
for f in scale_ann.gtf scale_cage.bed scale_sj.tab; do
    "$TARSEL" index "$f" >/dev/null 2>&1 || fail "index $f"
done
inputs=(scale.gtf scale_ann.gtf scale.fa --cage-peak scale_cage.bed --poly-a "$data/polyA.list"
        --coverage scale_sj.tab --fl scale_counts.tsv)
for j in 1 2 8; do
    run classify "${inputs[@]}" -d "j$j" -o ex -j "$j"
    [ "$status" -eq 0 ] || fail "-j $j: status $status: $(tail -3 "$work/err")"
    grep -v '"uuid"' "j$j/ex.report.json" >"j$j/report"
done
rows=$(($(wc -l <j1/ex_classification.txt) - 1))
[ "$rows" -eq $((1800 + small_references * 3 / 2)) ] || fail "-j 1: $rows classification rows"
for out in ex_classification.txt ex_junctions.txt ex.summary.txt report; do
    for other in j2 j8; do
        cmp -s "j1/$out" "$other/$out" || fail "$out of -j ${other#j} differs from -j 1"
    done
done
# Every kind of row is there: novel genes, TPMs, coverage and a canonical
# junction, so that the comparison above covers what the merge fills in.
python3 - j1/ex_classification.txt j1/ex_junctions.txt <<'PY' || fail "-j 1: rows lack a kind"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
assert any(r["associated_gene"].startswith("novelGene_") for r in rows)
assert any(r["FL_TPM.a"] not in ("NA", "0.00") for r in rows)
assert any(r["structural_category"] == "full-splice_match" for r in rows)
assert any(r["FSM_class"] == "C" for r in rows)
junctions = list(csv.DictReader(open(sys.argv[2]), delimiter="\t"))
assert any(j["canonical"] == "canonical" for j in junctions)
assert any(j["total_coverage_unique"] not in ("NA", "0") for j in junctions), junctions[0].keys()
PY

# With an index beside the isoform file, it is read in pieces and the tables
# are written as references complete, a scaffold's rows while later ones are
# still read, each reference's text dropped once written: the same bytes.
# With per-sample counts the junction rows go so, and the classification
# rows wait for the run's totals.
single=(scale_ann.gtf scale.fa --cage-peak scale_cage.bed --poly-a "$data/polyA.list"
        --coverage scale_sj.tab)
run classify scale.gtf "${single[@]}" -d single -o ex -j 1
[ "$status" -eq 0 ] || fail "single sample: status $status: $(tail -3 "$work/err")"
cp scale.gtf indexed.gtf
"$TARSEL" index indexed.gtf >/dev/null 2>&1 || fail "index indexed.gtf"
for j in 1 8; do
    run classify indexed.gtf "${single[@]}" -d "indexed_j$j" -o ex -j "$j"
    [ "$status" -eq 0 ] || fail "indexed, -j $j: status $status: $(tail -3 "$work/err")"
    for out in ex_classification.txt ex_junctions.txt ex.summary.txt; do
        cmp -s "single/$out" "indexed_j$j/$out" || fail "$out of the indexed input, -j $j, differs"
    done
    run classify indexed.gtf "${inputs[@]:1}" -d "counted_j$j" -o ex -j "$j"
    [ "$status" -eq 0 ] || fail "indexed with counts, -j $j: status $status: $(tail -3 "$work/err")"
    for out in ex_classification.txt ex_junctions.txt ex.summary.txt; do
        cmp -s "j1/$out" "counted_j$j/$out" || fail "$out of the indexed input with counts, -j $j, differs"
    done
done

# A failure in a late reference, while earlier ones are still in flight: a
# junction coverage line of the last scaffold whose unique count is not a
# number, and a CAGE peak line of another one with too few fields. Each
# ends the run with its message and status 1, leaves nothing in the output
# folder, and no thread keeps the process alive.
last=$(tail -1 scale.fa.fai | cut -f 1)
awk -v last="$last" 'BEGIN{OFS="\t"} $1 == last {$7 = "many"} {print}' scale_sj.tab >bad_sj.tab
grep -v "^$last	" scale_cage.bed >bad_cage.bed
printf '%s\t100\t110\n' "$last" >>bad_cage.bed
for f in bad_sj.tab bad_cage.bed; do
    "$TARSEL" index "$f" >/dev/null 2>&1 || fail "index $f"
done
for j in 1 8; do
    for bad in "--coverage bad_sj.tab:column 7 (unique reads) is 'many'" "--cage-peak bad_cage.bed:invalid BED line"; do
        option=${bad%:*}
        message=${bad#*:}
        rm -rf failed
        mkdir failed
        # shellcheck disable=SC2086
        run classify "${inputs[@]}" $option -d failed -o ex -j "$j"
        [ "$status" -eq 1 ] || fail "$option, -j $j: status $status: $(tail -3 "$work/err")"
        grep -qF "$message" "$work/err" || fail "$option, -j $j: message: $(tail -3 "$work/err")"
        [ -z "$(find failed -mindepth 1)" ] || fail "$option, -j $j: left behind: $(find failed -mindepth 1)"
    done
done

exit $((failures > 0))
