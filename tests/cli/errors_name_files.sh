#!/usr/bin/env bash
# Damaged inputs whose errors once named no file: each run ends 1 with a
# message naming the file (and line where there is one), printed whole even
# when the damaged text holds a NUL byte, and the tool's prefix said once.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

data="$TESTDATA/classify"
inputs=("$data/isoforms.gtf" "$data/annotation.gtf" "$data/genome.fa")
doc='See format documentation at README.md (section "Input formats")'

# error_is WHAT MESSAGE: status 1 and the whole of standard error, the log
# prefix of its first line taken off, equal to MESSAGE. A message shows a
# tab as \t, so the tabs of a line quoted in MESSAGE are written so; a
# record quoted whole (a GFF record, a BED line) keeps its tabs, and is
# compared by record_error_is.
error_is() {
    expected_error_is "$1" "${2//$'\t'/\\t}"
}
record_error_is() {
    expected_error_is "$1" "$2"
}
expected_error_is() {
    [ "$status" -eq 1 ] || fail "$1: status $status"
    local text expected=$2
    text=$(sed '1s/^| [0-9]\{8\} [0-9:.]* | FATAL | //' "$work/err")
    [ "$text" = "$expected" ] || fail "$1: got
$(cat "$work/err")
expected
$expected"
}

# An annotation index with a line of two fields.
cp "$data/annotation.gtf" ann.gtf
printf 'chr1\t0\t10\nchr2\t99\n' >ann.gtf.tvi
run classify "$data/isoforms.gtf" ann.gtf "$data/genome.fa" -d results
error_is "malformed .tvi" "tarsel classify ERROR: tarsel index ERROR: invalid TVI format: line 2 is not a name, an offset and a line count separated by tabs; make the index again with 'tarsel index ann.gtf'
  file: ann.gtf.tvi"
# Cut after a tab, and empty: the same advice.
printf 'chr1\t0\t17\nchr2\t2828\t' >ann.gtf.tvi
run classify "$data/isoforms.gtf" ann.gtf "$data/genome.fa" -d results
error_is "cut .tvi" "tarsel classify ERROR: invalid value '' in column '3' (file 'ann.gtf.tvi', line 2): not a number; make the index again with 'tarsel index ann.gtf'"
: >ann.gtf.tvi
run classify "$data/isoforms.gtf" ann.gtf "$data/genome.fa" -d results
error_is "empty .tvi" "tarsel classify ERROR: file: 'ann.gtf.tvi' is empty; make the index again with 'tarsel index ann.gtf'"
[ ! -e results ] || fail "a damaged .tvi published results"

# A CAGE peak line of six columns (indexed as it stands).
sed '1s/\t1002$//' "$data/cage_peaks.bed" >short.bed
run index short.bed
run classify "${inputs[@]}" --cage-peak short.bed -d results
record_error_is "short BED line" "tarsel classify ERROR: invalid BED line: chr1	995	1015	peak1	99	+
  reason: 6 columns where a CAGE peak line has 7: column 7, the peak position, is missing
  file: short.bed
  line: 1"

# An isoform exon that ends before it starts: the interval trees' wording,
# with the exon's own record, file and line.
sed '3s/\t1501\t1700\t/\t1700\t1501\t/' "$data/isoforms.gtf" >backwards.gtf
run classify backwards.gtf "$data/annotation.gtf" "$data/genome.fa" -d results
record_error_is "exon ending before its start" "tarsel classify ERROR: GFF/GTF file error, improperly formatted record
  reason : Cannot store invalid interval: (1699,1501)
  record : chr1	example	exon	1700	1501	.	+	.	gene_id \"PB.1\"; transcript_id \"PB.1.1\";
  file   : backwards.gtf
  line   : 3
$doc"

