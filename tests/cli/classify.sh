#!/usr/bin/env bash
# tarsel classify end to end on the small example of tests/data/classify:
# exact tables, report and summary; the same bytes at -j 1 and -j 8, novel
# gene numbers included; references that some input lacks;
# multi-sample TPM checked against python3; every bad input ending 1 with
# nothing left behind; write failures leaving no scratch folder or half file.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

data="$TESTDATA/classify"
expected="$data/expected"
inputs=("$data/isoforms.gtf" "$data/annotation.gtf" "$data/genome.fa")
evidence=(--cage-peak "$data/cage_peaks.bed" --poly-a "$data/polyA.list"
          --coverage "$data/sr_junctions.tab" --fl "$data/counts.txt")

# leftovers DIR: anything in DIR besides the four outputs (scratch folders,
# temporary files).
leftovers() { find "$1" -mindepth 1 ! -name 'ex_classification.txt' ! -name 'ex_junctions.txt' \
    ! -name 'ex.report.json' ! -name 'ex.summary.txt'; }

# --- exact outputs, one thread per reference
run classify "${inputs[@]}" "${evidence[@]}" -d one -o ex -j 1
[ "$status" -eq 0 ] || fail "classify -j 1: status $status: $(cat "$work/err")"
for f in ex_classification.txt ex_junctions.txt ex.report.json ex.summary.txt; do
    grep -v '"uuid"' "one/$f" >"$work/actual"
    cmp -s "$work/actual" "$expected/$f" || fail "classify -j 1: $f differs: $(diff "$work/actual" "$expected/$f" | head -5)"
done
[ "$(wc -l <one/ex.summary.txt)" -eq 46 ] || fail "summary: not 46 lines"
[ -z "$(leftovers one)" ] || fail "classify -j 1: left behind: $(leftovers one)"
python3 -c 'import json,sys; json.load(open(sys.argv[1]))' one/ex.report.json || fail "report: not JSON"

# --- the same outputs with eight threads per reference
run classify "${inputs[@]}" "${evidence[@]}" -d eight -o ex -j 8
[ "$status" -eq 0 ] || fail "classify -j 8: status $status"
cmp -s one/ex_classification.txt eight/ex_classification.txt || fail "-j 8: classification differs"
cmp -s one/ex_junctions.txt eight/ex_junctions.txt || fail "-j 8: junctions differ"
cmp -s one/ex.summary.txt eight/ex.summary.txt || fail "-j 8: summary differs"

# --- the summary's counts agree with the table
python3 - one/ex_classification.txt one/ex.summary.txt <<'PY' || fail "summary counts disagree with the table"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
summary = open(sys.argv[2]).read().split("\n")
assert summary[0] == f"Input transcripts  : {len(rows)}", summary[0]
fsm = sum(r["structural_category"] == "full-splice_match" for r in rows)
assert summary[6].startswith(f"Full splice match       : {fsm} ("), summary[6]
PY

# --- several samples: TPM = count x 10^6 / the sample's total over the run;
# a sample without reads has TPM 0 and log10 NA; an isoform missing from the
# count table counts 0 with a warning.
run classify "${inputs[@]}" --fl "$data/counts_samples.txt" -d multi -o ex
[ "$status" -eq 0 ] || fail "multi-sample: status $status: $(cat "$work/err")"
grep -q "WARN | full-length counts $data/counts_samples.txt: 1 isoform is missing from the table; its counts are 0: PB.7.1$" "$work/err" \
    || fail "multi-sample: no warning for PB.7.1: $(cat "$work/err")"
python3 - multi/ex_classification.txt "$data/counts_samples.txt" <<'PY' || fail "multi-sample TPM"
import csv, math, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
counts = {r["id"]: r for r in csv.DictReader(open(sys.argv[2]), delimiter="\t")}
total = sum(int(counts.get(r["isoform"], {"A": 0})["A"]) for r in rows)
for r in rows:
    a = int(counts.get(r["isoform"], {"A": 0})["A"])
    assert int(r["FL.A"]) == a, r
    assert abs(float(r["FL_TPM.A"]) - a * 1e6 / total) <= 1e-3 * max(1, a * 1e6 / total), r
    if a:
        assert abs(float(r["FL_TPM.A_log10"]) - math.log10(a * 1e6 / total)) < 1e-4, r
    else:
        assert r["FL_TPM.A_log10"] == "NA", r
    assert r["FL.B"] == "0" and float(r["FL_TPM.B"]) == 0 and r["FL_TPM.B_log10"] == "NA", r
    assert int(r["fl_assoc"]) == a, r
