#!/usr/bin/env bash
# Messages that once misled: a file named like an option, a tab in a file
# name, a whole CAGE or coverage file under other reference names, a value
# out of range (no library function named in any of them), a CR inside a
# line longer than the readers' buffers (no classic-Mac text).
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

data="$TESTDATA/classify"
inputs=("$data/isoforms.gtf" "$data/annotation.gtf" "$data/genome.fa")

# A file whose name begins with a dash: the advice only where it exists.
cp "$data/isoforms.gtf" ./-iso.gtf
run classify -iso.gtf "$data/annotation.gtf" "$data/genome.fa"
error_is "file named like options" "tarsel classify ERROR: [hxcopper] command line parser ERROR: unknown option 'i'; '-iso.gtf' is a file: to give it, write './-iso.gtf'"
run classify --iso.gtf "$data/annotation.gtf" "$data/genome.fa"
error_is "no such file" "tarsel classify ERROR: [hxcopper] command line parser ERROR: unknown option 'iso.gtf'"
run classify ./-iso.gtf "$data/annotation.gtf" "$data/genome.fa" -d dashed
[ "$status" -eq 0 ] || fail "./-iso.gtf: status $status: $(cat "$work/err")"

# A tab in a file name is shown as \t.
run classify "$(printf 'iso\t.gtf')" "$data/annotation.gtf" "$data/genome.fa"
error_is "tab in a file name" "tarsel classify ERROR: file: 'iso\\t.gtf' does not exist"

# A line of 3 MB, longer than the readers' buffers, with a CR inside and a
# line feed at its end: a carriage return inside the line, no classic-Mac
# text, in index and classify alike; removed as advised, both run.
python3 - "$data" <<'PY'
import sys
data = sys.argv[1]
lines = open(data + "/cage_peaks.bed").read().split("\n")
fields = lines[1].split("\t")
fields[3] = "peak" + "x" * 10 + "\r" + "y" * 3000000
lines[1] = "\t".join(fields)
open("long.bed", "w").write("\n".join(lines))
lines = open(data + "/isoforms.gtf").read().split("\n")
lines[1] += ' note "' + "x" * 10 + "\r" + "y" * 3000000 + '";'
open("long.gtf", "w").write("\n".join(lines))
PY
inside="line 2 holds a carriage return inside it, with text after it on the line; remove it (save the file with LF line ends)"
run index long.bed
error_is "3 MB line, index" "tarsel index ERROR: file: 'long.bed': $inside"
run classify long.gtf "$data/annotation.gtf" "$data/genome.fa" -d long
error_is "3 MB line, classify" "tarsel classify ERROR: file: 'long.gtf': $inside"
sed -i 's/\r//' long.bed long.gtf
run index long.bed
[ "$status" -eq 0 ] || fail "3 MB line, CR removed: index status $status: $(cat "$work/err")"
run classify long.gtf "$data/annotation.gtf" "$data/genome.fa" -d long
[ "$status" -eq 0 ] || fail "3 MB line, CR removed: classify status $status: $(cat "$work/err")"

# Values beyond their type: said in words.
run classify "${inputs[@]}" -j 99999999999999999999
error_is "-j out of range" "tarsel classify ERROR: invalid value '99999999999999999999' for option 'j': out of range (allowed: a whole number, 0 or more)"

# CAGE and coverage files written with other reference names ("1" for
# "chr1"): one warning per file names it and the names on both sides.
sed 's/^chr//' "$data/cage_peaks.bed" >cage.bed
sed 's/^chr//' "$data/sr_junctions.tab" >sj.tab
for f in cage.bed sj.tab; do "$TARSEL" index "$f" >/dev/null 2>&1 || fail "index $f"; done
run classify "${inputs[@]}" --cage-peak cage.bed --coverage sj.tab -d renamed -o ex
[ "$status" -eq 0 ] || fail "renamed references: status $status: $(cat "$work/err")"
for kind in "CAGE peak file 'cage.bed'" "junction coverage file 'sj.tab'"; do
    expected="WARN | $kind: none of its 2 references is a sequence of the genome '$data/genome.fa': it holds '1', '2', the genome 'chr1', 'chr2'; the names must be written alike ('9' does not match 'chr9')"
    [ "$(grep -cF "$expected" "$work/err")" -eq 1 ] || fail "renamed references: $kind: $(cat "$work/err")"
done
# A file sharing one name with the genome is no such case.
run classify "${inputs[@]}" --cage-peak "$data/cage_peaks.bed" -d shared -o ex
! grep -q "none of its" "$work/err" || fail "matching references warned of: $(cat "$work/err")"

[ "$failures" -eq 0 ] || exit 1
echo "plain messages: all passed"
