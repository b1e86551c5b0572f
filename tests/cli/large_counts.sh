#!/usr/bin/env bash
# Full-length counts as large as an int32 holds: classify sums them in 64
# bits, so the run (a sanitizer build stops on a wrapped int) ends 0 and its
# report and summary give the true totals, which python3 recomputes from the
# classification table.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

data="$TESTDATA/classify"
inputs=("$data/isoforms.gtf" "$data/annotation.gtf" "$data/genome.fa")
max=2147483647

# Single sample: two isoforms at the int32 maximum, the rest as they were.
awk -v OFS='\t' -v max="$max" '$1 == "PB.1.1" || $1 == "PB.2.1" { $2 = max } { print }' \
    "$data/counts.txt" >counts.txt
run classify "${inputs[@]}" --fl counts.txt -d single -o ex
[ "$status" -eq 0 ] || fail "single sample: status $status: $(cat "$work/err")"
python3 - single/ex_classification.txt single/ex.report.json single/ex.summary.txt <<'PY' \
    || fail "single sample: totals differ"
import csv, json, sys
table, report, summary = sys.argv[1:]
rows = list(csv.DictReader(open(table), delimiter="\t"))
reads = sum(int(r["FL"]) for r in rows if r["FL"] != "NA")
assert reads > 2**32, reads
attributes = {a["id"]: a["value"] for a in json.load(open(report))["attributes"]}
assert attributes["flnc_mapped_genome"] == reads, (attributes["flnc_mapped_genome"], reads)
catalog = ("full-splice_match", "incomplete-splice_match", "novel_in_catalog", "novel_not_in_catalog")
in_catalog = sum(int(r["FL"]) for r in rows if r["FL"] != "NA" and r["structural_category"] in catalog)
assert attributes["flnc_mapped_transcriptome"] == in_catalog, (attributes, in_catalog)
fsm = sum(int(r["FL"]) for r in rows if r["FL"] != "NA" and r["structural_category"] == "full-splice_match")
lines = open(summary).read().split("Classifications, by read")[1].splitlines()
expected = "Full splice match       : %d (%.2f%%)" % (fsm, fsm / reads * 100)
assert expected in lines, (expected, lines[:4])
PY

# Two samples, one of them holding the maximum twice: its total and TPM
# values come from a 64-bit sum.
awk -v OFS='\t' -v max="$max" '$1 == "PB.1.1" || $1 == "PB.2.1" { $2 = max } { print }' \
    "$data/counts_samples.txt" >samples.txt
run classify "${inputs[@]}" --fl samples.txt -d multi -o ex
[ "$status" -eq 0 ] || fail "two samples: status $status: $(cat "$work/err")"
python3 - multi/ex_classification.txt multi/ex.report.json <<'PY' || fail "two samples: totals differ"
import csv, json, sys
table, report = sys.argv[1:]
rows = list(csv.DictReader(open(table), delimiter="\t"))
samples = [c[3:] for c in rows[0] if c.startswith("FL.")]
by_sample = json.load(open(report))["tables"][0]["columns"]
column = {c["id"]: c["values"] for c in by_sample}
for i, sample in enumerate(samples):
    total = sum(int(r["FL." + sample]) for r in rows)
    assert column["flnc_mapped_genome"][i] == total, (sample, column["flnc_mapped_genome"][i], total)
    for r in rows:
        tpm = float(r["FL_TPM." + sample])
        expected = int(r["FL." + sample]) * 1e6 / total if total else 0.0
        assert abs(tpm - expected) <= 1e-3 * max(1.0, expected), (sample, r["isoform"], tpm, expected)
assert sum(int(r["FL." + samples[0]]) for r in rows) > 2**32
PY

exit $((failures > 0))