PY

# --- bad inputs: the message, status 1, and no outputs or scratch folder
expect_failure() {  # NAME MESSAGE-PATTERN ARGS...
    local name=$1 pattern=$2
    shift 2
    rm -rf bad
    mkdir bad
    run classify "$@" -d bad -o ex
    [ "$status" -eq 1 ] || fail "$name: status $status"
    grep -qF -- "$pattern" "$work/err" || fail "$name: message: $(cat "$work/err")"
    [ -z "$(find bad -mindepth 1)" ] || fail "$name: left behind: $(find bad -mindepth 1)"
}
expect_failure "isoforms only" "Missing required reference files. See --help for usage." "$data/isoforms.gtf"
expect_failure "missing dataset" "tarsel classify ERROR: dataset file 'refs.referenceset.xml' does not exist" \
    "$data/isoforms.gtf" -r refs.referenceset.xml
cp "$data/annotation.gtf" ann.gtf
expect_failure "no .tvi" "file: 'ann.gtf.tvi' does not exist. Use 'tarsel prepare ann.gtf' to sort it and make its index. It writes 'ann.sorted.gtf' and its index: give that file to classify in place of 'ann.gtf'." \
    "$data/isoforms.gtf" ann.gtf "$data/genome.fa"
# The file it names is the one prepare writes, and classify takes it.
"$TARSEL" prepare ann.gtf >/dev/null 2>&1 || fail "no .tvi: prepare failed"
rm -rf advised && mkdir advised
run classify "$data/isoforms.gtf" ann.sorted.gtf "$data/genome.fa" -d advised -o ex
[ "$status" -eq 0 ] || fail "no .tvi: classify on the file named: status $status: $(cat "$work/err")"
cp "$data/cage_peaks.bed" peaks.bed
expect_failure "CAGE peaks without .tvi" "file: 'peaks.bed.tvi' does not exist. Use 'tarsel prepare peaks.bed' to sort it and make its index. It writes 'peaks.sorted.bed' and its index: give that file to classify in place of 'peaks.bed'." \
    "${inputs[@]}" --cage-peak peaks.bed
cp "$data/genome.fa" g.fa
expect_failure "no .fai" "file: 'g.fa.fai' does not exist. Use 'samtools faidx g.fa' to generate it." \
    "$data/isoforms.gtf" "$data/annotation.gtf" g.fa
# Ordinary gzip: samtools cannot index it, so the advice is to recompress.
gzip -c "$data/genome.fa" >gplain.fa.gz
expect_failure "gzip genome without .fai" "file: 'gplain.fa.gz.fai' does not exist. The genome 'gplain.fa.gz' is gzip-compressed but not BGZF, which cannot be indexed: recompress it with bgzip ('zcat gplain.fa.gz | bgzip > gplain.fa.bgz'), index the copy with 'tarsel prepare' or 'samtools faidx' and give classify the copy." \
    "$data/isoforms.gtf" "$data/annotation.gtf" gplain.fa.gz
if command -v bgzip >/dev/null; then
    # The advice as given works.
    zcat gplain.fa.gz | bgzip > gplain.fa.bgz
    "$TARSEL" prepare gplain.fa.bgz >/dev/null 2>&1 || fail "bgzip advice: prepare failed"
    rm -rf advised && mkdir advised
    run classify "$data/isoforms.gtf" "$data/annotation.gtf" gplain.fa.bgz -d advised -o ex
    [ "$status" -eq 0 ] || fail "bgzip advice: classify status $status: $(cat "$work/err")"
else
    fail "no bgzip (scripts/install-deps installs tabix)"
