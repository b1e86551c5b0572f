#!/usr/bin/env bash
# Text as other systems write it: UTF-16 (with its byte-order mark or
# without, little- and big-endian, as Windows PowerShell's ">" and Excel's
# "Unicode text" write it), UTF-32, classic-Mac line ends (a CR alone, as
# Excel for Mac's "CSV (Macintosh)" writes them) and a CR inside a line.
# Each kind of text input, each variant made here from the clean fixture,
# ends the run with status 1, naming the file and the cause, and publishes
# nothing. CR LF reads as LF, the make-seurat dedup FASTA included; so do
# CR CR LF (what a text-mode writer on Windows makes of "\r\n") and a stray
# CR before a line end, for every kind of input; and a FASTA with a
# byte-order mark where the isoforms go is named for what it is.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

classify_data="$TESTDATA/classify"
seurat_data="$TESTDATA/seurat"
filter_data="$TESTDATA/filter"

variants=(utf16le-mark utf16be-mark utf16le utf16be utf32le-mark cr inside)
declare -A cause=(
    [utf16le-mark]=" is UTF-16 text (it begins with the byte-order mark FF FE); save it as UTF-8"
    [utf16be-mark]=" is UTF-16 text (it begins with the byte-order mark FE FF); save it as UTF-8"
    [utf16le]=" is UTF-16 text (line 1 holds NUL bytes between its characters); save it as UTF-8"
    [utf16be]=" is UTF-16 text (line 1 holds NUL bytes between its characters); save it as UTF-8"
    [utf32le-mark]=" is UTF-32 text (it begins with the byte-order mark FF FE 00 00); save it as UTF-8"
    [cr]=" has classic-Mac line ends (CR only): line 1 holds a carriage return that no line feed follows; save it with LF line ends"
    [inside]=": line 2 holds a carriage return inside it, with text after it on the line; remove it (save the file with LF line ends)"
)

# rewrite VARIANT FILE: FILE's text as VARIANT writes it (crlf too).
rewrite() {
    python3 - "$1" "$2" <<'EOF' || exit 1
import sys
variant, path = sys.argv[1:]
text = open(path, encoding="utf-8").read()

def stray(lines):
    # A CR before the second line's LF, two before the last line's.
    lines[1] += "\r"
    last = max(i for i, line in enumerate(lines) if line)
    lines[last] += "\r\r"
    return "\n".join(lines)

def inside(lines):
    # A CR in the middle of the second line.
    half = len(lines[1]) // 2
    lines[1] = lines[1][:half] + "\r" + lines[1][half:]
    return "\n".join(lines)

data = {
    "utf16le-mark": lambda: b"\xff\xfe" + text.encode("utf-16-le"),
    "utf16be-mark": lambda: b"\xfe\xff" + text.encode("utf-16-be"),
    "utf16le": lambda: text.encode("utf-16-le"),
    "utf16be": lambda: text.encode("utf-16-be"),
    "utf32le-mark": lambda: b"\xff\xfe\x00\x00" + text.encode("utf-32-le"),
    "cr": lambda: text.replace("\n", "\r").encode(),
    "crlf": lambda: text.replace("\n", "\r\n").encode(),
    "crcrlf": lambda: text.replace("\n", "\r\r\n").encode(),
    "straycr": lambda: stray(text.split("\n")).encode(),
    "inside": lambda: inside(text.split("\n")).encode(),
}[variant]()
open(path, "wb").write(data)
EOF
}

# fresh SOURCE FILES...: $work/in holds copies of the FILES of SOURCE.
fresh() {
    local source=$1 f
    shift
    rm -rf "$work/in" && mkdir "$work/in" || exit 1
    for f in "$@"; do cp "$source/$f" "$work/in/"; done
}

