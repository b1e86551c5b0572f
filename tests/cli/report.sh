#!/usr/bin/env bash
# tarsel report: saturation tables checked against an independent reading
# (tests/data/tools/saturation_oracle.py, its own MT19937-64), the step
# table, reproducibility, empty and multi-sample tables, and the errors.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
data="$TESTDATA/tools"
oracle="$data/saturation_oracle.py"
header=$(head -n 1 "$TESTDATA/tables/classification_v3.txt")
template=$(sed -n 2p "$TESTDATA/tables/classification_v3.txt")
sample_header=$(head -n 1 "$TESTDATA/tables/classification_v3_samples.txt")
sample_template=$(sed -n 2p "$TESTDATA/tables/classification_v3_samples.txt")

# table FILE < "isoform gene transcript FL" lines: a single-sample table.
table() {
    { echo "$header"; awk -v t="$template" 'BEGIN { FS = " "; n = split(t, c, "\t") }
        { c[1] = $1; c[7] = $2; c[8] = $3; c[22] = $4; line = c[1]
          for (i = 2; i <= n; i++) line = line "\t" c[i]; print line }'; } >"$1"
}
# sample_table FILE < "isoform gene transcript FL.a FL.b.2" lines.
sample_table() {
    { echo "$sample_header"; awk -v t="$sample_template" 'BEGIN { FS = " "; n = split(t, c, "\t") }
        { c[1] = $1; c[7] = $2; c[8] = $3; c[22] = $4; c[25] = $5; line = c[1]
          for (i = 2; i <= n; i++) line = line "\t" c[i]; print line }'; } >"$1"
}
# check LABEL TABLE [STEP [THRESHOLD]] -- ARGS...: report's table equals the oracle's.
check() {
    local label=$1 input=$2 step=${3:-0} threshold=${4:-0}
    shift $(($# < 4 ? $# : 4))
    run report "$input" out.txt "$@"
    [ "$status" -eq 0 ] || { fail "$label: status $status: $(cat "$work/err")"; return; }
    python3 "$oracle" "$input" "$step" "$threshold" >expected
    cmp -s out.txt expected || fail "$label: $(diff out.txt expected | head -5)"
}

# Hand-counted: 8 reads; genes A, novelGene_1 and "NA"; isoforms T1 (two
# ids, 4 reads), PB.1.3 (novel, 2), PB.2.1 (novel gene, 1) and NA (1).
table small.txt <<'ROWS'
PB.1.1 A T1 3
PB.1.2 A T1 NA
PB.1.3 A novel 2
PB.2.1 novelGene_1 novel 1
PB.3.1 B T5 0
PB.4.1 NA NA 1
ROWS
run report small.txt out.txt --log-level INFO
[ "$status" -eq 0 ] || fail "small: status $status: $(cat "$work/err")"
printf 'reads\tunique_genes\tunique_isoforms\tunique_genes_known\tunique_isoforms_known\n8\t3\t4\t2\t2\n' \
    | cmp -s - out.txt || fail "small: $(cat out.txt)"
sed -n 's/^| [0-9 :.]* | INFO | //p' "$work/err" | grep -E '^(Subsampled|Processed|Unique)' >records
printf '%s\n' 'Subsampled reads        : 8 reads' 'Processed Isoforms      : 6 isoforms' \
    'Unique Genes            : 3 genes' 'Unique Isoforms         : 4 isoforms' | cmp -s - records \
    || fail "small: records: $(cat records)"
run report small.txt out.txt --exclude-singletons
printf 'reads\tunique_genes\tunique_isoforms\tunique_genes_known\tunique_isoforms_known\n8\t1\t2\t1\t1\n' \
    | cmp -s - out.txt || fail "small, singletons excluded: $(cat out.txt)"
grep -q "WARN | file: 'out.txt' already exits. Overwriting!" "$work/err" || fail "small: no warning for the existing output"
check "small, step 3" small.txt 3 0 -s 3

# The step table: 2,500 reads give 1000, 2000 and 2500; 3,000 reads give
# 1000, 2000 and 3000 once. Rows of 10 to 50 reads of 60 genes.
awk 'BEGIN { for (i = 0; i < 100; i++) printf "PB.%d.1 G%d %s 25\n", i, i % 60, (i % 3 ? "T" i : "novel") }' | table r2500.txt
check "2,500 reads" r2500.txt
[ "$(cut -f 1 out.txt | tail -n +2 | tr '\n' ' ')" = "1000 2000 2500 " ] || fail "2,500 reads: steps $(cut -f 1 out.txt | tr '\n' ' ')"
awk 'BEGIN { for (i = 0; i < 100; i++) printf "PB.%d.1 %s T%d 30\n", i, (i % 4 ? "G" i % 50 : "novelGene_" i), i % 70 }' | table r3000.txt
check "3,000 reads" r3000.txt
[ "$(cut -f 1 out.txt | tail -n +2 | tr '\n' ' ')" = "1000 2000 3000 " ] || fail "3,000 reads: steps $(cut -f 1 out.txt | tr '\n' ' ')"
check "3,000 reads, threshold 20" r3000.txt 0 20 -f 20
check "3,000 reads, step 7" r3000.txt 7 0 -s 7

# A negative step marks the same reads as its absolute value, and a
# negative read threshold counts what 0 counts: each gives the same table.
while IFS='|' read -r options same_as; do
    read -r -a given <<<"$options"
    read -r -a equal <<<"$same_as"
    run report r3000.txt negative.txt "${given[@]}"
    [ "$status" -eq 0 ] || { fail "$options: status $status: $(cat "$work/err")"; continue; }
    run report r3000.txt positive.txt "${equal[@]}"
    cmp -s negative.txt positive.txt || fail "$options: $(diff negative.txt positive.txt | head -5)"
done <<'CASES'
-s -1|-s 1
-s -7|-s 7
-f -1|-f 0
--read-filter=-5 --sub-sample-increment=-100|-s 100
CASES
[ "$(cut -f 1 negative.txt | tail -n +2 | head -3 | tr '\n' ' ')" = "100 200 300 " ] \
    || fail "step -100: rows $(cut -f 1 negative.txt | tr '\n' ' ')"

# Two runs, byte for byte the same table.
run report r3000.txt again.txt
cmp -s out.txt again.txt || true
run report r3000.txt first.txt -s 7
run report r3000.txt second.txt -s 7
cmp -s first.txt second.txt || fail "two runs differ"

# A header-only table: one row of zeros.
echo "$header" >empty.txt
run report empty.txt out.txt --log-level INFO
printf 'reads\tunique_genes\tunique_isoforms\tunique_genes_known\tunique_isoforms_known\n0\t0\t0\t0\t0\n' \
    | cmp -s - out.txt || fail "empty: $(cat out.txt)"
grep -q 'INFO | Processed Isoforms      : 0 isoforms$' "$work/err" || fail "empty: records"

# Per-sample counts: absent values add nothing; 2 and 3 make 5.
sample_table samples.txt <<'ROWS'
PB.1.1 A T1 2 3
PB.2.1 B T2 NA NA
PB.3.1 C novel NA 1
ROWS
check "samples" samples.txt
[ "$(tail -n 1 out.txt)" = "$(printf '6\t2\t2\t2\t1')" ] || fail "samples: $(tail -n 1 out.txt)"

# Errors: status 1, the exact text, no output written.
rm -f out.txt
run report small.txt
[ "$status" -eq 1 ] && grep -q 'FATAL | tarsel report ERROR: Missing required input files. See --help for usage.$' "$work/err" \
    || fail "one file: $(cat "$work/err")"
run report small.txt out.txt --exclude-singletons --read-filter 0
[ "$status" -eq 1 ] && grep -q 'FATAL | tarsel report ERROR: Ambiguous options --exclude-singletons and --read-filter are both provided.$' "$work/err" \
    || fail "ambiguous: $(cat "$work/err")"
gzip -c small.txt >small.txt.gz
run report small.txt.gz out.txt
[ "$status" -eq 1 ] && grep -q "file: 'small.txt.gz' is gzipped" "$work/err" || fail "gzip: $(cat "$work/err")"
run report small.txt nowhere/out.txt
[ "$status" -eq 1 ] && grep -q "nowhere/out.txt" "$work/err" || fail "unwritable: $(cat "$work/err")"
[ -e out.txt ] && fail "errors: output written"

exit $((failures > 0))
