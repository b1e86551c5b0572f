#!/usr/bin/env bash
# tarsel sort: GTF, GFF3 and BED inputs grouped by reference in byte order,
# a ".gz" output, no temporary file left on any exit path, reference names
# that look like paths, an open-file limit below the number of references,
# and failures that name the file and leave no output behind.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
data="$TESTDATA/tools"
# The harness keeps its captured streams in the working folder; the runs
# happen one level down so that a folder listing shows only their files.
mkdir runs && cd runs || exit 1

# only_files NAME...: the folder holds exactly these entries, hidden ones
# included (the private temporary folder begins with ".").
only_files() {
    local expected actual
    expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
    actual=$(ls -A | LC_ALL=C sort)
    [ "$actual" = "$expected" ] || fail "$label: files: $(echo $actual)"
}

for input in genes.gtf isoforms.gff peaks.bed; do
    label="sort $input"
    rm -rf ./* ./.[!.]* 2>/dev/null
    cp "$data/$input" .
    run sort "$input"
    [ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
    cmp -s "$input.sorted" "$data/expected/$input.sorted" || fail "$label: output differs"
    only_files "$input" "$input.sorted"
done
# The gene without transcripts is kept and reported once.
rm -f ./*
cp "$data/genes.gtf" .
run sort genes.gtf
[ "$(grep -c 'WARN | Gene G3 has no transcripts$' "$work/err")" -eq 1 ] || fail "gene warning: $(cat "$work/err")"

# A gene-level GFF to the default name keeps the version line; the input's
# own "##gff-version" is never repeated.
label="sort genes.gff"
rm -f ./*
{ echo '##gff-version 3'; cat "$data/genes.gtf"; } >genes.gff
run sort genes.gff
{ echo '##gff-version 3'; cat "$data/expected/genes.gtf.sorted"; } >expected
cmp -s genes.gff.sorted expected || fail "$label: output differs"

# Output to /dev/stdout is written in place: the link stays a link (a file
# moved onto it would replace it), nothing is made in /dev, and the scratch
# folder goes to the temporary directory and away again.
label="sort to /dev/stdout"
rm -rf ./* ./.[!.]* 2>/dev/null
cp "$data/genes.gtf" .
mkdir "$work/scratch"
TMPDIR=$work/scratch run sort genes.gtf -o /dev/stdout
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
{ echo '##gff-version 3'; cat "$data/expected/genes.gtf.sorted"; } | cmp -s - "$work/out" || fail "$label: output differs"
[ -L /dev/stdout ] || fail "$label: /dev/stdout is no longer a link"
ls /dev/stdout.tmp* >/dev/null 2>&1 && fail "$label: /dev/stdout.tmp made"
[ -z "$(ls -A "$work/scratch")" ] || fail "$label: scratch left: $(ls -A "$work/scratch")"
only_files genes.gtf

# Grouping needs no gene names: a gene-level file without them (as FLAIR
# and IsoQuant write their isoforms) is sorted and prepared.
label="no gene names"
rm -f ./*
sed 's/ gene_name "[A-Za-z]*";//' "$data/genes.gtf" >nameless.gtf
run sort nameless.gtf
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
sed 's/ gene_name "[A-Za-z]*";//' "$data/expected/genes.gtf.sorted" | cmp -s - nameless.gtf.sorted || fail "$label: output"
run prepare nameless.gtf
[ "$status" -eq 0 ] || fail "$label: prepare: $(cat "$work/err")"
cmp -s nameless.gtf.sorted nameless.sorted.gtf || fail "$label: prepare's copy differs"
only_files nameless.gtf nameless.gtf.sorted nameless.sorted.gtf nameless.sorted.gtf.tvi

# A text input sorted to a ".gz" output is gzip-compressed; same lines.
label="sort to .gz"
rm -f ./*
cp "$data/peaks.bed" .
run sort peaks.bed -o peaks.sorted.bed.gz
[ "$status" -eq 0 ] || fail "$label: status $status"
[ "$(head -c 2 peaks.sorted.bed.gz | od -An -tx1 | tr -d ' ')" = "1f8b" ] || fail "$label: not gzip"
gzip -dc peaks.sorted.bed.gz | cmp -s - "$data/expected/peaks.bed.sorted" || fail "$label: content"
only_files peaks.bed peaks.sorted.bed.gz

# Scattered lines of 40 references against an oracle: a stable sort on the
# first field, byte order.
label="sort scattered"
rm -f ./*
awk 'BEGIN { srand(7); for (i = 0; i < 4000; i++) printf "ref%d\t%d\n", int(rand() * 40), i }' >scattered.tsv
run sort scattered.tsv
LC_ALL=C sort -t "$(printf '\t')" -k1,1 -s scattered.tsv >expected
cmp -s scattered.tsv.sorted expected || fail "$label: differs from sort -k1,1 -s"

# Reference names that look like paths choose no file: everything stays in
# the output and nothing appears outside the working folder.
label="path-like references"
mkdir -p inner && cd inner || exit 1
printf '../escape\t1\na/b\t2\n/abs\t3\n..\t4\n../escape\t5\n' >refs.txt
run sort refs.txt
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
printf '..\t4\n../escape\t1\n../escape\t5\n/abs\t3\na/b\t2\n' | cmp -s - refs.txt.sorted || fail "$label: output"
only_files refs.txt refs.txt.sorted
cd .. && [ "$(ls -A | LC_ALL=C sort | tr '\n' ' ')" = "expected inner scattered.tsv scattered.tsv.sorted " ] \
    || fail "$label: wrote outside: $(ls -A)"
rm -rf inner

# More references than the process may open files, with groups large enough
# to be written out while the others are still open: the bounded set of
# spill files is reopened in append mode and nothing is lost.
label="open-file limit"
rm -f ./*
awk 'BEGIN { pad = sprintf("%40s", ""); gsub(/ /, "x", pad)
             for (i = 0; i < 3000; i++) for (r = 0; r < 60; r++) printf "ref%02d\t%d\t%s\n", r, i, pad }' >wide.tsv
(ulimit -n 20 && "$TARSEL" sort wide.tsv >"$work/out" 2>"$work/err")
status=$?
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
LC_ALL=C sort -t "$(printf '\t')" -k1,1 -s wide.tsv | cmp -s - wide.tsv.sorted || fail "$label: output"
only_files wide.tsv wide.tsv.sorted

# Interrupted (Ctrl-C, or SIGTERM as a scheduler stops a job) while the
# groups are being split: the scratch folder goes with the process, which
# ends by the signal.
rm -f ./*
awk 'BEGIN { for (i = 0; i < 1500000; i++) printf "ref%02d\t%d\tsome payload text\n", i % 30, i }' >big.tsv
for signal in INT TERM; do
    label="interrupted by SIG$signal"
    can_signal "$signal" "$label" || continue
    interrupt "$signal" '.tarsel-*/0' sort big.tsv
    [ "$status" = "$((128 + $(kill -l "$signal")))" ] || fail "$label: status $status: $(tail -3 "$work/err")"
    only_files big.tsv