# refused WHAT TOOL FILE VARIANT: the run in in/ ended 1 with the whole
# message, the log prefix aside, and left nothing beside the inputs.
refused() {
    local what=$1 tool=$2 file=$3 variant=$4
    [ "$status" -eq 1 ] || fail "$what: status $status"
    local text expected=${cause[$variant]}
    # A genome saved as UTF-8 must be without the mark that no genome holds.
    [[ "$tool $file" == "prepare genome.fa" && "$expected" == *"save it as UTF-8" ]] &&
        expected+=" without a byte-order mark"
    # A CR inside a genome's line stands among the bases of a sequence.
    [[ "$tool $file $variant" == "prepare genome.fa inside" ]] &&
        expected=": line 2, among the bases of sequence 'chr1', holds a carriage return, which is no base (bases are the printable characters but the blank): htslib passes over it and reads the bases after it at the wrong places; put the base it stands for in its place, or remove it if it stands for none, so that the line holds 60 bases as the sequence's other lines but its last do (its index reads them all at one length); or give a fresh copy of the genome"
    text=$(sed '1s/^| [0-9]\{8\} [0-9:.]* | FATAL | //' "$work/err")
    [ "$text" = "tarsel $tool ERROR: file: '$file'$expected" ] \
        || fail "$what: $(cat -v "$work/err")"
    [ "$(ls "$work/in")" = "$inputs_listed" ] || fail "$what: left $(ls "$work/in")"
}

# each_variant WHAT TOOL SOURCE FILE INPUTS... -- ARGS...: for each variant,
# FILE rewritten among fresh copies of the INPUTS, tarsel TOOL ARGS run in
# in/ is refused.
each_variant() {
    local what=$1 tool=$2 source=$3 file=$4 variant
    shift 4
    local inputs=()
    while [ "$1" != -- ]; do inputs+=("$1"); shift; done
    shift
    for variant in "${variants[@]}"; do
        fresh "$source" "${inputs[@]}"
        inputs_listed=$(ls "$work/in")
        rewrite "$variant" "$work/in/$file"
        (cd "$work/in" && "$TARSEL" "$tool" "$@" >"$work/out" 2>"$work/err")
        status=$?
        refused "$what $variant" "$tool" "$file" "$variant"
    done
}

classify_inputs=(isoforms.gtf annotation.gtf annotation.gtf.tvi genome.fa genome.fa.fai
    cage_peaks.bed cage_peaks.bed.tvi polyA.list sr_junctions.tab sr_junctions.tab.tvi counts.txt)
classify_args=(isoforms.gtf annotation.gtf genome.fa --cage-peak cage_peaks.bed --poly-a polyA.list
    --coverage sr_junctions.tab --fl counts.txt -d out)

# --- classify: the inputs read from the top; the indexed ones through
# prepare, which sorts and indexes them (and makes the genome's .fai).
for file in isoforms.gtf polyA.list counts.txt; do
    each_variant "classify $file" classify "$classify_data" "$file" "${classify_inputs[@]}" -- \
        "${classify_args[@]}"
done
for file in annotation.gtf cage_peaks.bed sr_junctions.tab genome.fa; do
    each_variant "prepare $file" prepare "$classify_data" "$file" "$file" -- "$file"
done
each_variant "index cage_peaks.bed" index "$classify_data" cage_peaks.bed cage_peaks.bed -- \
    cage_peaks.bed

# --- filter: the classification table, the junction table and the GTF;
# report: the classification table.
filter_inputs=(run_classification.txt run_junctions.txt run.gtf)
for file in "${filter_inputs[@]}"; do
    each_variant "filter $file" filter "$filter_data" "$file" "${filter_inputs[@]}" -- \
        run_classification.txt -i run.gtf
done
each_variant "report" report "$filter_data" run_classification.txt run_classification.txt -- \
    run_classification.txt report.txt

# --- make-seurat: the dedup FASTA, the groups file and both tables.
seurat_inputs=(molecules.fa groups.txt run_classification.filtered_lite_classification.txt
    run_classification.txt)
seurat_args=(--dedup molecules.fa -g groups.txt run_classification.filtered_lite_classification.txt
    -d out)
for file in "${seurat_inputs[@]}"; do
    each_variant "make-seurat $file" make-seurat "$seurat_data" "$file" "${seurat_inputs[@]}" -- \
        "${seurat_args[@]}"
done

