#!/usr/bin/env bash
# GFF/GTF inputs as other tools write them, end to end: comment lines at the
# top (IsoQuant, StringTie, Ensembl's "#!genome-build") and mid-file (FLAIR)
# through index, prepare, sort and classify; records quoted in errors cut
# short; an annotation error naming its file and line; a gzip polyA list.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

data="$TESTDATA/classify"
expected="$data/expected"
evidence=(--cage-peak "$data/cage_peaks.bed" --coverage "$data/sr_junctions.tab" --fl "$data/counts.txt")

# Novel genes take run-wide numbers in the order threads reach them; number
# them by first appearance instead so that runs compare.
normalise() {
    python3 - "$1" <<'PY'
import re, sys
seen = {}
def number(m):
    return "novelGene_" + seen.setdefault(m.group(1), str(len(seen) + 1))
sys.stdout.write(re.sub(r"novelGene_(\d+)", number, open(sys.argv[1]).read()))
PY
}

# same_as_expected LABEL DIR: the four outputs equal the example's.
same_as_expected() {
    local label=$1 dir=$2 f
    for f in ex_classification.txt ex_junctions.txt ex.report.json ex.summary.txt; do
        if [ "$f" = ex_classification.txt ]; then
            normalise "$dir/$f" >"$work/actual"
        else
            grep -v '"uuid"' "$dir/$f" >"$work/actual"
        fi
        cmp -s "$work/actual" "$expected/$f" || fail "$label: $f differs: $(diff "$work/actual" "$expected/$f" | head -5)"
    done
}

# --- comment lines: IsoQuant-style first line and a FLAIR-style one between
# transcripts in the isoforms; Ensembl's "#!" lines at the top of the
# annotation and comments inside and between its references.
{
    echo "# IsoQuant v3.3.1 (model construction was performed with ...)"
    head -n 20 "$data/isoforms.gtf"
    echo "# FLAIR collapse: isoforms below"
    tail -n +21 "$data/isoforms.gtf"
} >isoforms.gtf
grep -P '^chr1\t\S+\ttranscript\t' "$data/isoforms.gtf" | sed -n 2p | grep -qF PB.1.2 ||
    fail "fixture: line 21 of the isoforms no longer starts a transcript"
{
    printf '#!genome-build GRCh38.p14\n#!genome-version GRCh38\n#!genome-date 2013-12\n'
    head -n 8 "$data/annotation.gtf"
    echo "#!mid-file comment"
    sed -n 9,17p "$data/annotation.gtf"
    echo "# before chr2"
    tail -n +18 "$data/annotation.gtf"
} >annotation.gtf
[ "$(cut -f1 "$data/annotation.gtf" | sed -n 17,18p | tr '\n' ' ')" = "chr1 chr2 " ] ||
    fail "fixture: the annotation no longer turns to chr2 at line 18"

label="comments through index and classify"
run index annotation.gtf
[ "$status" -eq 0 ] || fail "$label: index: status $status: $(cat "$work/err")"
run classify isoforms.gtf annotation.gtf "$data/genome.fa" --poly-a "$data/polyA.list" "${evidence[@]}" -d indexed -o ex
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
same_as_expected "$label" indexed

label="comments through prepare and classify"
mkdir prepared && cp isoforms.gtf annotation.gtf prepared/
run prepare prepared/isoforms.gtf prepared/annotation.gtf
[ "$status" -eq 0 ] || fail "$label: prepare: status $status: $(cat "$work/err")"
grep -q '^#' prepared/isoforms.sorted.gtf prepared/annotation.sorted.gtf && fail "$label: comment lines copied"
run classify prepared/isoforms.sorted.gtf prepared/annotation.sorted.gtf "$data/genome.fa" \
    --poly-a "$data/polyA.list" "${evidence[@]}" -d from_prepare -o ex
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
same_as_expected "$label" from_prepare

label="comments through sort and classify"
run sort isoforms.gtf -o sorted.gtf
[ "$status" -eq 0 ] || fail "$label: sort: status $status: $(cat "$work/err")"
run sort annotation.gtf -o annotation.sorted.gtf
[ "$status" -eq 0 ] || fail "$label: sort annotation: status $status: $(cat "$work/err")"
run index annotation.sorted.gtf
[ "$status" -eq 0 ] || fail "$label: index: status $status: $(cat "$work/err")"
run classify sorted.gtf annotation.sorted.gtf "$data/genome.fa" --poly-a "$data/polyA.list" "${evidence[@]}" -d from_sort -o ex
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
same_as_expected "$label" from_sort