done
rm -f ./*

# A write that fails (file size limit as a full disk): exit 1 naming the
# file, no output under its final name, no temporary file left.
label="write failure"
rm -f ./*
# Each group fits under the limit, the whole output does not.
awk 'BEGIN { pad = sprintf("%3000s", ""); gsub(/ /, "y", pad)
             for (r = 0; r < 6; r++) printf "chr%d\t1\t%s\n", r, pad }' >peaks.bed
(trap '' XFSZ; ulimit -f 8 && "$TARSEL" sort peaks.bed >"$work/out" 2>"$work/err")
status=$?
[ "$status" -eq 1 ] || fail "$label: status $status"
# The writer's buffer holds the whole output, so the limit is met when the
# last of it goes out at the close.
grep -Eq 'FATAL \| tarsel sort ERROR: .*could not (write|close)' "$work/err" ||
    fail "$label: message: $(cat "$work/err")"
grep -q 'peaks.bed.sorted' "$work/err" || fail "$label: file not named: $(cat "$work/err")"
only_files peaks.bed

# An output folder that does not exist: exit 1, nothing written.
label="missing output folder"
run sort peaks.bed -o nowhere/out.bed
[ "$status" -eq 1 ] || fail "$label: status $status"
grep -q 'nowhere' "$work/err" || fail "$label: $(cat "$work/err")"
only_files peaks.bed

# A GFF input that fails to parse midway: exit 1, no output, no leftovers.
label="bad gtf"
rm -f ./*
{ cat "$data/genes.gtf"; printf 'chr3\ttest\texon\tten\t20\t.\t+\t.\tgene_id "G9"; transcript_id "T9"; gene_name "N";\n'; } >bad.gtf
run sort bad.gtf
[ "$status" -eq 1 ] || fail "$label: status $status"
only_files bad.gtf

# A close that fails with EIO (as a network file system reports a late
# write-back): the input's, once it is read whole, loses nothing, and the
# run ends as usual; the output's fails the run, naming it, and leaves
# nothing. The sanitizer unwinds through htslib here, so that what htslib
# keeps of a failed close is told from a leak of ours (tests/lsan.supp).
closing() { # PREFIX ARGS...: tarsel with closes under PREFIX failing
    local prefix=$1
    shift
    LD_PRELOAD="$FAILING_CLOSE" FAILING_CLOSE_PREFIX="$prefix" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:fast_unwind_on_malloc=0" \
        "$TARSEL" "$@" >"$work/out" 2>"$work/err"
    status=$?
}
rm -f ./*
cp "$data/peaks.bed" "$data/genes.gtf" .
for input in peaks.bed genes.gtf; do
    label="closing $input fails"
    closing "$PWD/$input" sort "$input" -o "sorted.$input"
    [ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
    cmp -s "sorted.$input" "$data/expected/$input.sorted" || fail "$label: output differs"
done
label="closing the output fails"
rm -f ./*
cp "$data/peaks.bed" .
closing "$PWD/peaks.bed.sorted" sort peaks.bed
[ "$status" -eq 1 ] || fail "$label: status $status"
grep -q 'Input/output error' "$work/err" || fail "$label: no reason: $(cat "$work/err")"
grep -q 'peaks.bed.sorted' "$work/err" || fail "$label: file not named: $(cat "$work/err")"
only_files peaks.bed

exit $((failures > 0))
