#!/usr/bin/env bash
# tarsel prepare: grouped copies with "sorted" in their names and their
# .tvi, a FASTA's .fai as samtools writes it, files of file names, the
# duplicate identifier checks, and failures that leave nothing behind.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
data="$TESTDATA/tools"
mkdir runs && cd runs || exit 1

only_files() {
    local expected actual
    expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
    actual=$(ls -A | LC_ALL=C sort)
    [ "$actual" = "$expected" ] || fail "$label: files: $(echo $actual)"
}
fresh() { rm -rf ./* ./.[!.]* 2>/dev/null; }

label="gtf, bed and fasta"
cp "$data/genes.gtf" "$data/peaks.bed" "$data/genome.fa" .
run prepare genes.gtf peaks.bed genome.fa --log-level INFO
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
cmp -s genes.sorted.gtf "$data/expected/genes.gtf.sorted" || fail "$label: genes.sorted.gtf"
cmp -s peaks.sorted.bed "$data/expected/peaks.bed.sorted" || fail "$label: peaks.sorted.bed"
printf 'chr1\t76\t5\nchr10\t467\t3\nchr2\t704\t5\n' | cmp -s - genes.sorted.gtf.tvi || fail "$label: genes tvi"
# Header lines and a line without a name are copied, and listed as groups
# of their first word and of none.
printf '\t27\t1\n##track-header\t37\t1\n#comment\t64\t1\nbrowser\t78\t1\nchr1\t100\t2\nchr10\t132\t1\nchr2\t149\t2\n' \
    | cmp -s - peaks.sorted.bed.tvi || fail "$label: peaks tvi: $(cat peaks.sorted.bed.tvi)"
samtools faidx genome.fa -o samtools.fai
cmp -s genome.fa.fai samtools.fai || fail "$label: .fai differs from samtools faidx"
rm samtools.fai
only_files genes.gtf peaks.bed genome.fa genes.sorted.gtf genes.sorted.gtf.tvi \
    peaks.sorted.bed peaks.sorted.bed.tvi genome.fa.fai
# One INFO record per input, in input order.
grep -A2 'INFO | Preparing file: ' "$work/err" | sed 's/^| [0-9 :.]* | INFO | //' >records
cat >expected <<'TXT'
Preparing file: "genes.gtf"
  output : "genes.sorted.gtf"
   index : "genes.sorted.gtf.tvi"
Preparing file: "peaks.bed"
  output : "peaks.sorted.bed"
   index : "peaks.sorted.bed.tvi"
Preparing file: "genome.fa"
   index : "genome.fa.fai"
TXT
grep -v '^--$' records | head -8 | cmp -s - expected || fail "$label: records: $(cat records)"

# A second run warns about every existing output; an existing .fai is the
# user's and stays as it is (here one that lists the first sequence only).
label="second run"
head -n 1 genome.fa.fai >kept.fai
cp kept.fai genome.fa.fai
run prepare genes.gtf genome.fa
[ "$status" -eq 0 ] || fail "$label: status $status"
cmp -s genome.fa.fai kept.fai || fail "$label: .fai rebuilt"
rm kept.fai
grep -q "WARN | file: 'genes.sorted.gtf' already exits. Overwriting!" "$work/err" || fail "$label: no warning"
grep -q "WARN | file: 'genes.sorted.gtf.tvi' already exits. Overwriting!" "$work/err" || fail "$label: no index warning"

# A file of file names stands for the files it lists; a name already
# "sorted" gets "sorted" once more.
label="file of file names"
fresh
cp "$data/isoforms.gff" .
cp "$data/genes.gtf" genes.sorted.gtf
printf 'isoforms.gff\n\ngenes.sorted.gtf\n' >inputs.fofn
run prepare inputs.fofn
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
cmp -s isoforms.sorted.gff "$data/expected/isoforms.gff.sorted" || fail "$label: isoforms"
cmp -s genes.sorted.sorted.gtf "$data/expected/genes.gtf.sorted" || fail "$label: genes"
only_files inputs.fofn isoforms.gff genes.sorted.gtf isoforms.sorted.gff \
    isoforms.sorted.gff.tvi genes.sorted.sorted.gtf genes.sorted.sorted.gtf.tvi

# A listed file that is missing ends the run with status 1 naming the entry,
# the list and its line (empty lines count), before anything is written,
# whether the list comes first or after an input of its own; a ".fofn"
# whose first entry is the missing one is still a list.
check_missing_entry() {
    local list=$1 line=$2
    shift 2
    fresh
    cp "$data/isoforms.gff" "$data/peaks.bed" "$data/genes.gtf" .
    cat >"$list"
    run prepare "$@"
    [ "$status" -eq 1 ] || fail "$label: status $status"
    printf "tarsel prepare ERROR: file: 'missing.bed', listed in a file of file names, does not exist\n  list: %s\n  line: %s\n" \
        "$list" "$line" >expected
    sed 's/^| [0-9 :.]* | FATAL | //' "$work/err" | cmp -s - expected || fail "$label: $(cat "$work/err")"
    only_files isoforms.gff peaks.bed genes.gtf "$list" expected
}
label="file of file names, entry missing"
printf 'isoforms.gff\n\ngenes.gtf\nmissing.bed\npeaks.bed\n' | check_missing_entry inputs.txt 4 inputs.txt
label="file of file names after an input, entry missing"
printf 'isoforms.gff\nmissing.bed\n' | check_missing_entry inputs.txt 2 genes.gtf inputs.txt
label="fofn, first entry missing"
printf 'missing.bed\npeaks.bed\n' | check_missing_entry inputs.fofn 1 inputs.fofn

# Duplicate identifiers end the run with status 1, and nothing is written.
T=$(printf '\t')
gene() { echo "$1${T}t${T}gene${T}1${T}50${T}.${T}+${T}.${T}gene_id \"$2\"; gene_name \"n\";"; }
transcript() {
    echo "$1${T}t${T}transcript${T}1${T}50${T}.${T}+${T}.${T}gene_id \"$2\"; transcript_id \"$3\"; gene_name \"n\";"
    echo "$1${T}t${T}exon${T}1${T}50${T}.${T}+${T}.${T}gene_id \"$2\"; transcript_id \"$3\"; gene_name \"n\";"
}
check_duplicate() {
    local input=$1 message=$2
    label="duplicate in $input"
    fresh
    cat >"$input"
    run prepare "$input"
    [ "$status" -eq 1 ] || fail "$label: status $status"
    printf '%s\n' "$message" | sed '1s/^/tarsel prepare ERROR: /' >expected
    sed 's/^| [0-9 :.]* | FATAL | //' "$work/err" | cmp -s - expected || fail "$label: $(cat "$work/err")"
    only_files "$input" expected
}
{ gene chr2 G1; transcript chr2 G1 T1; gene chr1 G2; transcript chr1 G2 T2; gene chr3 G1; transcript chr3 G1 T3; } |
    check_duplicate genes.gtf $'duplicate gene ID detected: (G1)\n  file: genes.gtf'
{ gene chr1 G1; transcript chr1 G1 T1; gene chr2 G2; transcript chr2 G2 T1; } |
    check_duplicate genes.gtf $'duplicate transcript ID detected: (T1) on gene G2\n  file: genes.gtf'
{ transcript chr1 G1 T1; transcript chr2 G1 T2; transcript chr2 G2 T1; } |
    check_duplicate isoforms.gtf $'duplicate transcript ID detected: (T1)\n  file: isoforms.gtf'
# Two transcripts of one gene with their own identifiers are fine.
label="distinct transcripts"
fresh
{ transcript chr1 G1 T1; transcript chr1 G1 T2; } >isoforms.gtf
run prepare isoforms.gtf
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"

# Every input is checked before the first is prepared.
label="second input missing"
fresh
cp "$data/genes.gtf" .
run prepare genes.gtf missing.bed
[ "$status" -eq 1 ] || fail "$label: status $status"
grep -q "tarsel prepare ERROR: \[hxbam\] text file reader ERROR: could not open file:" "$work/err" || fail "$label: $(cat "$work/err")"
only_files genes.gtf

label="no input"
run prepare --log-level INFO
[ "$status" -eq 1 ] && grep -q "FATAL | tarsel prepare ERROR: No input files provided$" "$work/err" || fail "$label: $(cat "$work/err")"

# More references than open files allowed: grouped and indexed all the same.
label="open-file limit"
fresh
awk 'BEGIN { pad = sprintf("%40s", ""); gsub(/ /, "x", pad)
             for (i = 0; i < 3000; i++) for (r = 0; r < 60; r++) printf "ref%02d\t%d\t%s\n", r, i, pad }' >wide.tsv
(ulimit -n 20 && "$TARSEL" prepare wide.tsv >"$work/out" 2>"$work/err")
status=$?
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
LC_ALL=C sort -t "$T" -k1,1 -s wide.tsv | cmp -s - wide.sorted.tsv || fail "$label: output"
mv wide.sorted.tsv.tvi prepared.tvi
run index wide.sorted.tsv
cmp -s wide.sorted.tsv.tvi prepared.tvi || fail "$label: index differs"

# The index cannot be moved into place: exit 1 naming it, and the sorted
# file, finished before, is not published either; no temporary file stays.
label="index not writable"
fresh
cp "$data/peaks.bed" .
mkdir peaks.sorted.bed.tvi
run prepare peaks.bed
[ "$status" -eq 1 ] || fail "$label: status $status"
grep -q "peaks.sorted.bed.tvi" "$work/err" || fail "$label: $(cat "$work/err")"
only_files peaks.bed peaks.sorted.bed.tvi

# Interrupted (Ctrl-C, or SIGTERM as a scheduler stops a job) while the
# groups are being split: the scratch folder goes with the process, which
# ends by the signal.
fresh
awk 'BEGIN { for (i = 0; i < 1500000; i++) printf "chr%d\t%d\t%d\tsome payload\n", i % 30, i, i + 10 }' >big.bed
for signal in INT TERM; do
    label="interrupted by SIG$signal"
    can_signal "$signal" "$label" || continue
    interrupt "$signal" '.tarsel-*/0' prepare big.bed
    [ "$status" = "$((128 + $(kill -l "$signal")))" ] || fail "$label: status $status: $(tail -3 "$work/err")"
    only_files big.bed
done

# Interrupted once the sorted file is being written beside its name (or a
# file-size limit stopping the run): its temporary goes with the process too.
for signal in TERM XFSZ; do
    label="interrupted by SIG$signal while writing"
    can_signal "$signal" "$label" || continue
    interrupt "$signal" 'big.sorted.bed.tmp.*' prepare big.bed
    [ "$status" = "$((128 + $(kill -l "$signal")))" ] || fail "$label: status $status: $(tail -3 "$work/err")"
    only_files big.bed
done

exit $((failures > 0))