fi
# --- arguments in the wrong order: the misplaced file's kind and the order
# of the arguments as the help's usage line gives it, before any index is
# looked for (the advice would name a file that is no such input). A
# compressed file is not looked into.
cp "$data/genome.fa" "$data/genome.fa.fai" .
cp "$data/annotation.gtf" annotation.sorted.gtf
cp "$data/annotation.gtf.tvi" annotation.sorted.gtf.tvi
cp "$data/isoforms.gtf" isoforms.sorted.gtf
gzip -c genome.fa >genome.fa.gz
usage=$("$TARSEL" classify --help | sed -n '/^Usage:$/{n;s/^  //p}')
[ "$usage" = "tarsel classify [options] <isoforms.gff> <annotations.gtf> <reference.fa>" ] || fail "usage line: $usage"
order="the order is '$usage'."
swapped() {  # NAME MESSAGE ARGS...
    local name=$1 message=$2
    shift 2
    rm -rf bad
    mkdir bad
    run classify "$@" -d bad -o ex
    [ "$status" -eq 1 ] || fail "$name: status $status"
    [ "$(sed 's/^| [0-9]\{8\} [0-9:.]* | FATAL | //' "$work/err")" = "tarsel classify ERROR: $message" ] \
        || fail "$name: message: $(cat "$work/err")"
    [ -z "$(find bad -mindepth 1)" ] || fail "$name: left behind: $(find bad -mindepth 1)"
}
swapped "genome first" "'genome.fa' is a FASTA file, given where the isoforms (GFF/GTF) go: $order" \
    genome.fa annotation.sorted.gtf isoforms.sorted.gtf
swapped "genome second" "'genome.fa' is a FASTA file, given where the reference annotation (GTF) goes: $order" \
    isoforms.sorted.gtf genome.fa annotation.sorted.gtf
swapped "gzip genome first" "'isoforms.sorted.gtf' is a GFF/GTF file, given where the reference FASTA goes: $order" \
    genome.fa.gz annotation.sorted.gtf isoforms.sorted.gtf
: >empty.gtf
expect_failure "empty isoforms" "file: 'empty.gtf' is empty" empty.gtf "$data/annotation.gtf" "$data/genome.fa"
# Header lines alone are no input either: the GFF reader refuses them.
printf '##gff-version 3\n##source x\n' >headers.gff
expect_failure "header lines only" "GFF/GTF file error" headers.gff "$data/annotation.gtf" "$data/genome.fa"
# chr1, chr2, then chr1 again
{ grep -P '^chr1\t' "$data/isoforms.gtf" | head -6; grep -P '^chr2\t' "$data/isoforms.gtf"; grep -P '^chr1\t' "$data/isoforms.gtf" | tail -3; } >unsorted.gtf
expect_failure "not grouped" "Input isoforms are not sorted as expected (grouped by reference)." \
    unsorted.gtf "$data/annotation.gtf" "$data/genome.fa"
grep -qF "Use 'tarsel sort <input>' to ensure isoforms are grouped properly." "$work/err" || fail "not grouped: advice"
# A model past the end of its reference (chr2 is 8000 bases long): refused
# naming it, its line, its end and the reference's length.
{ cat "$data/isoforms.gtf"
  printf 'chr2\tx\ttranscript\t7501\t8100\t.\t+\t.\tgene_id "PB.8"; transcript_id "PB.8.1";\n'
  printf 'chr2\tx\texon\t7501\t7600\t.\t+\t.\tgene_id "PB.8"; transcript_id "PB.8.1";\n'
  printf 'chr2\tx\texon\t7901\t8100\t.\t+\t.\tgene_id "PB.8"; transcript_id "PB.8.1";\n'; } >past_end.gtf
expect_failure "past the end" "isoform 'PB.8.1' ends at 8100, past the end of reference 'chr2', which is 8000 bases long in the genome '$data/genome.fa': was it made on another assembly, or the genome cut short since?" \
    past_end.gtf "$data/annotation.gtf" "$data/genome.fa"