# --- a record in an error is quoted up to 200 bytes, then "..."
label="long record"
T=$(printf '\t')
long=$(head -c 1048576 /dev/zero | tr '\0' x)
{ head -n 4 "$data/isoforms.gtf"; echo "chr1${T}x${T}exon${T}1011${T}1200${T}.${T}+${T}.${T}gene_id \"$long\"; y"; } >long.gtf
run classify long.gtf "$data/annotation.gtf" "$data/genome.fa" -d long -o ex
[ "$status" -eq 1 ] || fail "$label: status $status"
[ "$(wc -c <"$work/err")" -lt 2000 ] || fail "$label: $(wc -c <"$work/err") bytes of messages"
record="chr1${T}x${T}exon${T}1011${T}1200${T}.${T}+${T}.${T}gene_id \"$long"
record=${record:0:200}
grep -qxF "  record : ${record}..." "$work/err" || fail "$label: $(head -c 600 "$work/err")"
grep -qxF "  reason : missing transcript_id attribute" "$work/err" || fail "$label: reason: $(head -c 600 "$work/err")"
grep -qxF "  line   : 5" "$work/err" || fail "$label: line: $(head -c 600 "$work/err")"
[ -z "$(find long -mindepth 1)" ] || fail "$label: left behind: $(find long -mindepth 1)"

# --- a GFF3 annotation record without gene_id: the reason as before, and
# the file and the line of the file, also for a reference read mid-file.
label="annotation without gene_id"
cat >ann3.gff <<'GFF'
##gff-version 3
chr1	x	gene	1001	2300	.	+	.	ID=g1;gene_id=G1;gene_name=GENEA
chr1	x	mRNA	1001	2300	.	+	.	ID=t1;Parent=g1;gene_id=G1;transcript_id=T1;gene_name=GENEA
chr1	x	exon	1001	2300	.	+	.	Parent=t1;gene_id=G1;transcript_id=T1;gene_name=GENEA
chr2	x	gene	501	2900	.	+	.	ID=g2;gene_id=G2;gene_name=GENED
chr2	x	mRNA	501	2900	.	+	.	ID=t2;Parent=g2;transcript_id=T2;gene_name=GENED
chr2	x	exon	501	2900	.	+	.	Parent=t2;gene_id=G2;transcript_id=T2;gene_name=GENED
GFF
run index ann3.gff
[ "$status" -eq 0 ] || fail "$label: index: status $status"
run classify "$data/isoforms.gtf" ann3.gff "$data/genome.fa" -d nogene -o ex
[ "$status" -eq 1 ] || fail "$label: status $status"
cat >expected <<TXT
  reason : missing gene_id attribute
  record : chr2	x	mRNA	501	2900	.	+	.	ID=t2;Parent=g2;transcript_id=T2;gene_name=GENED
  file   : ann3.gff
  line   : 6
TXT
grep -A3 -F "  reason : " "$work/err" | cmp -s - expected || fail "$label: $(cat "$work/err")"
grep -qF "error loading reference annotations for reference: chr" "$work/err" || fail "$label: no reference: $(cat "$work/err")"
[ -z "$(find nogene -mindepth 1)" ] || fail "$label: left behind: $(find nogene -mindepth 1)"

# --- a gzip or BGZF polyA list, whatever its name, reads like the plain one
label="compressed polyA list"
gzip -c "$data/polyA.list" >motifs.txt.gz
gzip -c "$data/polyA.list" >motifs.list
lists=(motifs.txt.gz motifs.list)
if command -v bgzip >/dev/null; then
    bgzip -c "$data/polyA.list" >motifs.bgz.txt
    lists+=(motifs.bgz.txt)
fi
for list in "${lists[@]}"; do
    run classify "$data/isoforms.gtf" "$data/annotation.gtf" "$data/genome.fa" --poly-a "$list" "${evidence[@]}" \
        -d "polya_$list" -o ex
    [ "$status" -eq 0 ] || fail "$label $list: status $status: $(cat "$work/err")"
    same_as_expected "$label $list" "polya_$list"
done

exit $((failures > 0))
