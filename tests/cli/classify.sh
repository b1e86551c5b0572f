#!/usr/bin/env bash
# tarsel classify end to end on the small example of tests/data/classify:
# exact tables, report and summary; the same outputs at -j 1 and -j 8;
# multi-sample TPM checked against python3; every bad input ending 1 with
# nothing left behind; write failures leaving no scratch folder or half file.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

data="$TESTDATA/classify"
expected="$data/expected"
inputs=("$data/isoforms.gtf" "$data/annotation.gtf" "$data/genome.fa")
evidence=(--cage-peak "$data/cage_peaks.bed" --poly-a "$data/polyA.list"
          --coverage "$data/sr_junctions.tab" --fl "$data/counts.txt")

# Novel genes take run-wide numbers in the order threads reach them; number
# them by first appearance instead so that runs compare.
normalise() {
    python3 - "$1" <<'PY'
import re, sys
seen = {}
def number(m):
    return "novelGene_" + seen.setdefault(m.group(1), str(len(seen) + 1))
text = open(sys.argv[1]).read()
sys.stdout.write(re.sub(r"novelGene_(\d+)", number, text))
PY
}

# leftovers DIR: anything in DIR besides the four outputs (scratch folders,
# temporary files).
leftovers() { find "$1" -mindepth 1 ! -name 'ex_classification.txt' ! -name 'ex_junctions.txt' \
    ! -name 'ex.report.json' ! -name 'ex.summary.txt'; }

# --- exact outputs, one thread per reference
run classify "${inputs[@]}" "${evidence[@]}" -d one -o ex -j 1
[ "$status" -eq 0 ] || fail "classify -j 1: status $status: $(cat "$work/err")"
for f in ex_classification.txt ex_junctions.txt ex.report.json ex.summary.txt; do
    if [ "$f" = ex_classification.txt ]; then
        normalise "one/$f" >"$work/actual"
    else
        grep -v '"uuid"' "one/$f" >"$work/actual"
    fi
    cmp -s "$work/actual" "$expected/$f" || fail "classify -j 1: $f differs: $(diff "$work/actual" "$expected/$f" | head -5)"
done
[ "$(wc -l <one/ex.summary.txt)" -eq 46 ] || fail "summary: not 46 lines"
[ -z "$(leftovers one)" ] || fail "classify -j 1: left behind: $(leftovers one)"
python3 -c 'import json,sys; json.load(open(sys.argv[1]))' one/ex.report.json || fail "report: not JSON"

# --- the same outputs with eight threads per reference
run classify "${inputs[@]}" "${evidence[@]}" -d eight -o ex -j 8
[ "$status" -eq 0 ] || fail "classify -j 8: status $status"
cmp -s <(normalise one/ex_classification.txt) <(normalise eight/ex_classification.txt) || fail "-j 8: classification differs"
cmp -s one/ex_junctions.txt eight/ex_junctions.txt || fail "-j 8: junctions differ"
cmp -s one/ex.summary.txt eight/ex.summary.txt || fail "-j 8: summary differs"

# --- the summary's counts agree with the table
python3 - one/ex_classification.txt one/ex.summary.txt <<'PY' || fail "summary counts disagree with the table"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
summary = open(sys.argv[2]).read().split("\n")
assert summary[0] == f"Input transcripts  : {len(rows)}", summary[0]
fsm = sum(r["structural_category"] == "full-splice_match" for r in rows)
assert summary[6].startswith(f"Full splice match       : {fsm} ("), summary[6]
PY

# --- several samples: TPM = count x 10^6 / the sample's total over the run;
# a sample without reads has TPM 0 and log10 NA; an isoform missing from the
# count table counts 0 with a warning.
run classify "${inputs[@]}" --fl "$data/counts_samples.txt" -d multi -o ex
[ "$status" -eq 0 ] || fail "multi-sample: status $status: $(cat "$work/err")"
grep -q "WARN | Isoform PB.7.1 is missing from the full-length count table; its counts are 0" "$work/err" \
    || fail "multi-sample: no warning for PB.7.1: $(cat "$work/err")"
python3 - multi/ex_classification.txt "$data/counts_samples.txt" <<'PY' || fail "multi-sample TPM"
import csv, math, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
counts = {r["id"]: r for r in csv.DictReader(open(sys.argv[2]), delimiter="\t")}
total = sum(int(counts.get(r["isoform"], {"A": 0})["A"]) for r in rows)
for r in rows:
    a = int(counts.get(r["isoform"], {"A": 0})["A"])
    assert int(r["FL.A"]) == a, r
    assert abs(float(r["FL_TPM.A"]) - a * 1e6 / total) <= 1e-3 * max(1, a * 1e6 / total), r
    if a:
        assert abs(float(r["FL_TPM.A_log10"]) - math.log10(a * 1e6 / total)) < 1e-4, r
    else:
        assert r["FL_TPM.A_log10"] == "NA", r
    assert r["FL.B"] == "0" and float(r["FL_TPM.B"]) == 0 and r["FL_TPM.B_log10"] == "NA", r
    assert int(r["fl_assoc"]) == a, r
PY

# --- bad inputs: the message, status 1, and no outputs or scratch folder
expect_failure() {  # NAME MESSAGE-PATTERN ARGS...
    local name=$1 pattern=$2
    shift 2
    rm -rf bad
    mkdir bad
    run classify "$@" -d bad -o ex
    [ "$status" -eq 1 ] || fail "$name: status $status"
    grep -qF -- "$pattern" "$work/err" || fail "$name: message: $(cat "$work/err")"
    [ -z "$(find bad -mindepth 1)" ] || fail "$name: left behind: $(find bad -mindepth 1)"
}
expect_failure "isoforms only" "Missing required reference files. See --help for usage." "$data/isoforms.gtf"
expect_failure "dataset input" "ReferenceSet dataset input is not available in this build" \
    "$data/isoforms.gtf" -r refs.referenceset.xml