# A NUL byte in a record: no text holds one, so the file is named as
# binary data with the line, before any field is read.
printf 'chr1\tex\ttranscript\tx\0y\t9\t.\t+\t.\tgene_id "g"; transcript_id "t";\n' >nul.gtf
run sort nul.gtf
error_is "NUL in a record" "tarsel sort ERROR: file: 'nul.gtf' is binary data, not text (line 1 holds a NUL byte); give the text file, saved as UTF-8"

# A GFF name whose first record is of no transcript or gene type.
printf 'chr1\tex\texon\t1\t9\t.\t+\t.\tgene_id "g"; transcript_id "t";\n' >exons.gtf
run prepare exons.gtf
error_is "exon first" "tarsel prepare ERROR: GFF/GTF file error
  reason : file must begin with either a gene or transcript record
  file   : exons.gtf
$doc"

# filter beside a junction table of another layout.
cp "$TESTDATA/tables/classification_v3.txt" run_classification.txt
printf 'isoform\tchrom\n' >run_junctions.txt
run filter run_classification.txt
error_is "junction table of another layout" "tarsel filter ERROR: junction table has no column 'junction_number' in its header
  file: run_junctions.txt"

# The index tool's own errors carry its prefix once.
printf 'chr1\t1\t2\nchr2\t1\t2\nchr1\t5\t6\n' >unsorted.bed
run index unsorted.bed
error_is "index prefix once" "tarsel index ERROR: lines of reference chr1 are not grouped together (again at line 3); sort the file by reference with 'tarsel sort' first
  file: unsorted.bed"

# Alignments where text is expected say what they are.
printf '@HD\tVN:1.6\n@SQ\tSN:chr1\tLN:100\nr1\t0\tchr1\t1\t60\t4M\t*\t0\t0\tACGT\tIIII\n' >reads.sam
run classify reads.sam "$data/annotation.gtf" "$data/genome.fa" -d results
error_is "SAM as isoforms" "tarsel classify ERROR: file: 'reads.sam' is a SAM file (alignments), not the plain text this input must be"
if command -v samtools >/dev/null; then
    samtools view -b -o reads.bam reads.sam 2>/dev/null
    run classify reads.bam "$data/annotation.gtf" "$data/genome.fa" -d results
    error_is "BAM as isoforms" "tarsel classify ERROR: file: 'reads.bam' is a BAM file (alignments), not the plain text this input must be"
fi

# A polyA motif list of another kind: alignments say what they are, any
# other text names its first line that is no motif.
run classify "${inputs[@]}" --poly-a reads.sam -d results
error_is "SAM as polyA list" "tarsel classify ERROR: file: 'reads.sam' is a SAM file (alignments), not the plain text this input must be"
if command -v samtools >/dev/null; then
    run classify "${inputs[@]}" --poly-a reads.bam -d results
    error_is "BAM as polyA list" "tarsel classify ERROR: file: 'reads.bam' is a BAM file (alignments), not the plain text this input must be"
    # A BAM renamed .gtf is named for what it is, and no byte of it is printed.
    cp reads.bam renamed.gtf
    run classify renamed.gtf "$data/annotation.gtf" "$data/genome.fa" -d results
    error_is "BAM renamed .gtf" "tarsel classify ERROR: file: 'renamed.gtf' is a BAM file (alignments), not the plain text this input must be"
fi
cp "$data/annotation.gtf" "$data/annotation.gtf.tvi" .
run classify "${inputs[@]}" --poly-a annotation.gtf -d results
error_is "GTF as polyA list" "tarsel classify ERROR: line 1 of the polyA motif list 'annotation.gtf' is no motif: '$(head -n 1 annotation.gtf)' (allowed: one motif per line, of the bases A, C, G, T (U read as T) and N, such as AATAAA)"
run classify "${inputs[@]}" --poly-a annotation.gtf.tvi -d results
error_is ".tvi as polyA list" "tarsel classify ERROR: line 1 of the polyA motif list 'annotation.gtf.tvi' is no motif: 'chr1	0	17' (allowed: one motif per line, of the bases A, C, G, T (U read as T) and N, such as AATAAA)"