# --- CR LF reads as LF in make-seurat's inputs, the dedup FASTA's headers
# included: the outputs are the bytes of the run with LF line ends.
seurat_outputs=(run.info.csv run.annotated.info.csv run.annotated-prefilter.info.csv
    isoforms_seurat/barcodes.tsv isoforms_seurat/genes.tsv isoforms_seurat/matrix.mtx
    genes_seurat/barcodes.tsv genes_seurat/genes.tsv genes_seurat/matrix.mtx)
fresh "$seurat_data" "${seurat_inputs[@]}"
mv in plain
(cd plain && "$TARSEL" make-seurat "${seurat_args[@]}" >"$work/out" 2>"$work/err")
[ $? -eq 0 ] || fail "make-seurat with LF: $(cat "$work/err")"
for file in "${seurat_inputs[@]}"; do
    fresh "$seurat_data" "${seurat_inputs[@]}"
    rewrite crlf "in/$file"
    grep -q $'\r' "in/$file" || fail "no CR LF in $file"
    (cd in && "$TARSEL" make-seurat "${seurat_args[@]}" >"$work/out" 2>"$work/err")
    [ $? -eq 0 ] || fail "make-seurat with CR LF $file: $(cat "$work/err")"
    for f in "${seurat_outputs[@]}"; do
        cmp -s "plain/out/$f" "in/out/$f" || fail "make-seurat with CR LF $file: $f differs"
    done
done

# --- CR CR LF, and a stray CR before a line end, read as LF in every kind
# of input: the outputs are the bytes of the run with LF line ends. The
# inputs reached by offset are indexed again, and prepared: the prepared
# copies and their indexes are those of the LF files.
# same_outputs WHAT PLAIN DIR FILES...: each FILE the same bytes in both.
same_outputs() {
    local what=$1 plain=$2 dir=$3 f
    shift 3
    for f in "$@"; do
        cmp -s "$plain/$f" "$dir/$f" || fail "$what: $f differs: $(diff "$plain/$f" "$dir/$f" | head -4)"
    done
}
# ends_read VARIANT SOURCE FILE INPUTS... -- COMMAND...: FILE rewritten among
# fresh copies of INPUTS (its .tvi made again), COMMAND run in in/ ends 0.
ends_read() {
    local variant=$1 source=$2 file=$3
    shift 3
    local inputs=()
    while [ "$1" != -- ]; do inputs+=("$1"); shift; done
    shift
    fresh "$source" "${inputs[@]}"
    rewrite "$variant" "in/$file"
    grep -q $'\r' "in/$file" || fail "no CR in $file"
    if [ -e "in/$file.tvi" ]; then
        (cd in && "$TARSEL" index "$file" >"$work/out" 2>"$work/err") ||
            fail "index $variant $file: $(cat "$work/err")"
    fi
    (cd in && "$@" >"$work/out" 2>"$work/err") || fail "$variant $file: $(cat "$work/err")"
}
classify_tables=(ex_classification.txt ex_junctions.txt ex.summary.txt)
fresh "$classify_data" "${classify_inputs[@]}"
rm -rf plain && mv in plain
(cd plain && "$TARSEL" classify "${classify_args[@]}" -o ex >"$work/out" 2>"$work/err") ||
    fail "classify with LF: $(cat "$work/err")"
(cd plain && "$TARSEL" prepare annotation.gtf cage_peaks.bed sr_junctions.tab \
    >"$work/out" 2>"$work/err") || fail "prepare with LF: $(cat "$work/err")"
