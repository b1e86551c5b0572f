#!/usr/bin/env bash
# Inputs that run but cannot be what the user meant: classify finishes
# (status 0) and says so in exactly the warnings listed for each case.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

data="$TESTDATA/classify"
inputs=("$data/isoforms.gtf" "$data/annotation.gtf" "$data/genome.fa")

# warnings_are WHAT EXPECTED: status 0 and the run's WARN texts, in order.
warnings_are() {
    [ "$status" -eq 0 ] || fail "$1: status $status: $(cat "$work/err")"
    sed -n 's/^| [0-9]\{8\} [0-9:.]* | WARN | //p' "$work/err" >"$work/warnings"
    [ "$(cat "$work/warnings")" = "$2" ] || fail "$1: got
$(cat "$work/err")
expected
$2"
}

# Full-length counts whose ids name no isoform, or only some.
printf 'hxid\tcount_fl\nX.1\t3\nX.2\t4\n' >foreign.txt
run classify "${inputs[@]}" --fl foreign.txt -d foreign
warnings_are "no count id matches" \
    "full-length counts foreign.txt: 17 isoforms are missing from the table; their counts are 0: PB.1.1, PB.1.2, PB.1.3, PB.1.4, PB.1.5 and 12 more
0 of 2 count ids match an isoform (full-length counts foreign.txt)"
printf 'id\tA\nPB.1.1\t3\nX.2\t4\nX.3\t1\n' >partly.txt
run classify "${inputs[@]}" --fl partly.txt -d partly
warnings_are "some count ids match" \
    "full-length counts partly.txt: 16 isoforms are missing from the table; their counts are 0: PB.1.2, PB.1.3, PB.1.4, PB.1.5, PB.1.6 and 11 more
1 of 3 count ids match an isoform (full-length counts partly.txt)"

# CAGE peaks whose peak position is outside their own interval (the second
# and third lines), same widths so that the index still points right.
sed -e '2s/\t5498$/\t5598/' -e '3s/\t7001$/\t6001/' "$data/cage_peaks.bed" >cage.bed
cp "$data/cage_peaks.bed.tvi" cage.bed.tvi
run classify "${inputs[@]}" --cage-peak cage.bed -d cage
warnings_are "CAGE peaks outside" \
    "CAGE peak file 'cage.bed': 2 peaks have a peak position (column 7) outside their own [start, end), the first on line 2"

# same_outputs WHAT DIR1 DIR2: the tables and report of two runs agree
# (but for the report's uuid, new in every run).
same_outputs() {
    local out
    for out in ex_classification.txt ex_junctions.txt ex.summary.txt; do
        cmp -s "$2/$out" "$3/$out" || fail "$1: $out differs between $2 and $3"
    done
    cmp -s <(grep -v '"uuid"' "$2/ex.report.json") <(grep -v '"uuid"' "$3/ex.report.json") \
        || fail "$1: ex.report.json differs between $2 and $3"
}

# Isoforms missing from a table of samples: one warning for the table, the
# first ids in the tables' order (chr1's, then chr2's) whatever -j.
grep -v '^PB\.4\.1\s\|^PB\.5\.1\s' "$data/counts_samples.txt" >fewer.txt
for j in 1 4; do
    run classify "${inputs[@]}" --fl fewer.txt -d "fewer$j" -o ex -j "$j"
    warnings_are "isoforms missing from the counts, -j $j" \
        "full-length counts fewer.txt: 3 isoforms are missing from the table; their counts are 0: PB.4.1, PB.5.1, PB.7.1"
done
same_outputs "isoforms missing from the counts" fewer1 fewer4
# ... and from a one-sample table, as from one of samples: rows missing, or
# the header alone.
grep -v '^PB\.4\.1\s\|^PB\.5\.1\s' "$data/counts.txt" >fewer_one.txt
head -n 1 "$data/counts.txt" >header_one.txt
while IFS='|' read -r table warning; do
    for j in 1 4; do
        run classify "${inputs[@]}" --fl "$table" -d "${table%.txt}$j" -o ex -j "$j"
        warnings_are "isoforms missing from $table, -j $j" "full-length counts $table: $warning"
    done
    same_outputs "isoforms missing from $table" "${table%.txt}1" "${table%.txt}4"