grep -A2 -F "or the genome cut short since?" "$work/err" | tail -n 2 |
    cmp -s - <(printf '  file   : past_end.gtf\n  line   : 57\n') || fail "past the end: file and line: $(cat "$work/err")"
# A genome cut short after the isoforms were made (its index made again, as
# a changed genome's must be): the genome is named beside the isoform's
# place; the genome the isoforms were made on classifies them.
mkdir -p short
head -n 300 "$data/genome.fa" >short/genome.fa
"$TARSEL" prepare short/genome.fa >/dev/null 2>&1 || fail "prepare short/genome.fa"
short_length=$(awk -F'\t' '$1 == "chr2" { print $2 }' short/genome.fa.fai)
run classify "$data/isoforms.gtf" "$data/annotation.gtf" short/genome.fa -d bad -o ex
[ "$status" -eq 1 ] && grep -qF "bases long in the genome 'short/genome.fa': was it made on another assembly, or the genome cut short since?" "$work/err" &&
    grep -qF ", which is $short_length bases long" "$work/err" || fail "genome cut short: $(cat "$work/err")"
run classify "$data/isoforms.gtf" "$data/annotation.gtf" "$data/genome.fa" -d short/out -o ex
[ "$status" -eq 0 ] || fail "genome cut short, the whole genome given: $(cat "$work/err")"

# An output "directory" that is a file: nothing can be written there.
touch notadir
run classify "${inputs[@]}" -d notadir -o ex
[ "$status" -eq 1 ] || fail "unwritable output: status $status"
grep -qF "Could not create a scratch folder in output directory 'notadir'" "$work/err" || fail "unwritable output: $(cat "$work/err")"

# --- a reference missing from the FASTA is skipped with a warning
{ cat "$data/isoforms.gtf"; sed 's/^chr2/chrX/' "$data/isoforms.gtf" | grep -P '^chrX\t'; } >extra.gtf
run classify extra.gtf "$data/annotation.gtf" "$data/genome.fa" -d skip -o ex
[ "$status" -eq 0 ] || fail "missing reference: status $status"
grep -qF "WARN | Skipping reference (chrX) - missing from reference seq FASTA" "$work/err" || fail "missing reference: no FASTA warning"
grep -qF "WARN | Skipping reference (chrX) - missing from reference annotations" "$work/err" || fail "missing reference: no annotation warning"
[ "$(grep -c chrX skip/ex_classification.txt)" -eq 0 ] || fail "missing reference: rows of chrX"

# --- a reference the CAGE peaks, the coverage or the annotation lacks is
# classified all the same, as if that file held nothing there, with one
# warning naming the input. The baseline is the -j 1 run above.
# same_rows BASELINE ACTUAL CHANGED-COLUMNS: every isoform of the baseline,
# chr1 rows unchanged, chr2 rows unchanged but for the named columns, whose
# values are printed for the caller to check.
same_rows() {
    python3 - "$@" <<'PY'
import csv, sys
base = {r["isoform"]: r for r in csv.DictReader(open(sys.argv[1]), delimiter="\t")}
rows = list(csv.DictReader(open(sys.argv[2]), delimiter="\t"))
changed = sys.argv[3].split(",")
assert sorted(r["isoform"] for r in rows) == sorted(base), "isoforms differ"
for r in rows:
    b = base[r["isoform"]]
    for column in r:
        if r["chrom"] == "chr2" and column in changed:
            continue
        assert r[column] == b[column], (r["isoform"], column, r[column], b[column])
print("\n".join(sorted({"|".join([r["exons"] != "1" and "multi" or "mono"] + [r[c] for c in changed])
                        for r in rows if r["chrom"] == "chr2"})))
PY
}
only_chr1() { grep -P '^chr1\t' "$1" >"$2" && "$TARSEL" index "$2" >/dev/null 2>&1 || fail "index $2"; }

only_chr1 "$data/cage_peaks.bed" cage_chr1.bed
run classify "${inputs[@]}" --cage-peak cage_chr1.bed --poly-a "$data/polyA.list" \
    --coverage "$data/sr_junctions.tab" --fl "$data/counts.txt" -d cage -o ex -j 1
