#!/usr/bin/env bash
# sort, index and prepare on the public real data: FLAIR isoform files that
# are not grouped by reference, the Bambu annotation that the readers
# refuse, and every annotation, isoform, CAGE and junction file of the sets
# prepared, indexed and (when this build has classify) classified.
# Skips when the data are absent.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
real="${TARSEL_REALDATA:-$REALDATA}"
if [ ! -d "$real" ]; then
    echo "real data not found at $real: skipped"
    exit 77
fi
mkdir runs && cd runs || exit 1
tab=$(printf '\t')

# grouped FILE: every reference's lines stand together.
grouped() { awk -F '\t' '!/^#/ { if ($1 != last && seen[$1]++) exit 1; last = $1 }' "$1"; }
# key FILE: what sorting must keep of every record, in file order.
key() { grep -v '^#' "$1" | cut -f 1,3,4,5,7; }

# The FLAIR files whose references come back: index refuses them, sort
# groups them (a stable sort of the records by reference), and the sorted
# copy is indexed.
for name in test-collapse-annot.isoforms.gtf test-transcriptome.isoforms.gtf; do
    label="flair $name"
    cp "$real/flair_hg38_gtf_only/src/$name" .
    run index "$name"
    [ "$status" -eq 1 ] && grep -q 'are not grouped together' "$work/err" || fail "$label: index accepted it"
    run sort "$name"
    [ "$status" -eq 0 ] || { fail "$label: sort status $status: $(cat "$work/err")"; continue; }
    grouped "$name.sorted" || fail "$label: not grouped"
    key "$name" | LC_ALL=C sort -t "$tab" -k1,1 -s >expected
    key "$name.sorted" | cmp -s - expected || fail "$label: records differ from a stable sort by reference"
    run index "$name.sorted"
    [ "$status" -eq 0 ] || fail "$label: index of the sorted copy: $(cat "$work/err")"
done

# Bambu's extended annotation interleaves the exons of overlapping
# transcripts: the reader's error, and nothing written.
label="bambu"
rm -rf ./* ./.[!.]* 2>/dev/null
bambu=extendedAnnotationGranges_txdbGrch38_91_chr9_1_1000000.gtf
cp "$real/human_GRCh38_chr9_1-1000000/src/$bambu" .
for tool in sort prepare; do
    run "$tool" "$bambu"
    [ "$status" -eq 1 ] || fail "$label $tool: status $status"
    grep -q 'transcript has a child exon record that does not match the transcript id (BambuTx1 != ENST00000442898)' "$work/err" \
        || fail "$label $tool: $(cat "$work/err")"
    [ "$(ls -A)" = "$bambu" ] || fail "$label $tool: files left: $(ls -A)"
done

# classify_if_built ISOFORMS ANNOTATION GENOME: a classify run on prepared
# files, when this build holds classify.
classify_checked=0
classify_if_built() {
    run classify "$@" -o "classify_$classify_checked" -j 2
    classify_checked=$((classify_checked + 1))
    if grep -q 'this tool is not available in this build' "$work/err"; then
        [ "$classify_checked" -eq 1 ] && echo "classify is not in this build: classify runs skipped"
        return
    fi
    [ "$status" -eq 0 ] || fail "$label: classify status $status: $(cat "$work/err")"
}

# prepare_set DIR GENOME FILE...: copies the set's files (without the "#"
# header lines that StringTie and IsoQuant write, which no GFF reader
# takes), prepares them with the genome, checks every .tvi against index's
# own scan of the copy, and classifies each GTF against the annotation
# (the first file).
prepare_set() {
    local set=$1 genome=$2 file copies=() indexes=()
    shift 2
    rm -rf ./* ./.[!.]* 2>/dev/null
    cp "$real/$set/$genome" genome.fa
    for file in "$@"; do
        local base
        base=$(basename "$file")
        # As the tools wrote them, comment lines included.
        cp "$real/$set/$file" "$base"
        copies+=("$base")
    done
    run prepare "${copies[@]}" genome.fa
    [ "$status" -eq 0 ] || { fail "$label: prepare status $status: $(cat "$work/err")"; return; }
    samtools faidx genome.fa -o samtools.fai && cmp -s genome.fa.fai samtools.fai || fail "$label: .fai"
    for file in "${copies[@]}"; do
        local copy="${file%.*}.sorted.${file##*.}"
        grouped "$copy" || fail "$label: $copy not grouped"
        [ "$(grep -vc '^#' "$copy")" -eq "$(grep -vc '^#' "$file")" ] || fail "$label: $copy lost lines"
        mv "$copy.tvi" prepared.tvi
        run index "$copy"
        cmp -s "$copy.tvi" prepared.tvi || fail "$label: $copy.tvi differs from index's"
    done
    local annotation="${copies[0]%.*}.sorted.gtf"
    for file in "${copies[@]}"; do
        case "$file" in
            *.gtf) classify_if_built "${file%.*}.sorted.gtf" "$annotation" genome.fa ;;
        esac
    done
}

label="human chr9"
prepare_set human_GRCh38_chr9_1-1000000 src/Homo_sapiens.GRCh38.dna_sm.primary_assembly_chr9_1_1000000.fa \
    src/Homo_sapiens.GRCh38.91_chr9_1_1000000.gtf \
    derived/stringtie_L/A549_dRNA.stringtie_L_guided.gtf derived/stringtie_L/A549_dRNA.stringtie_L_denovo.gtf \
    derived/isoquant_guided/A549_dRNA.transcript_models.gtf
label="mouse chr9"
prepare_set mouse_chr9_1-4000000 src/chr9.4M.fa src/chr9.4M.gtf \
    derived/isoquant_guided/ONT_chr9.transcript_models.gtf derived/isoquant_guided/ONT_chr9.extended_annotation.gtf \
    derived/isoquant_denovo/ONT_chr9_denovo.transcript_models.gtf \
    derived/stringtie_L/ONT_chr9.stringtie_L_guided.gtf derived/stringtie_L/ONT_chr9.stringtie_L_denovo.gtf \
    derived/star/illumina.SJ.out.tab
label="mouse Mapt"
prepare_set mouse_Mapt_toy src/MAPT.Mouse.reference.fasta src/MAPT.Mouse.genedb.gtf \
    derived/isoquant_guided/MAPT_ONT.transcript_models.gtf \
    derived/stringtie_L/MAPT_ONT.stringtie_L_guided.gtf derived/stringtie_L/MAPT_ONT.stringtie_L_denovo.gtf \
    src/MAPT.Mouse.CAGE.bed derived/cage/MAPT.Mouse.CAGE.local_thick.bed

# Every FLAIR GTF the readers accept as it is (no genome: prepare only).
label="flair"
rm -rf ./* ./.[!.]* 2>/dev/null
for file in "$real"/flair_hg38_gtf_only/src/*.gtf; do
    name=$(basename "$file")
    cp "$file" .
    run prepare "$name"
    if [ "$status" -ne 0 ]; then
        # Only the reader's own refusal of a "#" comment inside the file.
        grep -q 'improper number of fields' "$work/err" || fail "$label $name: $(cat "$work/err")"
        continue
    fi
    grouped "${name%.gtf}.sorted.gtf" || fail "$label $name: not grouped"
done

exit $((failures > 0))
