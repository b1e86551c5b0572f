#!/usr/bin/env bash
# tarsel filter: the six outputs of a filter run on a table whose rows meet
# each rule once (two rows share an id), an isoform file that repeats its
# transcripts, the switches, an empty table, and the runs refused before
# anything is written.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
data="$TESTDATA/filter"
expected="$data/expected"

fresh() {
    rm -rf "$work/run" && mkdir "$work/run" && cd "$work/run" || exit 1
    cp "$data"/run_classification.txt "$data"/run_junctions.txt "$data"/run.gtf .
}
same() {  # same LABEL EXPECTED ACTUAL
    cmp -s "$2" "$3" || fail "$1: $(basename "$3") differs: $(diff "$2" "$3" | head -5)"
}
masked_json() { sed 's/"uuid": "[^"]*"/"uuid": "UUID"/' "$1"; }

label="default run"
fresh
run filter run_classification.txt -i run.gtf
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
for f in run_classification.filtered_lite_classification.txt run_classification.filtered_lite_junctions.txt \
         run_classification.filtered_lite_reasons.txt run.filtered_lite.gtf run_classification.filtered.summary.txt; do
    same "$label" "$expected/default/$f" "$f"
done
masked_json run_classification.filtered.report.json | same "$label" "$expected/default/run_classification.filtered.report.json" -
python3 -m json.tool run_classification.filtered.report.json >/dev/null || fail "$label: JSON does not load"
ls ./*.tmp ./*.tmp.* >/dev/null 2>&1 && fail "$label: temporary files left"
# TPM is computed anew over the passing rows: each sample sums to a million.
python3 - <<'PY' || fail "$label: TPM sums"
import csv
rows = list(csv.DictReader(open("run_classification.filtered_lite_classification.txt"), delimiter="\t"))
for s in ("s1", "s2"):
    total = sum(float(r[f"FL_TPM.{s}"]) for r in rows)
    assert abs(total - 1e6) < 1, (s, total)
PY
# Each removed row is listed once with its reason and is not in the table.
cut -d, -f1 run_classification.filtered_lite_reasons.txt | grep -v '^#' | grep -v filtered_isoform | sort >removed
cut -f1 run_classification.filtered_lite_classification.txt | tail -n +2 | sort >kept
[ "$(cat removed kept | wc -l)" -eq 8 ] || fail "$label: kept + removed is not the input"
grep -q "repeat" "$work/err" && fail "$label: $(cat "$work/err")"

# An isoform file joined with a copy of itself: the run goes on and writes
# each kept transcript twice, as it stands, but says so, naming the first
# repeated id and its lines.
label="isoform file joined with its copy"
fresh
cat run.gtf run.gtf >doubled.gtf
run filter run_classification.txt -i doubled.gtf --skip-junctions
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
cat "$expected/default/run.filtered_lite.gtf" "$expected/default/run.filtered_lite.gtf" \
    | same "$label" - doubled.filtered_lite.gtf
grep -qxF "isoform file 'doubled.gtf': ids of kept transcripts repeat, and each is written as often as it stands (two copies of the file joined repeat every one): 'PB.1.1' on lines 1 and 25, and 3 more repeat(s)" \
    <(sed -n 's/^| [0-9]\{8\} [0-9:.]* | WARN | //p' "$work/err") || fail "$label: $(cat "$work/err")"

label="switches"
fresh
run filter run_classification.txt --mono-exon --skip-junctions --min-cov 1 -a 0.7
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
for f in run_classification.filtered_lite_classification.txt run_classification.filtered_lite_reasons.txt \
         run_classification.filtered.summary.txt; do
    same "$label" "$expected/mono/$f" "$f"
done
[ -e run_classification.filtered_lite_junctions.txt ] && fail "$label: junctions written"
[ -e run.filtered_lite.gtf ] && fail "$label: isoforms written"

# The coverage rule: a row that is not all-canonical and has no coverage
# value counts as coverage -1, so it is removed under a min-cov of 0 and
# kept under -1 or less. PB.4.1 loses its coverage; PB.4.2 its coverage and
# its all_canonical value.
label="min-cov below 0"
fresh
awk -F'\t' -v OFS='\t' 'NR == 1 { for (i = 1; i <= NF; i++) column[$i] = i }
    $1 == "PB.4.1" || $1 == "PB.4.2" { $column["min_cov"] = "NA" }
    $1 == "PB.4.2" { $column["all_canonical"] = "NA" } { print }' \
    "$data/run_classification.txt" >run_classification.txt
while read -r min_cov removed; do
    run filter run_classification.txt --skip-junctions --min-cov "$min_cov"
    [ "$status" -eq 0 ] || { fail "$label $min_cov: status $status: $(cat "$work/err")"; continue; }
    low=$(grep ',LowCoverage/Non-Canonical$' run_classification.filtered_lite_reasons.txt | cut -d, -f1 | paste -sd ' ' -)
    [ "$low" = "$removed" ] || fail "$label $min_cov: removed for coverage: '$low', expected '$removed'"
    grep -qx "# min_cov cutoff: $min_cov" run_classification.filtered_lite_reasons.txt \
        || fail "$label $min_cov: $(head -4 run_classification.filtered_lite_reasons.txt)"
done <<'CASES'
3 PB.4.1 PB.4.2
0 PB.4.1 PB.4.2
-1
-2147483648
CASES
for id in PB.4.1 PB.4.2; do
    grep -q "^$id"$'\t' run_classification.filtered_lite_classification.txt || fail "$label: $id not kept"
done

label="empty table"
fresh
head -1 "$data/run_classification.txt" >run_classification.txt
run filter run_classification.txt -i run.gtf
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
same "$label" run_classification.txt run_classification.filtered_lite_classification.txt
[ "$(wc -l <run_classification.filtered_lite_reasons.txt)" -eq 5 ] || fail "$label: reasons"
[ "$(wc -l <run_classification.filtered_lite_junctions.txt)" -eq 1 ] || fail "$label: junctions"
[ -s run.filtered_lite.gtf ] && fail "$label: isoforms written"
grep -q "^Input   : 0$" run_classification.filtered.summary.txt || fail "$label: summary"

# Refused runs end 1 and leave every file as it was.
refused() {  # refused LABEL MESSAGE ARGS...
    local name=$1 message=$2
    shift 2
    local before
    before=$(ls -l)
    run filter "$@"
    [ "$status" -eq 1 ] || fail "$name: status $status"
    grep -qF -- "$message" "$work/err" || fail "$name: $(cat "$work/err")"
    [ "$(ls -l)" = "$before" ] || fail "$name: files changed: $(ls)"
}
fresh
cp run_classification.txt plain.txt
refused "name without the suffix" "Expected a classification file name ending in '_classification.txt', got 'plain.txt'" plain.txt --skip-junctions
cp run.gtf run.gff3
refused "isoform suffix" "Expected GFF/GTF format for isoform file 'run.gff3' (its name must end in .gff or .gtf)" run_classification.txt -i run.gff3
rm run.gff3
# Isoforms of the wrong kind are named for what they are, whatever their
# name: alignments (a BAM renamed .gtf too), gzip, an empty file, a folder.
printf '@HD\tVN:1.6\n@SQ\tSN:chr1\tLN:100\nr1\t4\t*\t0\t0\t*\t*\t0\t0\tACGT\tIIII\n' >reads.sam
samtools view -b -o reads.bam reads.sam 2>/dev/null || fail "samtools view"
cp reads.bam renamed.gtf
gzip -c run.gtf >run.gtf.gz
: >empty.gtf
mkdir folder.gtf
while IFS='|' read -r file what; do
    refused "isoforms $file" "tarsel filter ERROR: file: '$file' $what" run_classification.txt -i "$file"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "isoforms $file: more than one line: $(cat -v "$work/err")"
done <<'CASES'
reads.bam|is a BAM file (alignments), not the plain text this input must be
renamed.gtf|is a BAM file (alignments), not the plain text this input must be
reads.sam|is a SAM file (alignments), not the plain text this input must be
empty.gtf|is empty
folder.gtf|is a directory, not a file
CASES
refused "isoforms run.gtf.gz" "tarsel filter ERROR: file: 'run.gtf.gz' is gzipped." run_classification.txt -i run.gtf.gz
rm -r reads.sam reads.bam renamed.gtf run.gtf.gz empty.gtf folder.gtf
rm run_junctions.txt
refused "missing junctions" "file: 'run_junctions.txt' does not exist. filter reads the junction table from beside the classification table 'run_classification.txt'; --skip-junctions filters without it." run_classification.txt
fresh
printf 'isoform\tsomething\nPB.1\tx\n' >run_classification.txt
refused "not a classification table" "classification table 'run_classification.txt' has no column 'length' in its header (line 1): every row needs one, as its empty cell does not read" run_classification.txt --skip-junctions

# An output that cannot be written fails the run, naming the file, and no
# file stays behind under its name or a temporary one; a file-size limit
# stands in for a full disk (stderr goes through a pipe, which it spares).
label="full disk"
fresh
before=$(ls -l)
(ulimit -f 0; trap '' XFSZ; exec "$TARSEL" filter run_classification.txt -i run.gtf) \
    2> >(cat >"$work/err") >/dev/null
status=$?
wait
[ "$status" -eq 1 ] || fail "$label: status $status"
grep -q "run_classification.filtered_lite_reasons.txt" "$work/err" || fail "$label: $(cat "$work/err")"
grep -q "File too large" "$work/err" || fail "$label: $(cat "$work/err")"
[ "$(ls -l)" = "$before" ] || fail "$label: files changed: $(ls)"

exit $((failures > 0))