[ "$status" -eq 0 ] || fail "CAGE on chr1 only: status $status: $(cat "$work/err")"
[ "$(grep -c 'WARN' "$work/err")" -eq 1 ] || fail "CAGE on chr1 only: warnings: $(cat "$work/err")"
grep -qF "WARN | Reference (chr2) missing from CAGE peak data - its isoforms are classified with no CAGE peak nearby" \
    "$work/err" || fail "CAGE on chr1 only: warning: $(cat "$work/err")"
values=$(same_rows one/ex_classification.txt cage/ex_classification.txt dist_to_CAGE_peak,within_CAGE_peak) \
    || fail "CAGE on chr1 only: rows differ"
[ "$values" = "multi|NA|FALSE" ] || fail "CAGE on chr1 only: chr2 CAGE values: $values"
cmp -s one/ex_junctions.txt cage/ex_junctions.txt || fail "CAGE on chr1 only: junctions differ"

only_chr1 "$data/sr_junctions.tab" cov_chr1.tab
run classify "${inputs[@]}" --cage-peak "$data/cage_peaks.bed" --poly-a "$data/polyA.list" \
    --coverage cov_chr1.tab --fl "$data/counts.txt" -d cov -o ex -j 1
[ "$status" -eq 0 ] || fail "coverage on chr1 only: status $status: $(cat "$work/err")"
grep -qF "WARN | Reference (chr2) missing from junction coverage data - its junctions are classified with no short-read coverage" \
    "$work/err" || fail "coverage on chr1 only: warning: $(cat "$work/err")"
# No read across any chr2 junction: the weakest is the first, with 0 reads.
values=$(same_rows one/ex_classification.txt cov/ex_classification.txt min_cov,min_cov_pos) \
    || fail "coverage on chr1 only: rows differ"
[ "$values" = "multi|0|junction_1" ] || fail "coverage on chr1 only: chr2 values: $values"
python3 - one/ex_junctions.txt cov/ex_junctions.txt <<'PY' || fail "coverage on chr1 only: junction rows"
import csv, sys
base = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
rows = list(csv.DictReader(open(sys.argv[2]), delimiter="\t"))
assert len(rows) == len(base) and any(r["chrom"] == "chr2" for r in rows)
totals = ("sample_with_cov", "total_coverage_unique", "total_coverage_multi")
for r, b in zip(rows, base):
    for column in r:
        if r["chrom"] == "chr2" and column in totals:
            assert r[column] == "0", (r, column)
        else:
            assert r[column] == b[column], (r, column)
PY

only_chr1 "$data/annotation.gtf" ann_chr1.gtf
run classify "$data/isoforms.gtf" ann_chr1.gtf "$data/genome.fa" "${evidence[@]}" -d ann -o ex -j 1
[ "$status" -eq 0 ] || fail "annotation of chr1 only: status $status: $(cat "$work/err")"
grep -qF "WARN | Reference (chr2) missing from reference annotations - its isoforms are classified against no annotation" \
    "$work/err" || fail "annotation of chr1 only: warning: $(cat "$work/err")"
python3 - one/ex_classification.txt ann/ex_classification.txt <<'PY' || fail "annotation of chr1 only: rows"
import csv, sys
base = {r["isoform"]: r for r in csv.DictReader(open(sys.argv[1]), delimiter="\t")}
rows = list(csv.DictReader(open(sys.argv[2]), delimiter="\t"))
assert sorted(r["isoform"] for r in rows) == sorted(base)
# chr1 comes first in the input, so its rows keep their numbers; every chr2
# isoform is a novel gene of its own, numbered on from chr1's in input order.
last = max(int(r["associated_gene"][10:]) for r in rows
           if r["chrom"] == "chr1" and r["structural_category"] in ("intergenic", "genic_intron"))
chr2 = [r for r in rows if r["chrom"] == "chr2"]
assert chr2
for r in rows:
    if r["chrom"] == "chr1":
        assert r == base[r["isoform"]], r["isoform"]
