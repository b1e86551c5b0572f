#!/usr/bin/env bash
# An isoform file whose reference comes back after another one is not
# grouped by reference: classify stops at the first isoform that returns,
# naming it and its reference, exits non-zero and publishes nothing,
# whether the isoform opens a run of its reference or follows others of it,
# at every thread count.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

python3 - <<'PY'
import random
from fixtures import random_bases, transcript, write_fasta
rng = random.Random(20261216)
write_fasta("g.fa", [(name, random_bases(rng, 20000)) for name in ("chr1", "chr2")])
with open("ann.gtf", "w") as ann:
    for name in ("chr1", "chr2"):
        transcript(ann, name, "+", f'gene_id "G{name}"; transcript_id "T{name}"; gene_name "N{name}";',
                   [(1000, 1199), (1600, 1799)])

def isoforms(path, layout):
    with open(path, "w") as iso:
        for n, name in enumerate(layout):
            start = 500 + 700 * n
            transcript(iso, name, "+", f'gene_id "PB.{n}"; transcript_id "PB.{n}.1";',
                       [(start, start + 199), (start + 400, start + 599)])

# The straggler alone, and after three of chr1 and two of chr2.
isoforms("alone.gtf", ["chr1", "chr2", "chr1"])
isoforms("run.gtf", ["chr1", "chr1", "chr1", "chr2", "chr2", "chr1", "chr1"])
PY
"$TARSEL" index ann.gtf >/dev/null 2>&1 || fail "index ann.gtf"

for input in alone:PB.2.1 run:PB.5.1; do
    name=${input%%:*}
    straggler=${input#*:}
    for j in 1 4; do
        run classify "$name.gtf" ann.gtf g.fa -d "out$name$j" -o ex -j "$j"
        [ "$status" -ne 0 ] || fail "$name, -j $j: status 0"
        grep -q "Isoform '$straggler' on reference 'chr1' is noncontiguous" "$work/err" ||
            fail "$name, -j $j: no message naming $straggler: $(tail -3 "$work/err")"
        if [ -d "out$name$j" ] && [ -n "$(ls -A "out$name$j")" ]; then
            fail "$name, -j $j: left $(ls "out$name$j")"
        fi
    done
done

exit $((failures > 0))
