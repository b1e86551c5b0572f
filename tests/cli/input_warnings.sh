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
    "0 of 2 count ids match an isoform (full-length counts foreign.txt)"
printf 'id\tA\nPB.1.1\t3\nX.2\t4\nX.3\t1\n' >partly.txt
run classify "${inputs[@]}" --fl partly.txt -d partly
grep -v 'is missing from the full-length count table' "$work/err" >"$work/err.kept"
mv "$work/err.kept" "$work/err"
warnings_are "some count ids match" \
    "1 of 3 count ids match an isoform (full-length counts partly.txt)"

# CAGE peaks whose peak position is outside their own interval (the second
# and third lines), same widths so that the index still points right.
sed -e '2s/\t5498$/\t5598/' -e '3s/\t7001$/\t6001/' "$data/cage_peaks.bed" >cage.bed
cp "$data/cage_peaks.bed.tvi" cage.bed.tvi
run classify "${inputs[@]}" --cage-peak cage.bed -d cage
warnings_are "CAGE peaks outside" \
    "CAGE peak file cage.bed: 2 peaks have a peak position (column 7) outside their own [start, end), the first on line 2"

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
