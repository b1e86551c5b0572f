#!/usr/bin/env bash
# A UTF-8 byte-order mark (EF BB BF) at the start of a text input, as some
# editors and spreadsheet programs write it, is passed over: for each kind
# of input, the run with the mark writes the very bytes of the run without
# it, whether the input is read from the top, through an index made of it
# or prepared; no output starts with the mark. A FASTA, whose index htslib
# makes from the bytes as they stand, is refused naming the file and the mark.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

classify_data="$TESTDATA/classify"
seurat_data="$TESTDATA/seurat"
filter_data="$TESTDATA/filter"
mark=$'\xef\xbb\xbf'

# marked FILE: prepends the mark to FILE.
marked() { { printf '%s' "$mark"; cat "$1"; } >"$1.marked" && mv "$1.marked" "$1"; }

# fresh DIR SOURCE FILES...: DIR holds copies of the FILES of SOURCE (no
# index beside them).
fresh() {
    local dir=$1 source=$2
    shift 2
    rm -rf "$work/$dir" && mkdir "$work/$dir" || exit 1
    for f in "$@"; do cp "$source/$f" "$work/$dir/"; done
}

# same_files WHAT DIR1 DIR2 FILES...: each FILE is the same bytes in both
# (a report's uuid, new in every run, aside).
same_files() {
    local what=$1 one=$2 two=$3 f
    shift 3
    for f in "$@"; do
        [ -e "$two/$f" ] || { fail "$what: no $f"; continue; }
        cmp -s <(grep -v '"uuid"' "$one/$f") <(grep -v '"uuid"' "$two/$f") \
            || fail "$what: $f differs: $(diff "$one/$f" "$two/$f" | head -5)"
    done
}

# no_marked_output WHAT DIR: no file made in DIR after the inputs (those
# newer than inputs.stamp) starts with the mark.
no_marked_output() {
    local f
    while IFS= read -r f; do
        [ "$(head -c 3 "$f")" != "$mark" ] || fail "$1: $f starts with the byte-order mark"
    done < <(find "$2" -type f -newer "$work/inputs.stamp")
}

expect_ok() { [ "$status" -eq 0 ] || fail "$1: status $status: $(cat "$work/err")"; }

# --- classify: each input kind with the mark, read from the top where it
# may be, through an index made of the marked file, and prepared; at 1 and
# 4 threads.
inputs=(isoforms.gtf annotation.gtf annotation.gtf.tvi genome.fa genome.fa.fai cage_peaks.bed
        cage_peaks.bed.tvi polyA.list sr_junctions.tab sr_junctions.tab.tvi counts.txt)
tables=(ex_classification.txt ex_junctions.txt ex.summary.txt ex.report.json)
classify_in() {  # classify_in DIR OUT ISOFORMS ANNOTATION CAGE COVERAGE J
    (cd "$work/$1" && "$TARSEL" classify "$3" "$4" genome.fa --cage-peak "$5" \
        --poly-a polyA.list --coverage "$6" --fl counts.txt -d "$2" -o ex -j "$7" \
        >"$work/out" 2>"$work/err")
    status=$?
}
# classify_both WHAT OUT: the run in mark/ at 1 and 4 threads writes the
# tables of the run without marks.
classify_both() {
    local j
    for j in 1 4; do
        classify_in mark "$2$j" isoforms.gtf annotation.gtf cage_peaks.bed sr_junctions.tab "$j"
        expect_ok "$1, -j $j"
        same_files "$1, -j $j" "plain/out$j" "mark/$2$j" "${tables[@]}"
    done
}
fresh plain "$classify_data" "${inputs[@]}"
for j in 1 4; do
    classify_in plain "out$j" isoforms.gtf annotation.gtf cage_peaks.bed sr_junctions.tab "$j"
    expect_ok "classify without marks, -j $j"
done
# The tables hold what each input adds, so the comparisons are worth making.
for column in full-splice_match dist_to_CAGE_peak polyA_motif min_cov FL; do
    grep -q "$column" plain/out1/ex_classification.txt plain/out1/ex_junctions.txt \
        || fail "no $column in the run without marks"
done

