#!/usr/bin/env bash
# tarsel classify reads an isoform file grouped in karyotype order (chr1,
# chr2, ..., chr10), which name order scrambles (chr1, chr10, chr2, ...):
# with the file's index the annotations are loaded ahead in the file's
# order, each reference once, and the tables are those of the same file
# read without its index, whatever the thread count.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

python3 - <<'PY'
import random
from fixtures import random_bases, transcript, write_fasta
rng = random.Random(20261216)
refs = [f"chr{r}" for r in range(1, 11)]
write_fasta("g.fa", [(name, random_bases(rng, 40000)) for name in refs])
genes = {}
# The annotation in name order, as sorted annotations come.
with open("ann.gtf", "w") as ann:
    for name in sorted(refs):
        genes[name] = []
        for g in range(8):
            base = g * 4500 + 100
            exons = [(base, base + 199), (base + 500, base + 699), (base + 1000, base + 1299)]
            strand = "+-"[g % 2]
            genes[name].append((strand, exons))
            attrs = f'gene_id "G{name}_{g}"; transcript_id "T{name}_{g}"; gene_name "N{name}_{g}";'
            transcript(ann, name, strand, attrs, exons)
with open("iso.gtf", "w") as iso:
    n = 0
    for name in refs:
        records = []
        for k in range(60):
            if k % 4 != 3:
                strand, exons = rng.choice(genes[name])
                exons = exons[k % 2:]
            else:
                strand = rng.choice("+-")
                start = 100 + rng.randrange(39000)
                exons = [(start, start + 99), (start + 300, start + 499)]
            records.append((exons, strand))
        for exons, strand in sorted(records):
            n += 1
            transcript(iso, name, strand, f'gene_id "PB.{n}"; transcript_id "PB.{n}.1";', exons)
PY
"$TARSEL" index ann.gtf >/dev/null 2>&1 || fail "index ann.gtf"
cp iso.gtf unindexed.gtf
"$TARSEL" index iso.gtf >/dev/null 2>&1 || fail "index iso.gtf"

classify() { # DIR ISOFORMS J
    run classify "$2" ann.gtf g.fa -d "$1" -o ex -j "$3" --log-level DEBUG
}
# The references whose annotations were loaded, in the order of the loads.
loads() { sed -n 's/.*Loaded the annotations of reference //p' "$work/err"; }
# Each reference once; chr10 after chr2 to chr9 (a load on the reading
# thread may end before one on the pool that began earlier), never where its
# name would put it.
check_loads() { # WHAT
    [ "$(loads | sort | tr '\n' ' ')" = "chr1 chr10 chr2 chr3 chr4 chr5 chr6 chr7 chr8 chr9 " ] ||
        fail "$1 loads $(loads | tr '\n' ' ')"
    loads | tail -n 2 | grep -qx chr10 || fail "$1 loads chr10 early: $(loads | tr '\n' ' ')"
}

classify plain unindexed.gtf 1
[ "$status" -eq 0 ] || fail "without an index: status $status: $(tail -3 "$work/err")"
check_loads "without an index"
for j in 1 2 8; do
    classify "j$j" iso.gtf "$j"
    [ "$status" -eq 0 ] || fail "-j $j: status $status: $(tail -3 "$work/err")"
    for out in ex_classification.txt ex_junctions.txt ex.summary.txt; do
        cmp -s "plain/$out" "j$j/$out" || fail "$out of -j $j differs from the unindexed one"
    done
    check_loads "-j $j"
done
rows=$(($(wc -l <plain/ex_classification.txt) - 1))
[ "$rows" -eq 600 ] || fail "$rows classification rows"

exit $((failures > 0))