# An index whose offset lies past the end of its file: no "unknown" alone.
printf 'chr1\t0\t17\nchr2\t99999\t10\n' >annotation.gtf.tvi
run classify "$data/isoforms.gtf" annotation.gtf "$data/genome.fa" -d results
error_is "index past the end" "tarsel classify ERROR: error loading reference annotations for reference: chr2
GFF/GTF file error
  reason : unknown; no record at byte offset 99999, where its index 'annotation.gtf.tvi' places a reference: the index does not match the file (make it again with 'tarsel index annotation.gtf')
  file   : annotation.gtf
$doc"

# Isoforms not grouped by reference: the isoform's file and line.
{ grep -P '^chr1\t' "$data/isoforms.gtf" | head -6; grep -P '^chr2\t' "$data/isoforms.gtf"
  grep -P '^chr1\t' "$data/isoforms.gtf" | tail -3; } >unsorted.gtf
run classify unsorted.gtf "$data/annotation.gtf" "$data/genome.fa" -d results
error_is "not grouped" "tarsel classify ERROR: Input isoforms are not sorted as expected (grouped by reference).
Isoform 'PB.4.1' on reference 'chr1' is noncontiguous with other records.

Use 'tarsel sort <input>' to ensure isoforms are grouped properly.
Or use 'tarsel prepare unsorted.gtf': it writes unsorted.sorted.gtf and its index unsorted.sorted.gtf.tvi, which classify and filter both take.
  file   : unsorted.gtf
  line   : 29"
# The advice leads to a passing run of both tools.
run prepare unsorted.gtf
[ "$status" -eq 0 ] && [ -s unsorted.sorted.gtf.tvi ] || fail "prepare as advised: status $status"
run classify unsorted.sorted.gtf "$data/annotation.gtf" "$data/genome.fa" -d advised -o ex
[ "$status" -eq 0 ] || fail "classify as advised: status $status: $(cat "$work/err")"
run filter advised/ex_classification.txt -i unsorted.sorted.gtf
[ "$status" -eq 0 ] || fail "filter as advised: status $status: $(cat "$work/err")"

# ... and in an id after a first record without one.
printf 'chr1\tex\ttranscript\t1001\t2300\t.\t+\t.\tgene_id "g"; transcript_id "t";\nchr1\tex\texon\t1001\t2300\t.\t+\t.\tgene_id "g"; transcript_id "t\0x";\n' >nulid.gtf
run sort nulid.gtf
error_is "NUL in a transcript id" "tarsel sort ERROR: file: 'nulid.gtf' is binary data, not text (line 2 holds a NUL byte); give the text file, saved as UTF-8"

# Count tables: a negative count, a table of ids alone, and control bytes
# in a sample's name, each named as it stands in the file.
printf 'hxid\tcount_fl\nPB.1.1\t3\nPB.1.2\t-4\n' >negative.txt
run classify "${inputs[@]}" --fl negative.txt -d results
error_is "negative count" "tarsel classify ERROR: negative count '-4' in column 'count_fl' (file 'negative.txt', line 3): full-length read counts are 0 or more"
printf 'id\nPB.1.1\nPB.1.2\n' >ids.txt
run classify "${inputs[@]}" --fl ids.txt -d results
error_is "ids alone" "tarsel classify ERROR: flnc file has no sample column: its header is 'id'; accepted are hxid (one sample: count_fl, optionally fl_assoc and cell_barcodes), superHXID and id (one column per sample)
  file : \"ids.txt\""
printf 'id\tS\033[2J\001\nPB.1.1\tmany\n' >control.txt
run classify "${inputs[@]}" --fl control.txt -d results
error_is "control bytes in a sample name" "tarsel classify ERROR: invalid value 'many' in column 'S\\x1b[2J\\x01' (file 'control.txt', line 2): not a number"
printf 'id\tS\033[2J\001\nPB.1.1\t-1\n' >control.txt
run classify "${inputs[@]}" --fl control.txt -d results
error_is "control bytes in a sample name, negative" "tarsel classify ERROR: negative count '-1' in column 'S\\x1b[2J\\x01' (file 'control.txt', line 2): full-length read counts are 0 or more"

