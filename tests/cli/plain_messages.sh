#!/usr/bin/env bash
# Messages that once misled: a file named like an option, a tab in a file
# name, a whole CAGE or coverage file under other reference names, a value
# out of range (no library function named in any of them).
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