for kind in isoforms.gtf annotation.gtf cage_peaks.bed sr_junctions.tab polyA.list counts.txt; do
    fresh mark "$classify_data" "${inputs[@]}"
    rm -f "mark/$kind.tvi"
    marked "mark/$kind"
    sleep 0.01 && touch "$work/inputs.stamp"
    case $kind in
    isoforms.gtf | polyA.list | counts.txt) classify_both "marked $kind read from the top" top ;;
    esac
    # Indexed as they stand: the first reference's entry is the first
    # line's offset after the mark, and the readers that seek find it.
    case $kind in
    isoforms.gtf | annotation.gtf | cage_peaks.bed | sr_junctions.tab)
        (cd mark && "$TARSEL" index "$kind" >"$work/out" 2>"$work/err")
        status=$?
        expect_ok "index marked $kind"
        first=$(sort -t $'\t' -k2,2n "mark/$kind.tvi" | head -n 1 | cut -f 2)
        [ "$first" = 3 ] || fail "index marked $kind: the first entry's offset is $first, not 3"
        classify_both "marked $kind indexed" indexed
        # Prepared: the sorted copy and its index are those of the plain file.
        (cd mark && "$TARSEL" prepare "$kind" >"$work/out" 2>"$work/err")
        status=$?
        expect_ok "prepare marked $kind"
        sorted=${kind%.*}.sorted.${kind##*.}
        (cd plain && "$TARSEL" prepare "$kind" >"$work/out" 2>"$work/err")
        same_files "prepare marked $kind" plain mark "$sorted" "$sorted.tvi"
        ;;
    esac
    no_marked_output "marked $kind" mark
done
# A classification of the prepared marked inputs, all at once.
fresh mark "$classify_data" "${inputs[@]}"
for kind in isoforms.gtf annotation.gtf cage_peaks.bed sr_junctions.tab; do marked "mark/$kind"; done
(cd mark && "$TARSEL" prepare isoforms.gtf annotation.gtf cage_peaks.bed sr_junctions.tab \
    >"$work/out" 2>"$work/err")
status=$?
expect_ok "prepare all marked"
classify_in mark prepared isoforms.sorted.gtf annotation.sorted.gtf cage_peaks.sorted.bed \
    sr_junctions.sorted.tab 4
expect_ok "classify prepared marked inputs"
same_files "classify prepared marked inputs" plain/out4 mark/prepared ex_classification.txt \
    ex_junctions.txt ex.summary.txt

# sort writes no mark either.
(cd mark && "$TARSEL" sort annotation.gtf -o sorted.gtf >"$work/out" 2>"$work/err")
status=$?
expect_ok "sort marked annotation"
cmp -s mark/sorted.gtf plain/annotation.sorted.gtf || fail "sort marked annotation: differs"

# --- a FASTA with the mark: its index cannot be made; refused naming both.
fresh fasta "$classify_data" genome.fa
marked fasta/genome.fa
(cd fasta && "$TARSEL" prepare genome.fa >"$work/out" 2>"$work/err")
status=$?
[ "$status" -eq 1 ] || fail "prepare marked FASTA: status $status"
grep -qF "could not create *.fai for file:
  file: genome.fa
  reason: the file begins with a UTF-8 byte-order mark (the bytes EF BB BF), which cannot stand before the first '>' header of a FASTA file; save the file without it" "$work/err" \
    || fail "prepare marked FASTA: $(cat "$work/err")"
[ "$(ls fasta)" = genome.fa ] || fail "prepare marked FASTA: left $(ls fasta)"

# --- filter: the classification table, the junction table and the GTF.
filter_in() {  # filter_in DIR
    (cd "$work/$1" && "$TARSEL" filter run_classification.txt -i run.gtf \
        >"$work/out" 2>"$work/err")
    status=$?
}
filter_outputs=(run_classification.filtered_lite_classification.txt
    run_classification.filtered_lite_junctions.txt run_classification.filtered_lite_reasons.txt
    run.filtered_lite.gtf run_classification.filtered.summary.txt
    run_classification.filtered.report.json)
filter_inputs=(run_classification.txt run_junctions.txt run.gtf)
fresh plain "$filter_data" "${filter_inputs[@]}"
filter_in plain
expect_ok "filter without marks"
for kind in "${filter_inputs[@]}"; do
    fresh mark "$filter_data" "${filter_inputs[@]}"
    marked "mark/$kind"
    sleep 0.01 && touch "$work/inputs.stamp"
    filter_in mark
    expect_ok "filter marked $kind"
    same_files "filter marked $kind" plain mark "${filter_outputs[@]}"
    no_marked_output "filter marked $kind" mark
done

# --- report: the classification table.
fresh plain "$filter_data" run_classification.txt
(cd plain && "$TARSEL" report run_classification.txt report.txt >"$work/out" 2>"$work/err")
status=$?
expect_ok "report without mark"
fresh mark "$filter_data" run_classification.txt
marked mark/run_classification.txt
(cd mark && "$TARSEL" report run_classification.txt report.txt >"$work/out" 2>"$work/err")
status=$?
expect_ok "report marked table"
same_files "report marked table" plain mark report.txt

# --- make-seurat: the dedup FASTA, the groups file and both tables.
seurat_inputs=(molecules.fa groups.txt run_classification.filtered_lite_classification.txt
    run_classification.txt)
seurat_in() {  # seurat_in DIR
    (cd "$work/$1" && "$TARSEL" make-seurat --dedup molecules.fa -g groups.txt \
        run_classification.filtered_lite_classification.txt -d out >"$work/out" 2>"$work/err")
    status=$?
}
fresh plain "$seurat_data" "${seurat_inputs[@]}"
seurat_in plain
expect_ok "make-seurat without marks"
seurat_outputs=(run.info.csv run.annotated.info.csv run.annotated-prefilter.info.csv
    isoforms_seurat/barcodes.tsv isoforms_seurat/genes.tsv isoforms_seurat/matrix.mtx
    genes_seurat/barcodes.tsv genes_seurat/genes.tsv genes_seurat/matrix.mtx)
for kind in "${seurat_inputs[@]}"; do
    fresh mark "$seurat_data" "${seurat_inputs[@]}"
    marked "mark/$kind"
    sleep 0.01 && touch "$work/inputs.stamp"
    seurat_in mark
    expect_ok "make-seurat marked $kind"
    same_files "make-seurat marked $kind" plain/out mark/out "${seurat_outputs[@]}"
    no_marked_output "make-seurat marked $kind" mark
done

[ "$failures" -eq 0 ] || exit 1
