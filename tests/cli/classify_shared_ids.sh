#!/usr/bin/env bash
# Template switching and the junction flags of an isoform come from its own
# junction rows, unless another isoform of the reference has the same id:
# then the rows of the id count together. A file of distinct ids and the
# same file with one more isoform that repeats an id (a mono-exon one, at
# the end) give the same rows for every other isoform, whichever way the
# reference is merged, at every thread count; the added isoform takes the
# flags of the id's junctions.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

python3 - <<'PY'
import random
from fixtures import gtf, random_bases, transcript, write_fasta
rng = random.Random(20261215)
length = 120000
bases = list(random_bases(rng, length))

def plant_repeat(start, end):
    # The same eight bases just before the intron and just before its end
    # (1-based intron start..end): a direct repeat across the junction.
    repeat = "".join(rng.choice("ACGT") for _ in range(8))
    bases[start - 9:start - 1] = repeat
    bases[end - 8:end] = repeat

genes = []
with open("ann.gtf", "w") as ann:
    for g in range(length // 3000 - 1):
        base = g * 3000 + 200
        exons = [(base, base + 199), (base + 600, base + 799), (base + 1200, base + 1499)]
        strand = "+-"[g % 2]
        genes.append((strand, exons))
        transcript(ann, "chr1", strand, f'gene_id "G{g}"; transcript_id "T{g}"; gene_name "N{g}";',
                   exons)
records = []
for k in range(400):
    strand, exons = genes[k % len(genes)]
    if k % 4 == 3:
        start = 100 + rng.randrange(length - 2000)
        exons = [(start, start + 99), (start + 300 + rng.randrange(200), start + 899)]
        strand = rng.choice("+-")
    elif k % 4 == 2:
        exons = exons[1:]
    records.append((exons, strand))
records.sort()
# A repeat across every fifth isoform's first junction.
for n, (exons, strand) in enumerate(records):
    if n % 5 == 0:
        plant_repeat(exons[0][1] + 1, exons[1][0] - 1)
write_fasta("g.fa", [("chr1", "".join(bases))])
with open("distinct.gtf", "w") as iso:
    for n, (exons, strand) in enumerate(records):
        transcript(iso, "chr1", strand, f'gene_id "PB.{n}"; transcript_id "PB.{n}.1";', exons)
# The id of the first isoform with a planted repeat, once more on a single
# exon past every other isoform.
last = max(e for exons, _ in records for _, e in exons)
with open("shared.gtf", "w") as iso:
    iso.write(open("distinct.gtf").read())
    transcript(iso, "chr1", records[0][1], 'gene_id "PB.0"; transcript_id "PB.0.1";',
               [(last + 100, last + 400)])
PY
"$TARSEL" index ann.gtf >/dev/null 2>&1 || fail "index ann.gtf"

for j in 1 4; do
    for input in distinct shared; do
        run classify "$input.gtf" ann.gtf g.fa -d "$input$j" -o ex -j "$j"
        [ "$status" -eq 0 ] || fail "$input, -j $j: status $status: $(tail -3 "$work/err")"
    done
    cmp -s "distinct$j/ex_junctions.txt" "shared$j/ex_junctions.txt" ||
        fail "-j $j: the junction rows differ"
    head -n -1 "shared$j/ex_classification.txt" | cmp -s - "distinct$j/ex_classification.txt" ||
        fail "-j $j: the classification rows of the distinct ids differ"
    python3 - "shared$j/ex_classification.txt" "shared$j/ex_junctions.txt" <<'PY' ||
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
junctions = [j for j in csv.DictReader(open(sys.argv[2]), delimiter="\t")]
first, added = rows[0], rows[-1]
assert first["isoform"] == added["isoform"] == "PB.0.1", (first["isoform"], added["isoform"])
assert first["RTS_stage"] == "TRUE", first["RTS_stage"]
# The mono-exon isoform takes its id's flags, not the absent ones of an
# isoform without junctions.
assert added["exons"] == "1"
assert added["RTS_stage"] == "TRUE", added["RTS_stage"]
assert added["all_canonical"] == first["all_canonical"] != "NA", added["all_canonical"]
flagged = sum(j["RTS_junction"] == "TRUE" for j in junctions)
assert 40 <= flagged, flagged
PY
        fail "-j $j: the flags of the shared id"
done

# A reference large enough that its rows are merged in shards, one task
# each, with ids that come back far apart: every row of an id lands in its
# id's shard, so -j 8 writes what -j 1 (one shard) does, and the rows of a
# shared id switch templates where any junction of the id does.
python3 - <<'PY'
import random
from fixtures import transcript
rng = random.Random(20261216)
records = []
for n in range(40000):
    start = 100 + rng.randrange(118000)
    exons = [(start, start + 99), (start + 300 + rng.randrange(200), start + 899)]
    if n % 3 == 0:
        exons.append((start + 1200, start + 1299))
    records.append((exons, rng.choice("+-")))
records.sort()
with open("large.gtf", "w") as iso:
    for n, (exons, strand) in enumerate(records):
        name = n if n % 37 != 36 else rng.randrange(n)
        transcript(iso, "chr1", strand, f'gene_id "PB.{name}"; transcript_id "PB.{name}.1";',
                   exons)
PY
for j in 1 8; do
    run classify large.gtf ann.gtf g.fa -d "large$j" -o ex -j "$j"
    [ "$status" -eq 0 ] || fail "large, -j $j: status $status: $(tail -3 "$work/err")"
done
for out in ex_classification.txt ex_junctions.txt ex.summary.txt; do
    cmp -s "large1/$out" "large8/$out" || fail "large: $out of -j 8 differs from -j 1"
done
python3 - large8/ex_classification.txt large8/ex_junctions.txt <<'PY' || fail "large: the flags of shared ids"
import csv, sys, collections
rows = collections.defaultdict(list)
for r in csv.DictReader(open(sys.argv[1]), delimiter="\t"):
    rows[r["isoform"]].append(r["RTS_stage"])
switches = collections.defaultdict(bool)
for j in csv.DictReader(open(sys.argv[2]), delimiter="\t"):
    switches[j["isoform"]] |= j["RTS_junction"] == "TRUE"
shared = {i: s for i, s in rows.items() if len(s) > 1}
assert len(shared) > 900, len(shared)
bad = [(i, s) for i, s in shared.items() if set(s) != {"TRUE" if switches[i] else "FALSE"}]
assert not bad, (len(bad), bad[:3])
PY

exit $((failures > 0))