for k, r in enumerate(chr2):
    assert r["structural_category"] == "intergenic", r
    assert r["associated_gene"] == f"novelGene_{last + 1 + k}", r
    assert r["associated_transcript"] == "novel", r
PY

# --- an input without a single isoform (a gene line alone): both tables with
# their header only, the summary of zeros
printf 'chr1\tx\tgene\t1\t100\t.\t+\t.\tgene_id "G";\n' >genes_only.gtf
run classify genes_only.gtf "${inputs[@]:1}" -d empty -o ex
[ "$status" -eq 0 ] || fail "no isoforms: status $status: $(cat "$work/err")"
for f in ex_classification.txt ex_junctions.txt; do
    cmp -s "empty/$f" <(head -n 1 "one/$f") || fail "no isoforms: $f is not the header alone"
done
[ "$(head -n 1 empty/ex.summary.txt)" = "Input transcripts  : 0" ] || fail "no isoforms: summary"
[ -z "$(leftovers empty)" ] || fail "no isoforms: left behind: $(leftovers empty)"

# --- no isoform classified ("1" in the isoforms, "chr1" in the FASTA): status
# 1, the first names of each input side by side, and no output
sed 's/^chr//' "$data/isoforms.gtf" >no_chr.gtf
expect_failure "nothing classified" "No isoform could be classified" no_chr.gtf "${inputs[@]:1}" "${evidence[@]}"
for line in "isoforms              : 1, 2  [no_chr.gtf]" \
            "reference seq FASTA   : chr1, chr2  [$data/genome.fa]" \
            "reference annotations : chr1, chr2  [$data/annotation.gtf]" \
            "CAGE peak data        : chr1, chr2  [$data/cage_peaks.bed]" \
            "junction coverage data: chr1, chr2  [$data/sr_junctions.tab]"; do
    grep -qF -- "$line" "$work/err" || fail "nothing classified: no line '$line': $(cat "$work/err")"
done
# A CAGE file prepared with its header lines: their group in the index is
# no reference name.
{ printf 'track name=peaks\n'; cat "$data/cage_peaks.bed"; } >headed_cage.bed
"$TARSEL" prepare headed_cage.bed >/dev/null 2>&1 || fail "prepare headed_cage.bed"
expect_failure "nothing classified, CAGE with header lines" "No isoform could be classified" \
    no_chr.gtf "${inputs[@]:1}" --cage-peak headed_cage.sorted.bed
line="CAGE peak data        : chr1, chr2  [headed_cage.sorted.bed]"
grep -qF -- "$line" "$work/err" || fail "nothing classified, CAGE with header lines: $(cat "$work/err")"

# The annotation the other way round ("1" in the annotation, "chr1" in the
# isoforms and the FASTA): every isoform would be intergenic; status 1 and
# the same names side by side. (Only some references missing stays a
# warning: "annotation of chr1 only" above.)
sed 's/^chr//' "$data/annotation.gtf" >no_chr_ann.gtf
"$TARSEL" index no_chr_ann.gtf >/dev/null 2>&1 || fail "index no_chr_ann.gtf"
expect_failure "annotation of other names" \
    "No isoform could be compared with the annotation: the references of the isoforms are all missing from the reference annotations. First reference names of each input:" \
    "$data/isoforms.gtf" no_chr_ann.gtf "$data/genome.fa"
for line in "isoforms              : chr1, chr2  [$data/isoforms.gtf]" \
            "reference seq FASTA   : chr1, chr2  [$data/genome.fa]" \
            "reference annotations : 1, 2  [no_chr_ann.gtf]"; do
    grep -qF -- "$line" "$work/err" || fail "annotation of other names: no line '$line': $(cat "$work/err")"
done