# An index whose reference names no longer match its file's lines (a
# reference renamed, or the file edited in place): the run fails before any
# reference is read, naming the index, whatever the reference's isoforms.
for index in annotation.gtf cage_peaks.bed sr_junctions.tab; do
    mkdir -p renamed && cp "$data/$index" renamed/
    sed 's/^chr2\t/chr\xff\t/' "$data/$index.tvi" >"renamed/$index.tvi"
done
offset=$(awk -F'\t' '$1 == "chr2" { print $2 }' "$data/annotation.gtf.tvi")
shown=$(tail -c +$((offset + 1)) "$data/annotation.gtf" | head -n 1 | cut -c 1-60)
run classify "$data/isoforms.gtf" renamed/annotation.gtf "$data/genome.fa" -d results
error_is "renamed reference in an annotation index" "tarsel classify ERROR: index file renamed/annotation.gtf.tvi does not match renamed/annotation.gtf: it places reference 'chr\\xff' at byte offset $offset, where the line read is '$shown...'; the file was changed after the index was made: make the index again with 'tarsel index renamed/annotation.gtf'"
offset=$(awk -F'\t' '$1 == "chr2" { print $2 }' "$data/cage_peaks.bed.tvi")
shown=$(tail -c +$((offset + 1)) "$data/cage_peaks.bed" | head -n 1)
run classify "${inputs[@]}" --cage-peak renamed/cage_peaks.bed -d results
error_is "renamed reference in a CAGE index" "tarsel classify ERROR: index file renamed/cage_peaks.bed.tvi does not match renamed/cage_peaks.bed: it places reference 'chr\\xff' at byte offset $offset, where the line read is '$shown'; the file was changed after the index was made: make the index again with 'tarsel index renamed/cage_peaks.bed'"
# An offset shifted into the middle of a line (lines added before it).
printf 'chr1\t0\t6\nchr2\t170\t4\n' >renamed/sr_junctions.tab.tvi
shown=$(tail -c +171 "$data/sr_junctions.tab" | head -n 1)
run classify "${inputs[@]}" --coverage renamed/sr_junctions.tab -d results
error_is "shifted offset in a coverage index" "tarsel classify ERROR: index file renamed/sr_junctions.tab.tvi does not match renamed/sr_junctions.tab: it places reference 'chr2' at byte offset 170, where the line read is '$shown'; the file was changed after the index was made: make the index again with 'tarsel index renamed/sr_junctions.tab'"
# A coverage index that lists more lines than its file holds.
printf 'chr1\t0\t6\nchr2\t172\t9\n' >renamed/sr_junctions.tab.tvi
run classify "${inputs[@]}" --coverage renamed/sr_junctions.tab -d results
error_is "coverage index past the end" "tarsel classify ERROR: invalid format in junction coverage file: 'renamed/sr_junctions.tab'
  reason: the file ends before the lines its index renamed/sr_junctions.tab.tvi lists for this reference: the index does not match the file (make it again with 'tarsel index renamed/sr_junctions.tab')"

