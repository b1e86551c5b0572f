#!/usr/bin/env bash
# Reference-set dataset XML in place of file names: classify -r takes the
# annotation, genome, CAGE peaks and polyA motifs from the dataset and gives
# the same outputs as the positional form; make-seurat -a takes the
# annotation. Datasets that lack what is needed end 1 with a clear message
# and leave nothing behind.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

classify_data="$TESTDATA/classify"
seurat_data="$TESTDATA/seurat"
expected="$classify_data/expected"
extra=(--coverage sr_junctions.tab --fl counts.txt)

fatal_is() {  # fatal_is WHAT MESSAGE: status 1 and exactly that FATAL text
    [ "$status" -eq 1 ] || fail "$1: status $status"
    grep -qxF "$2" <(sed -n 's/^| [0-9]\{8\} [0-9:.]* | FATAL | //p' "$work/err") \
        || fail "$1: $(cat "$work/err")"
}

# --- classify: the dataset names its files relative to the working directory
(cd "$classify_data" && "$TARSEL" classify isoforms.gtf -r reference.referenceset.xml "${extra[@]}" \
    -d "$work/xml" -o ex -j 2 >"$work/out" 2>"$work/err")
status=$?
[ "$status" -eq 0 ] || fail "classify -r: status $status: $(cat "$work/err")"
(cd "$classify_data" && "$TARSEL" classify isoforms.gtf annotation.gtf genome.fa \
    --cage-peak cage_peaks.bed --poly-a polyA.list "${extra[@]}" -d "$work/positional" -o ex -j 2 \
    >"$work/out" 2>"$work/err")
status=$?
[ "$status" -eq 0 ] || fail "classify positional: status $status: $(cat "$work/err")"
for f in ex_classification.txt ex_junctions.txt ex.summary.txt ex.report.json; do
    grep -v '"uuid"' "xml/$f" >"$work/actual"
    cmp -s "$work/actual" "$expected/$f" || fail "classify -r: $f differs from expected: $(diff "$work/actual" "$expected/$f" | head -5)"
    grep -v '"uuid"' "positional/$f" | cmp -s - "$work/actual" || fail "classify -r: $f differs from the positional run"
done

# --- classify: datasets without a genome or an annotation, and a broken one
mkdir refs
cat >refs/no_fasta.xml <<XML
<ReferenceSet><ExternalResources>
<ExternalResource MetaType="Helvix.ReferenceFile.ReferenceAnnotationFile" ResourceId="$classify_data/annotation.gtf"/>
</ExternalResources></ReferenceSet>
XML
cat >refs/no_annotation.xml <<XML
<ReferenceSet><ExternalResources>
<ExternalResource MetaType="Helvix.ReferenceFile.ReferenceFastaFile" ResourceId="$classify_data/genome.fa"/>
</ExternalResources></ReferenceSet>
XML
printf '<ReferenceSet>\n' >refs/broken.xml
check_classify_failure() {  # NAME DATASET MESSAGE
    rm -rf bad
    mkdir bad
    run classify "$classify_data/isoforms.gtf" -r "$2" -d bad -o ex
    fatal_is "$1" "tarsel classify ERROR: $3"
    [ -z "$(find bad -mindepth 1)" ] || fail "$1: left behind: $(find bad -mindepth 1)"
}
check_classify_failure "no fasta" refs/no_fasta.xml "Could not get reference sequence filename from XML."
check_classify_failure "no annotation" refs/no_annotation.xml "Could not get reference annotation filename from XML."
run classify "$classify_data/isoforms.gtf" -r refs/broken.xml -d bad -o ex
[ "$status" -eq 1 ] || fail "broken dataset: status $status"
grep -qF "[hxbam] XML reader ERROR" "$work/err" || fail "broken dataset: $(cat "$work/err")"

# --- make-seurat -a with a dataset naming the annotation
filtered=run_classification.filtered_lite_classification.txt
mkdir seurat
cp "$seurat_data"/molecules.fa "$seurat_data"/groups.txt "$seurat_data"/$filtered \
    "$seurat_data"/run_classification.txt "$seurat_data"/refs.referenceset.xml \
    "$seurat_data"/annotation.gtf seurat/
(cd seurat && "$TARSEL" make-seurat --dedup molecules.fa -g groups.txt -a refs.referenceset.xml \
    $filtered -d out >"$work/out" 2>"$work/err")
status=$?
[ "$status" -eq 0 ] || fail "make-seurat -a xml: status $status: $(cat "$work/err")"
for table in run.info.csv run.annotated.info.csv run.annotated-prefilter.info.csv \
    isoforms_seurat/matrix.mtx genes_seurat/genes.tsv; do
    cmp -s "$seurat_data/expected/$table" "seurat/out/$table" || fail "make-seurat -a xml: $table differs"
done

cd seurat || exit 1
cat >no_annotation.xml <<XML
<ReferenceSet><ExternalResources>
<ExternalResource MetaType="Helvix.ReferenceFile.ReferenceFastaFile" ResourceId="genome.fa"/>
</ExternalResources></ReferenceSet>
XML
run make-seurat --dedup molecules.fa -g groups.txt -a no_annotation.xml $filtered -d bad
fatal_is "seurat no annotation" "tarsel make-seurat ERROR: Dataset XML input is missing reference annotations."
[ ! -e bad ] || [ -z "$(find bad -type f)" ] || fail "seurat no annotation: left behind: $(find bad -type f)"
sed 's/annotation.gtf/missing.gtf/' refs.referenceset.xml >missing.XML
run make-seurat --dedup molecules.fa -g groups.txt -a missing.XML $filtered -d bad
[ "$status" -eq 1 ] || fail "seurat missing annotation: status $status"
grep -qF "missing.gtf" "$work/err" || fail "seurat missing annotation: $(cat "$work/err")"

exit $((failures > 0))