# --- novel genes numbered in input order: the same bytes at -j 1 and -j 8,
# run after run, on a generated input of many novel genes over references
# reached out of name order (two of them missing from the annotation and the
# CAGE peaks).
python3 - <<'PY'
import random
from fixtures import gtf, random_bases, transcript, write_fasta
rng = random.Random(20240611)
order = ["chr10", "chr2", "chrUn_1", "chr1", "chr3", "chrM"]
annotated = {"chr10", "chr2", "chr1", "chr3"}
length = 60000
write_fasta("many.fa", [(name, random_bases(rng, length)) for name in sorted(order)])
def model(out, chrom, strand, gene, tid, exons, name=True):
    attrs = f'gene_id "{gene}"; transcript_id "{tid}";' + (f' gene_name "{gene}";' if name else "")
    transcript(out, chrom, strand, attrs, exons)
genes = {}
with open("many_ann.gtf", "w") as ann, open("many_cage.bed", "w") as bed:
    for chrom in sorted(annotated):
        genes[chrom] = []
        for g in range(5):
            base = 1000 + g * 10000
            exons = [(base, base + 299), (base + 1000, base + 1199), (base + 2000, base + 2399)]
            gene = f"G{chrom}_{g}"
            genes[chrom].append(exons)
            gtf(ann, chrom, "gene", exons[0][0], exons[-1][1], "+", f'gene_id "{gene}"; gene_name "{gene}";')
            model(ann, chrom, "+", gene, f"{gene}-201", exons)
            bed.write(f"{chrom}\t{base - 10}\t{base + 10}\tp\t1\t+\t{base}\n")
with open("many.gtf", "w") as iso:
    n = 0
    for chrom in order:
        records = []
        for k in range(240):
            g = rng.randrange(5)
            base = 1000 + g * 10000
            if k % 3 == 0 and chrom in annotated:
                exons = genes[chrom][g]
            else:
                start = base + 4000 + rng.randrange(4000)
                if k % 2:
                    exons = [(start, start + 150 + rng.randrange(300))]
                else:
                    exons = [(start, start + 99), (start + 400, start + 599)]
            records.append(exons)
        for exons in sorted(records):
            n += 1
            model(iso, chrom, rng.choice("+-"), f"PB.{n}", f"PB.{n}.1", exons, name=False)
PY
for f in many_ann.gtf many_cage.bed; do "$TARSEL" index "$f" >/dev/null 2>&1 || fail "index $f"; done
many=(many.gtf many_ann.gtf many.fa --cage-peak many_cage.bed)
for n in 1 2; do
    for j in 1 8; do
        run classify "${many[@]}" -d "many$j.$n" -o ex -j "$j"
        [ "$status" -eq 0 ] || fail "many -j $j: status $status: $(cat "$work/err")"
        grep -v '"uuid"' "many$j.$n/ex.report.json" >"many$j.$n/report"
    done
done
for out in ex_classification.txt ex_junctions.txt ex.summary.txt report; do
    for other in many1.2 many8.1 many8.2; do
        cmp -s "many1.1/$out" "$other/$out" || fail "many: $out of $other differs from -j 1"
    done
done
python3 - many.gtf many1.1/ex_classification.txt <<'PY' || fail "many: novel genes not numbered in input order"
import csv, re, sys
order = []
for line in open(sys.argv[1]):
    m = re.search(r'transcript_id "([^"]+)"', line)
    if line.split("\t")[2] == "transcript":
        order.append(m.group(1))
rows = {r["isoform"]: r for r in csv.DictReader(open(sys.argv[2]), delimiter="\t")}
assert sorted(rows) == sorted(order)
numbers = [int(rows[i]["associated_gene"][10:]) for i in order
           if rows[i]["structural_category"] in ("intergenic", "genic_intron")]
assert len(numbers) > 500, len(numbers)
assert numbers == list(range(1, len(numbers) + 1)), numbers[:20]
# Rows come in reference-name order, so the numbers there are not sorted.
chroms = [r["chrom"] for r in rows.values()]
assert chroms == sorted(chroms)
PY

# --- a full disk at every size: status 1, no final name, no scratch folder
# (1024-byte blocks; the largest output, the classification table, is 4.8 kB)
for limit in 1 2 3 4; do
    rm -rf full
    mkdir full
    (trap '' XFSZ; ulimit -f "$limit"; "$TARSEL" classify "${inputs[@]}" "${evidence[@]}" -d full -o ex -j 2 >"$work/out" 2>"$work/err")
    status=$?
    [ "$status" -eq 1 ] || fail "file size limit $limit: status $status: $(cat "$work/err")"
    [ -z "$(find full -mindepth 1)" ] || fail "file size limit $limit: left behind: $(find full -mindepth 1)"