# An index that stops short of its file's end (its last line lost), and one
# that places a reference at its second line, for each kind of indexed
# input: refused before anything is read, naming the index and the way to
# make it again; nothing is published, and the advice leads to a passing run.
mkdir -p damaged
for index in annotation.gtf cage_peaks.bed sr_junctions.tab; do
    file=damaged/$index
    cp "$data/$index" damaged/
    case $index in
        annotation.gtf) args=("$data/isoforms.gtf" "$file" "$data/genome.fa") ;;
        cage_peaks.bed) args=("${inputs[@]}" --cage-peak "$file") ;;
        sr_junctions.tab) args=("${inputs[@]}" --coverage "$file") ;;
    esac
    advice="make the index again with 'tarsel index $file'"
    # What the message shows of a line: its first 60 bytes.
    shown() { local line; line=$(cat); [ ${#line} -gt 60 ] && echo "${line:0:60}..." || echo "$line"; }

    head -n 1 "$data/$index.tvi" >"$file.tvi"
    run classify "${args[@]}" -d short
    error_is "$index: index without its last line" "tarsel classify ERROR: index file $file.tvi does not match $file: the last reference it places, 'chr1' at byte offset 0, is not the one of the file's last line, '$(tail -n 1 "$file" | shown)'; the index stops short of the file's end: $advice"
    [ ! -e short ] || fail "$index: an index without its last line published results"

    second=$(head -n 1 "$file" | wc -c)
    sed "1s/\t0\t/\t$second\t/" "$data/$index.tvi" >"$file.tvi"
    run classify "${args[@]}" -d moved
    error_is "$index: entry at its reference's second line" "tarsel classify ERROR: index file $file.tvi does not match $file: it places reference 'chr1' at byte offset $second, where the line before, '$(head -n 1 "$file" | shown)', is of the same reference; an index places each reference at its first line: $advice"
    [ ! -e moved ] || fail "$index: a moved entry published results"

    run index "$file"
    run classify "${args[@]}" -d advised
    [ "$status" -eq 0 ] || fail "$index: classify as advised: status $status: $(cat "$work/err")"
    cmp -s "$file.tvi" "$data/$index.tvi" || fail "$index: index made as advised differs"
    rm -rf advised
done

# Reference names of any bytes, in an annotation of another naming, are
# shown visibly where nothing could be compared.
sed 's/^chr/\xff\x01chr/' "$data/annotation.gtf" >odd.gtf
run index odd.gtf
run classify "$data/isoforms.gtf" odd.gtf "$data/genome.fa" -d results
[ "$status" -eq 1 ] || fail "odd annotation names: status $status"
grep -qF 'reference annotations : \xff\x01chr1, \xff\x01chr2  [odd.gtf]' "$work/err" || fail "odd annotation names: $(cat -v "$work/err")"
# ... and in the index tool's own message.
printf 'c\033r\t1\t2\nchr2\t1\t2\nc\033r\t5\t6\n' >odd.bed
run index odd.bed
error_is "odd name not grouped" "tarsel index ERROR: lines of reference c\\x1br are not grouped together (again at line 3); sort the file by reference with 'tarsel sort' first
  file: odd.bed"

# A NUL byte in an entry of a list of file names.
printf 'nul.gtf\nmiss\0ing.gtf\n' >inputs.fofn
run prepare inputs.fofn
error_is "NUL in a list entry" "tarsel prepare ERROR: file: 'inputs.fofn' is binary data, not text (line 2 holds a NUL byte); give the text file, saved as UTF-8"

# A name holding an escape byte, a backslash and a right-to-left override
# is shown with each of them as an escape wherever the file is named: in the
# input checks and in a GFF error's file line, where a backslash of the
# record shows escaped once.
odd=$(printf 'odd\033\\\342\200\256')
shown='odd\x1b\\\u202e'
: >"$odd.gtf"
run prepare "$odd.gtf"
error_is "odd name, empty file" "tarsel prepare ERROR: file: '$shown.gtf' is empty"
printf 'chr1\tsrc\tgene\t1\tx\\y\t.\t+\t.\tgene_id "G"\n' >"$odd.gtf"
run prepare "$odd.gtf"
record_error_is "odd name, bad record" "tarsel prepare ERROR: GFF/GTF file error, improperly formatted record
  reason : invalid end coordinate 'x\\\\y'
  record : chr1	src	gene	1	x\\\\y	.	+	.	gene_id \"G\"
  file   : $shown.gtf
  line   : 1
$doc"

[ "$failures" -eq 0 ] || exit 1
echo "errors name files: all passed"