done <<'CASES'
fewer_one.txt|2 isoforms are missing from the table; their counts are 0: PB.4.1, PB.5.1
header_one.txt|17 isoforms are missing from the table; their counts are 0: PB.1.1, PB.1.2, PB.1.3, PB.1.4, PB.1.5 and 12 more
CASES

# Count cells read as the whole number they begin with (IsoQuant writes
# decimal counts): one warning for the table, whatever -j, with the first.
awk -v OFS='\t' 'NR == 3 { $2 = "2.50" } NR == 5 { $2 = "1e3" } { print }' \
    "$data/counts.txt" >decimal.txt
for j in 1 4; do
    run classify "${inputs[@]}" --fl decimal.txt -d "decimal$j" -o ex -j "$j"
    warnings_are "decimal counts, -j $j" \
        "full-length counts decimal.txt: 2 cells were read as the whole number they begin with, the text after it dropped: '2.50' on line 3 read as 2 (the first)"
done
same_outputs "decimal counts" decimal1 decimal4
# ... as they always were: the tables are those of the whole numbers.
awk -v OFS='\t' 'NR == 3 { $2 = "2" } NR == 5 { $2 = "1" } { print }' \
    "$data/counts.txt" >whole.txt
run classify "${inputs[@]}" --fl whole.txt -d whole -o ex
warnings_are "whole counts" ""
cmp -s whole/ex_classification.txt decimal1/ex_classification.txt || fail "decimal counts: not read as whole numbers"
printf 'id\tA\nPB.1.1\t7 \nPB.1.2\t0.5\n' >one.txt
run classify "${inputs[@]}" --fl one.txt -d one
grep -v 'missing from the table; their counts are 0\|count ids match' "$work/err" >"$work/err.kept"
mv "$work/err.kept" "$work/err"
warnings_are "one decimal count" \
    "full-length counts one.txt: 1 cell was read as the whole number it begins with, the text after it dropped: '0.5' on line 3 read as 0"

# Isoforms and CAGE peaks of strand '.' are read as minus: said once per
# file, for a file read from the top and for a prepared one read in pieces.
awk -v OFS='\t' -F'\t' '($3 == "transcript" && ($NF ~ /"PB.3.2"|"PB.6.2"/)) { $7 = "." } { print }' \
    "$data/isoforms.gtf" >dot.gtf
run prepare dot.gtf
[ "$status" -eq 0 ] || fail "prepare dot.gtf: status $status: $(cat "$work/err")"
for input in dot.gtf dot.sorted.gtf; do
    for j in 1 4; do
        run classify "$input" "$data/annotation.gtf" "$data/genome.fa" -d "$input$j" -o ex -j "$j"
        warnings_are "'.' strand, $input, -j $j" \
            "isoform file '$input': 2 isoforms have strand '.' (column 7 of the transcript record), read as the minus strand"
    done
    same_outputs "'.' strand" "${input}1" "${input}4"
done
sed '2s/\t-\t5498$/\t.\t5498/' "$data/cage_peaks.bed" >cagedot.bed
cp "$data/cage_peaks.bed.tvi" cagedot.bed.tvi
for j in 1 4; do
    run classify "${inputs[@]}" --cage-peak cagedot.bed -d "cagedot$j" -o ex -j "$j"
    warnings_are "'.' strand CAGE peak, -j $j" \
        "CAGE peak file 'cagedot.bed': 1 peak has strand '.' (column 6), read as the minus strand"