done

# --- interrupted (Ctrl-C, a scheduler's SIGTERM, Ctrl-\, a pipe whose reader
# has gone) once the run's scratch folder exists (references keep their
# rows in memory unless they are large, so the folder may hold no file
# yet): the folder goes with the process, which says so once and ends by
# the signal. The isoforms are the example's many times over, so that the
# run is still going when the signal comes.
python3 - "$data/isoforms.gtf" >many.gtf <<'PY'
import re, sys
lines = open(sys.argv[1]).read().splitlines()
for chrom in ("chr1", "chr2"):
    block = [l for l in lines if l.startswith(chrom + "\t")]
    for copy in range(6000):
        for l in block:
            print(re.sub(r'"(PB\.[0-9.]+)"', lambda m: f'"{m.group(1)}_{copy}"', l))
PY
for signal in INT TERM QUIT PIPE; do
    can_signal "$signal" "interrupted by SIG$signal" || continue
    rm -rf stopped
    mkdir stopped
    interrupt "$signal" 'stopped/.tarsel-??????' classify many.gtf "$data/annotation.gtf" "$data/genome.fa" -d stopped -o ex -j 2
    expected_status=$((128 + $(kill -l "$signal")))
    [ "$status" = "$expected_status" ] || fail "interrupted by SIG$signal: status $status: $(tail -3 "$work/err")"
    [ -z "$(find stopped -name '.tarsel-*')" ] || fail "interrupted by SIG$signal: left behind: $(find stopped)"
    said=$(grep -cxF "tarsel: stopping once the scratch folder is removed" "$work/err")
    [ "$said" -eq 1 ] || fail "interrupted by SIG$signal: said $said times that it stops once the folder is removed: $(cat "$work/err")"
done

# --- interrupted late, while the tables are written: nothing is left of the
# tables' temporaries beside their names, written at the end (an isoform
# file without index) or as the run goes on (with an index), nor of the
# scratch folder. A run that ends before the moment comes is tried again.
cp many.gtf indexed.gtf
"$TARSEL" index indexed.gtf >/dev/null 2>&1 || fail "index indexed.gtf"
late_interrupt() {  # LABEL SIGNAL PATTERN ISOFORMS
    local label=$1 signal=$2 pattern=$3 isoforms=$4 try
    can_signal "$signal" "$label" || return
    for try in 1 2 3; do
        rm -rf stopped
        mkdir stopped
        interrupt "$signal" "$pattern" classify "$isoforms" "$data/annotation.gtf" "$data/genome.fa" -d stopped -o ex -j 2
        [ "$status" = ended ] || break
    done
    [ "$status" = $((128 + $(kill -l "$signal"))) ] || fail "$label: status $status: $(tail -3 "$work/err")"
    [ -z "$(find stopped -mindepth 1)" ] || fail "$label: left behind: $(find stopped -mindepth 1)"
}
late_interrupt "SIGTERM while the tables are written beside their names" TERM 'stopped/ex_*.tmp.*' many.gtf
late_interrupt "SIGINT while the tables are written as the run goes on" INT 'stopped/ex_*.tmp.*' indexed.gtf

# --- a failure after the tables are complete (a folder at the summary's
# name) leaves no scratch folder, with or without an index
for isoforms in "$data/isoforms.gtf" indexed.gtf; do
    rm -rf late
    mkdir -p late/ex.summary.txt
    run classify "$isoforms" "$data/annotation.gtf" "$data/genome.fa" -d late -o ex -j 2
    [ "$status" -eq 1 ] || fail "late failure ($isoforms): status $status: $(tail -3 "$work/err")"
    [ "$(find late -mindepth 1)" = late/ex.summary.txt ] || fail "late failure ($isoforms): left behind: $(find late -mindepth 1)"
done

exit $((failures > 0))