cp "$data/annotation.gtf" ann.gtf
expect_failure "no .tvi" "file: 'ann.gtf.tvi' does not exist. Use 'tarsel index ann.gtf' to generate it." \
    "$data/isoforms.gtf" ann.gtf "$data/genome.fa"
cp "$data/genome.fa" g.fa
expect_failure "no .fai" "file: 'g.fa.fai' does not exist. Use 'samtools faidx g.fa' to generate it." \
    "$data/isoforms.gtf" "$data/annotation.gtf" g.fa
: >empty.gtf
expect_failure "empty isoforms" "file: 'empty.gtf' is empty" empty.gtf "$data/annotation.gtf" "$data/genome.fa"
# Header lines alone are no input either: the GFF reader refuses them.
printf '##gff-version 3\n##source x\n' >headers.gff
expect_failure "header lines only" "GFF/GTF file error" headers.gff "$data/annotation.gtf" "$data/genome.fa"
# chr1, chr2, then chr1 again
{ grep -P '^chr1\t' "$data/isoforms.gtf" | head -6; grep -P '^chr2\t' "$data/isoforms.gtf"; grep -P '^chr1\t' "$data/isoforms.gtf" | tail -3; } >unsorted.gtf
expect_failure "not grouped" "Input isoforms are not sorted as expected (grouped by reference)." \
    unsorted.gtf "$data/annotation.gtf" "$data/genome.fa"
grep -qF "Use 'tarsel sort <input>' to ensure isoforms are grouped properly." "$work/err" || fail "not grouped: advice"

# An output "directory" that is a file: nothing can be written there.
touch notadir
run classify "${inputs[@]}" -d notadir -o ex
[ "$status" -eq 1 ] || fail "unwritable output: status $status"
grep -qF "Could not create a scratch folder in output directory 'notadir'" "$work/err" || fail "unwritable output: $(cat "$work/err")"

# --- a reference missing from the FASTA is skipped with a warning
{ cat "$data/isoforms.gtf"; sed 's/^chr2/chrX/' "$data/isoforms.gtf" | grep -P '^chrX\t'; } >extra.gtf
run classify extra.gtf "$data/annotation.gtf" "$data/genome.fa" -d skip -o ex
[ "$status" -eq 0 ] || fail "missing reference: status $status"
grep -qF "WARN | Skipping reference (chrX) - missing from reference seq FASTA" "$work/err" || fail "missing reference: no FASTA warning"
grep -qF "WARN | Skipping reference (chrX) - missing from reference annotations" "$work/err" || fail "missing reference: no annotation warning"
[ "$(grep -c chrX skip/ex_classification.txt)" -eq 0 ] || fail "missing reference: rows of chrX"

# --- every reference skipped: no tables, but the report and the summary
sed 's/^chr[12]/chrX/' "$data/isoforms.gtf" >only_x.gtf
run classify only_x.gtf "$data/annotation.gtf" "$data/genome.fa" -d none -o ex
[ "$status" -eq 0 ] || fail "nothing classified: status $status: $(cat "$work/err")"
[ -e none/ex_classification.txt ] && fail "nothing classified: classification table written"
[ -e none/ex_junctions.txt ] && fail "nothing classified: junction table written"
[ "$(head -n 1 none/ex.summary.txt)" = "Input transcripts  : 0" ] || fail "nothing classified: summary"
[ "$(wc -l <none/ex.summary.txt)" -eq 46 ] || fail "nothing classified: summary not 46 lines"
[ -s none/ex.report.json ] || fail "nothing classified: no report"
[ -z "$(leftovers none)" ] || fail "nothing classified: left behind"

# --- a full disk at every size: status 1, no final name, no scratch folder
# (1024-byte blocks; the largest output, the classification table, is 4.8 kB)
for limit in 1 2 3 4; do
    rm -rf full
    mkdir full
    (trap '' XFSZ; ulimit -f "$limit"; "$TARSEL" classify "${inputs[@]}" "${evidence[@]}" -d full -o ex -j 2 >"$work/out" 2>"$work/err")
    status=$?
    [ "$status" -eq 1 ] || fail "file size limit $limit: status $status: $(cat "$work/err")"
    [ -z "$(find full -mindepth 1)" ] || fail "file size limit $limit: left behind: $(find full -mindepth 1)"
done

# --- interrupted (Ctrl-C, a scheduler's SIGTERM) once a reference's scratch
# files exist: the scratch folder goes with the process, which ends by the
# signal. The isoforms are the example's many times over, so that the run
# is still going when the signal comes.
python3 - "$data/isoforms.gtf" >many.gtf <<'PY'
import re, sys
lines = open(sys.argv[1]).read().splitlines()
for chrom in ("chr1", "chr2"):
    block = [l for l in lines if l.startswith(chrom + "\t")]
    for copy in range(6000):
        for l in block:
            print(re.sub(r'"(PB\.[0-9.]+)"', lambda m: f'"{m.group(1)}_{copy}"', l))
PY
for signal in INT TERM; do
    rm -rf stopped
    mkdir stopped
    interrupt "$signal" 'stopped/.tarsel-*/1' classify many.gtf "$data/annotation.gtf" "$data/genome.fa" -d stopped -o ex -j 2
    expected_status=$((128 + $(kill -l "$signal")))
    [ "$status" = "$expected_status" ] || fail "interrupted by SIG$signal: status $status: $(tail -3 "$work/err")"
    [ -z "$(find stopped -name '.tarsel-*')" ] || fail "interrupted by SIG$signal: left behind: $(find stopped)"
done

exit $((failures > 0))