done
same_outputs "'.' strand CAGE peak" cagedot1 cagedot4
# The files' names are shown with their control bytes spelled out: an
# escape byte would reach the terminal and act there.
cp dot.gtf $'dot\x1b[2J.gtf'
cp cagedot.bed $'cage\x1b[2J.bed'
cp "$data/cage_peaks.bed.tvi" $'cage\x1b[2J.bed.tvi'
run classify $'dot\x1b[2J.gtf' "$data/annotation.gtf" "$data/genome.fa" \
    --cage-peak $'cage\x1b[2J.bed' -d escaped -o ex
warnings_are "'.' strands, escape bytes in the file names" \
    "CAGE peak file 'cage\\x1b[2J.bed': 1 peak has strand '.' (column 6), read as the minus strand
isoform file 'dot\\x1b[2J.gtf': 2 isoforms have strand '.' (column 7 of the transcript record), read as the minus strand"

# An index older than its file may no longer match it (an edit in place);
# the lines it places still match here, so the run goes on.
mkdir old
cp "$data/annotation.gtf" "$data/annotation.gtf.tvi" old/
touch -d '2020-01-01 00:00' old/annotation.gtf.tvi
run classify "$data/isoforms.gtf" old/annotation.gtf "$data/genome.fa" -d old/out
warnings_are "index older than its file" \
    "index file old/annotation.gtf.tvi is older than old/annotation.gtf: if the file was changed after the index was made, make the index again with 'tarsel index old/annotation.gtf'"
cp "$data/isoforms.gtf" "$data/cage_peaks.bed" "$data/cage_peaks.bed.tvi" \
    "$data/sr_junctions.tab" "$data/sr_junctions.tab.tvi" old/
run index old/isoforms.gtf
touch -d '2020-01-01 00:00' old/isoforms.gtf.tvi old/cage_peaks.bed.tvi old/sr_junctions.tab.tvi
run classify old/isoforms.gtf "$data/annotation.gtf" "$data/genome.fa" \
    --cage-peak old/cage_peaks.bed --coverage old/sr_junctions.tab -d old/all
warnings_are "indexes older than their files" \
    "index file old/isoforms.gtf.tvi is older than old/isoforms.gtf: if the file was changed after the index was made, make the index again with 'tarsel index old/isoforms.gtf'
index file old/cage_peaks.bed.tvi is older than old/cage_peaks.bed: if the file was changed after the index was made, make the index again with 'tarsel index old/cage_peaks.bed'
index file old/sr_junctions.tab.tvi is older than old/sr_junctions.tab: if the file was changed after the index was made, make the index again with 'tarsel index old/sr_junctions.tab'"

# A second run into the same folder overwrites, and says so as the other
# tools do.
run classify "${inputs[@]}" -d again -o ex
warnings_are "first run" ""
run classify "${inputs[@]}" -d again -o ex
warnings_are "second run" "file: 'again/ex_classification.txt' already exits. Overwriting!
file: 'again/ex_junctions.txt' already exits. Overwriting!
file: 'again/ex.report.json' already exits. Overwriting!
file: 'again/ex.summary.txt' already exits. Overwriting!"

# Standard output, a pipe or a device is written where it stands: nothing
# is overwritten there, so nothing is said (standard output here a file,
# then a pipe).
run report again/ex_classification.txt /dev/stdout
warnings_are "report to /dev/stdout" ""
[ -s "$work/out" ] || fail "report to /dev/stdout: nothing written"
"$TARSEL" report again/ex_classification.txt /dev/stdout 2>"$work/err" | cat >/dev/null
status=${PIPESTATUS[0]}
warnings_are "report to /dev/stdout, a pipe" ""
run report again/ex_classification.txt /dev/null
warnings_are "report to /dev/null" ""
mkfifo pipe.txt
timeout 60 cat pipe.txt >/dev/null &
run report again/ex_classification.txt pipe.txt
wait
warnings_are "report to a named pipe" ""

[ "$failures" -eq 0 ] || exit 1
echo "input warnings: all passed"
