#!/usr/bin/env bash
# tarsel index: the .tvi of a grouped file, equal to the one prepare writes
# while it makes the grouped copy; files that are not grouped, compressed
# or missing are refused before anything is written.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
data="$TESTDATA/tools"
mkdir runs && cd runs || exit 1

# prepare's index of its copy, then index's own scan of the same copy.
for input in genes.gtf isoforms.gff; do
    label="index $input"
    cp "$data/$input" .
    run prepare "$input"
    [ "$status" -eq 0 ] || fail "$label: prepare status $status: $(cat "$work/err")"
    copy="${input%.*}.sorted.${input##*.}"
    mv "$copy.tvi" prepared.tvi
    run index "$copy"
    [ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
    cmp -s "$copy.tvi" prepared.tvi || fail "$label: differs from prepare's index"
    # A second run replaces the index quietly.
    run index "$copy"
    [ "$status" -eq 0 ] && [ ! -s "$work/err" ] || fail "$label: second run: $(cat "$work/err")"
    cmp -s "$copy.tvi" prepared.tvi || fail "$label: second run differs"
done
printf 'chr1\t76\t5\nchr10\t467\t3\nchr2\t704\t5\n' | cmp -s - genes.sorted.gtf.tvi || fail "genes index: $(cat genes.sorted.gtf.tvi)"

# Names in byte order, not file order; "#", "browser" and "track" lines
# neither count nor split a run.
label="index bed"
printf 'chr2\t1\nbrowser x\nchr2\t2\n#c\nchr10\t3\ntrack t\nchr1\t4\n' >grouped.bed
run index grouped.bed
printf 'chr1\t43\t1\nchr10\t27\t1\nchr2\t0\t2\n' | cmp -s - grouped.bed.tvi || fail "$label: $(cat grouped.bed.tvi)"

# A file whose reference comes back after another is refused: its second
# run could never be found through the index.
label="not grouped"
cp "$data/genes.gtf" split.gtf
run index split.gtf
[ "$status" -eq 1 ] || fail "$label: status $status"
grep -q "lines of reference chr2 are not grouped together (again at line 10); sort the file by reference with 'tarsel sort' first" "$work/err" \
    || fail "$label: $(cat "$work/err")"
[ -e split.gtf.tvi ] && fail "$label: index written"

label="gzip input"
gzip -c "$data/peaks.bed" >peaks.bed.gz
run index peaks.bed.gz
[ "$status" -eq 1 ] && grep -q "file: 'peaks.bed.gz' is gzipped" "$work/err" || fail "$label: $(cat "$work/err")"
[ -e peaks.bed.gz.tvi ] && fail "$label: index written"

label="missing input"
run index missing.bed
[ "$status" -eq 1 ] && grep -q "tarsel index ERROR: file: 'missing.bed' does not exist" "$work/err" || fail "$label: $(cat "$work/err")"

exit $((failures > 0))