for variant in crcrlf straycr; do
    for file in isoforms.gtf annotation.gtf cage_peaks.bed sr_junctions.tab polyA.list counts.txt; do
        ends_read "$variant" "$classify_data" "$file" "${classify_inputs[@]}" -- \
            "$TARSEL" classify "${classify_args[@]}" -o ex
        same_outputs "classify $variant $file" plain/out in/out "${classify_tables[@]}"
        case $file in
        annotation.gtf | cage_peaks.bed | sr_junctions.tab)
            (cd in && "$TARSEL" prepare "$file" >"$work/out" 2>"$work/err") ||
                fail "prepare $variant $file: $(cat "$work/err")"
            sorted=${file%.*}.sorted.${file##*.}
            same_outputs "prepare $variant $file" plain in "$sorted" "$sorted.tvi"
            ;;
        esac
    done
done

filter_outputs=(run_classification.filtered_lite_classification.txt
    run_classification.filtered_lite_junctions.txt run_classification.filtered_lite_reasons.txt
    run.filtered_lite.gtf)
fresh "$filter_data" "${filter_inputs[@]}"
rm -rf plain && mv in plain
(cd plain && "$TARSEL" filter run_classification.txt -i run.gtf >"$work/out" 2>"$work/err" &&
    "$TARSEL" report run_classification.txt report.txt >"$work/out" 2>"$work/err") ||
    fail "filter and report with LF: $(cat "$work/err")"
for variant in crcrlf straycr; do
    for file in "${filter_inputs[@]}"; do
        ends_read "$variant" "$filter_data" "$file" "${filter_inputs[@]}" -- \
            "$TARSEL" filter run_classification.txt -i run.gtf
        same_outputs "filter $variant $file" plain in "${filter_outputs[@]}"
    done
    ends_read "$variant" "$filter_data" run_classification.txt run_classification.txt -- \
        "$TARSEL" report run_classification.txt report.txt
    same_outputs "report $variant" plain in report.txt
done

fresh "$seurat_data" "${seurat_inputs[@]}"
rm -rf plain && mv in plain
(cd plain && "$TARSEL" make-seurat "${seurat_args[@]}" >"$work/out" 2>"$work/err") ||
    fail "make-seurat with LF: $(cat "$work/err")"
for variant in crcrlf straycr; do
    for file in "${seurat_inputs[@]}"; do
        ends_read "$variant" "$seurat_data" "$file" "${seurat_inputs[@]}" -- \
            "$TARSEL" make-seurat "${seurat_args[@]}"
        same_outputs "make-seurat $variant $file" plain/out in/out "${seurat_outputs[@]}"
    done
done

# --- a FASTA that begins with a UTF-8 byte-order mark, given where the
# isoforms go, is named as a FASTA like one without the mark.
fresh "$classify_data" genome.fa genome.fa.fai annotation.gtf annotation.gtf.tvi isoforms.gtf
{ printf '\xef\xbb\xbf'; cat "$classify_data/genome.fa"; } >in/genome.fa
(cd in && "$TARSEL" classify genome.fa annotation.gtf isoforms.gtf -d out >"$work/out" 2>"$work/err")
status=$?
[ "$status" -eq 1 ] || fail "marked FASTA where the isoforms go: status $status"
grep -qF "'genome.fa' is a FASTA file, given where the isoforms (GFF/GTF) go: the order is" \
    "$work/err" || fail "marked FASTA where the isoforms go: $(cat "$work/err")"
# ... and one in UTF-16 is refused as UTF-16 by the same look.
rewrite utf16le-mark in/genome.fa
(cd in && "$TARSEL" classify genome.fa annotation.gtf isoforms.gtf -d out >"$work/out" 2>"$work/err")
status=$?
inputs_listed=$(ls in)
refused "UTF-16 FASTA where the isoforms go" classify genome.fa utf16le-mark

# --- the dataset XML, whose parser reads UTF-16 by its mark and takes a
# lone CR for a line end as XML says, gives the tables of the UTF-8 one.
xml_inputs=(reference.referenceset.xml isoforms.gtf annotation.gtf annotation.gtf.tvi genome.fa
    genome.fa.fai cage_peaks.bed cage_peaks.bed.tvi polyA.list)
for variant in plain utf16le-mark cr; do
    fresh "$classify_data" "${xml_inputs[@]}"
    [ "$variant" = plain ] || rewrite "$variant" in/reference.referenceset.xml
    (cd in && "$TARSEL" classify isoforms.gtf -r reference.referenceset.xml -d out \
        >"$work/out" 2>"$work/err")
    [ $? -eq 0 ] || fail "dataset XML $variant: $(cat "$work/err")"
    if [ "$variant" = plain ]; then
        rm -rf xml && mv in/out xml
    else
        cmp -s xml/isoforms_classification.txt in/out/isoforms_classification.txt \
            || fail "dataset XML $variant: the classification differs"
    fi
done

[ "$failures" -eq 0 ] || exit 1
echo "text encodings: all passed"
