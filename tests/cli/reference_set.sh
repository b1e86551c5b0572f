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

# --- the README's example dataset, used as it says: from examples/out after
# the inputs are prepared, the names read from the working directory
examples="$TESTDATA/../../examples"
mkdir -p ex/out
cp "$examples"/{isoforms.gtf,annotation.gtf,genome.fa,cage_peaks.bed,polyA.list} ex/out/
cp "$examples/reference.referenceset.xml" ex/
(cd ex/out && "$TARSEL" prepare isoforms.gtf annotation.gtf genome.fa cage_peaks.bed >/dev/null 2>&1 \
    && "$TARSEL" classify isoforms.sorted.gtf -r ../reference.referenceset.xml -d by_xml -o ex \
        >"$work/out" 2>"$work/err" \
    && "$TARSEL" classify isoforms.sorted.gtf annotation.sorted.gtf genome.fa \
        --cage-peak cage_peaks.sorted.bed --poly-a polyA.list -d by_name -o ex >/dev/null 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "example dataset: status $status: $(cat "$work/err")"
cmp -s ex/out/by_xml/ex_classification.txt ex/out/by_name/ex_classification.txt \
    || fail "example dataset: the table differs from the one of the files it names"

# --- classify: options the dataset overrides are named in one warning each
(cd "$classify_data" && "$TARSEL" classify isoforms.gtf -r reference.referenceset.xml \
    --cage-peak other.bed --poly-a other.list -d "$work/overridden" -o ex >"$work/out" 2>"$work/err")
status=$?
[ "$status" -eq 0 ] || fail "classify -r over options: status $status: $(cat "$work/err")"
sed -n 's/^| [0-9]\{8\} [0-9:.]* | WARN | //p' "$work/err" >"$work/warnings"
cat >"$work/expected_warnings" <<'TEXT'
--cage-peak 'other.bed' is ignored: with --ref the dataset 'reference.referenceset.xml' names that input
--poly-a 'other.list' is ignored: with --ref the dataset 'reference.referenceset.xml' names that input
TEXT
cmp -s "$work/warnings" "$work/expected_warnings" || fail "classify -r over options: $(cat "$work/err")"

# --- classify: a dataset naming no CAGE or polyA file still replaces the
# options, and the warnings say that no such evidence is used then
mkdir refs
cat >refs/no_evidence.xml <<XML
<ReferenceSet><ExternalResources>
<ExternalResource MetaType="Helvix.ReferenceFile.ReferenceAnnotationFile" ResourceId="$classify_data/annotation.gtf"/>
<ExternalResource MetaType="Helvix.ReferenceFile.ReferenceFastaFile" ResourceId="$classify_data/genome.fa"/>
</ExternalResources></ReferenceSet>
XML
run classify "$classify_data/isoforms.gtf" -r refs/no_evidence.xml \
    --cage-peak "$classify_data/cage_peaks.bed" --poly-a "$classify_data/polyA.list" -d none -o ex
[ "$status" -eq 0 ] || fail "classify -r naming no evidence: status $status: $(cat "$work/err")"
sed -n 's/^| [0-9]\{8\} [0-9:.]* | WARN | //p' "$work/err" >"$work/warnings"
cat >"$work/expected_warnings" <<TEXT
--cage-peak '$classify_data/cage_peaks.bed' is ignored: with --ref the dataset 'refs/no_evidence.xml' stands for that input, and it names no CAGE peak file, so no CAGE peak evidence is used
--poly-a '$classify_data/polyA.list' is ignored: with --ref the dataset 'refs/no_evidence.xml' stands for that input, and it names no polyA motif file, so no polyA motif evidence is used
TEXT
cmp -s "$work/warnings" "$work/expected_warnings" || fail "classify -r naming no evidence: $(cat "$work/err")"
# ... and indeed none is: every CAGE and polyA motif cell is NA
python3 - none/ex_classification.txt <<'PY' || fail "classify -r naming no evidence: evidence used"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
assert rows
for r in rows:
    for column in ("dist_to_CAGE_peak", "within_CAGE_peak", "polyA_motif", "polyA_dist"):
        assert r[column] == "NA", (r["isoform"], column, r[column])
PY

# --- a dataset naming two files of one MetaType: a warning names both and
# the one used (classify: the last; make-seurat: the first)
# old_peaks.bed does not exist: the run passes only with the other one.
cat >"$work/twice.xml" <<'XML'
<ReferenceSet><ExternalResources>
<ExternalResource MetaType="Helvix.ReferenceFile.ReferenceAnnotationFile" ResourceId="annotation.gtf"/>
<ExternalResource MetaType="Helvix.ReferenceFile.ReferenceFastaFile" ResourceId="genome.fa"/>
<ExternalResource MetaType="Helvix.ReferenceFile.CagePeakFile" ResourceId="old_peaks.bed"/>
</ExternalResources><SupplementalResources>
<ExternalResource MetaType="Helvix.ReferenceFile.CagePeakFile" ResourceId="cage_peaks.bed"/>
</SupplementalResources></ReferenceSet>
XML
(cd "$classify_data" && "$TARSEL" classify isoforms.gtf -r "$work/twice.xml" -d "$work/twice" -o ex \
    >"$work/out" 2>"$work/err")
status=$?
[ "$status" -eq 0 ] || fail "classify -r, a MetaType twice: status $status: $(cat "$work/err")"
sed -n 's/^| [0-9]\{8\} [0-9:.]* | WARN | //p' "$work/err" >"$work/warnings"
echo "dataset '$work/twice.xml' names 2 files of MetaType Helvix.ReferenceFile.CagePeakFile: 'old_peaks.bed', 'cage_peaks.bed'; 'cage_peaks.bed' is used" |
    cmp -s "$work/warnings" - || fail "classify -r, a MetaType twice: $(cat "$work/err")"

# --- classify: datasets without a genome or an annotation, and a broken one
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
check_classify_failure "no fasta" refs/no_fasta.xml "Could not get reference sequence filename from XML. The dataset 'refs/no_fasta.xml' has no resource of MetaType Helvix.ReferenceFile.ReferenceFastaFile."
check_classify_failure "no annotation" refs/no_annotation.xml "Could not get reference annotation filename from XML. The dataset 'refs/no_annotation.xml' has no resource of MetaType Helvix.ReferenceFile.ReferenceAnnotationFile."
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
# other.gtf does not exist: the run passes only with the first one.
cat >twice.xml <<'XML'
<ReferenceSet><ExternalResources>
<ExternalResource MetaType="Helvix.ReferenceFile.ReferenceAnnotationFile" ResourceId="annotation.gtf"/>
</ExternalResources><SupplementalResources>
<ExternalResource MetaType="Helvix.ReferenceFile.ReferenceAnnotationFile" ResourceId="other.gtf"/>
</SupplementalResources></ReferenceSet>
XML
run make-seurat --dedup molecules.fa -g groups.txt -a twice.xml $filtered -d twice
[ "$status" -eq 0 ] || fail "make-seurat -a, a MetaType twice: status $status: $(cat "$work/err")"
# (the fixture's molecules that cannot be counted give warnings of their own)
sed -n 's/^| [0-9]\{8\} [0-9:.]* | WARN | \(dataset .*\)/\1/p' "$work/err" >"$work/warnings"
echo "dataset 'twice.xml' names 2 files of MetaType Helvix.ReferenceFile.ReferenceAnnotationFile: 'annotation.gtf', 'other.gtf'; 'annotation.gtf' is used" |
    cmp -s "$work/warnings" - || fail "make-seurat -a, a MetaType twice: $(cat "$work/err")"
cat >no_annotation.xml <<XML
<ReferenceSet><ExternalResources>
<ExternalResource MetaType="Helvix.ReferenceFile.ReferenceFastaFile" ResourceId="genome.fa"/>
</ExternalResources></ReferenceSet>
XML
run make-seurat --dedup molecules.fa -g groups.txt -a no_annotation.xml $filtered -d bad
fatal_is "seurat no annotation" "tarsel make-seurat ERROR: Dataset XML input is missing reference annotations. The dataset 'no_annotation.xml' has no resource of MetaType Helvix.ReferenceFile.ReferenceAnnotationFile."
[ ! -e bad ] || [ -z "$(find bad -type f)" ] || fail "seurat no annotation: left behind: $(find bad -type f)"
sed 's/annotation.gtf/missing.gtf/' refs.referenceset.xml >missing.XML
run make-seurat --dedup molecules.fa -g groups.txt -a missing.XML $filtered -d bad
[ "$status" -eq 1 ] || fail "seurat missing annotation: status $status"
fatal_is "seurat missing annotation" "tarsel make-seurat ERROR: file: 'missing.gtf' named in dataset 'missing.XML' does not exist (names in a dataset are taken relative to the working directory, not to the dataset's folder)"

# Datasets that cannot be read name the file; a folder is refused before
# it is read. make-seurat words a dataset it cannot open as the dataset
# layer does, the file and the system's reason on lines of their own.
mkdir folder.xml
printf '<ReferenceSet>\n' >broken.xml
while IFS='|' read -r dataset seurat_message classify_message; do
    run make-seurat --dedup molecules.fa -g groups.txt -a "$dataset" $filtered -d bad
    fatal_is "seurat -a $dataset" "tarsel make-seurat ERROR: $seurat_message"
    run classify "$classify_data/isoforms.gtf" -r "$dataset" -d bad
    fatal_is "classify -r $dataset" "tarsel classify ERROR: $classify_message"
done <<'CASES'
absent.xml|[hxbam] dataset I/O ERROR: could not open XML file for reading:|dataset file 'absent.xml' does not exist
folder.xml|dataset file 'folder.xml' is not a regular file|dataset file 'folder.xml' is not a regular file
CASES
run make-seurat --dedup molecules.fa -g groups.txt -a absent.xml $filtered -d bad
sed -n '/could not open XML file for reading:$/,$p' "$work/err" | tail -n +2 >"$work/detail"
printf '  file: absent.xml\n  reason: No such file or directory\n' | cmp -s - "$work/detail" \
    || fail "seurat -a absent.xml: $(cat "$work/err")"
run classify "$classify_data/isoforms.gtf" -r broken.xml -d bad
[ "$status" -eq 1 ] && grep -qxF "  file: broken.xml" "$work/err" || fail "classify, broken dataset: $(cat "$work/err")"

# Given with positional references, -r is refused rather than ignored; a
# dataset overriding --cage-peak and --poly-a says so.
run classify "$classify_data/isoforms.gtf" "$classify_data/annotation.gtf" "$classify_data/genome.fa" \
    -r refs.referenceset.xml -d bad
fatal_is "classify -r with positional references" "tarsel classify ERROR: --ref 'refs.referenceset.xml' and the annotation and genome given as arguments both name the reference: give one or the other."

exit $((failures > 0))
