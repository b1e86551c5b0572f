#!/usr/bin/env bash
# tarsel classify on real models: the mouse chr9 GENCODE annotation with the
# IsoQuant (guided) and StringTie -L models, grouped and indexed by tarsel
# prepare, with STAR junction coverage and IsoQuant's counts. Checked for
# sanity: every category is a known one and the summary's counts are the
# table's, and the same bytes at -j 1 and 2 as at 4 or 8; then filtered.
# Skips when the real data are absent.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

set_dir="${TARSEL_REALDATA:-${REALDATA:-}}/mouse_chr9_1-4000000"
if [ ! -f "$set_dir/src/chr9.4M.gtf" ]; then
    echo "real data absent ($set_dir not found): skipped"
    exit 77
fi

cp "$set_dir/src/chr9.4M.fa" "$set_dir/src/chr9.4M.gtf" "$set_dir/derived/star/illumina.SJ.out.tab" \
    "$set_dir/derived/isoquant_guided/ONT_chr9.transcript_models.gtf" \
    "$set_dir/derived/stringtie_L/ONT_chr9.stringtie_L_guided.gtf" \
    "$set_dir/derived/isoquant_guided/ONT_chr9.fl_counts.single.csv" \
    "$set_dir/derived/isoquant_guided/ONT_chr9.fl_counts.demux.tsv" .
# IsoQuant and StringTie start with a "#" comment line; the models are read
# as the tools wrote them.
head -c 1 ONT_chr9.transcript_models.gtf | grep -q '#' || fail "IsoQuant models: no comment line at the top"
head -c 1 ONT_chr9.stringtie_L_guided.gtf | grep -q '#' || fail "StringTie models: no comment line at the top"
# The models are of one reference, so grouped already; prepare wants a
# gene_name on every record, which the tools' models lack.
run prepare chr9.4M.fa chr9.4M.gtf illumina.SJ.out.tab
[ "$status" -eq 0 ] || { fail "prepare: $(cat "$work/err")"; exit 1; }

check() {  # NAME OUTPUT-FOLDER
    python3 - "$2/run_classification.txt" "$2/run.summary.txt" "$2/run_junctions.txt" <<'PY' || fail "$1: not sane"
import csv, sys
categories = {"full-splice_match", "incomplete-splice_match", "novel_in_catalog",
              "novel_not_in_catalog", "genic", "genic_intron", "antisense", "fusion",
              "intergenic", "moreJunctions"}
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
assert rows, "no rows"
for r in rows:
    assert r["structural_category"] in categories, r["structural_category"]
summary = open(sys.argv[2]).read().split("\n")
assert len(summary) == 47 and summary[-1] == "", len(summary)
assert summary[0] == f"Input transcripts  : {len(rows)}", summary[0]
names = ["full-splice_match", "incomplete-splice_match", "novel_in_catalog",
         "novel_not_in_catalog", "antisense", "genic_intron", "genic", "intergenic"]
for line, name in zip(summary[6:14], names):
    n = sum(r["structural_category"] == name for r in rows)
    assert line.split(": ")[1].split(" ")[0] == str(n), (line, n)
junctions = list(csv.DictReader(open(sys.argv[3]), delimiter="\t"))
ids = {r["isoform"] for r in rows}
assert all(j["isoform"] in ids for j in junctions)
total = int(summary[30].split(": ")[1].split(" ")[0]) + int(summary[31].split(": ")[1].split(" ")[0]) \
      + int(summary[32].split(": ")[1].split(" ")[0]) + int(summary[33].split(": ")[1].split(" ")[0])
assert total == len(junctions), (total, len(junctions))
PY
}

run classify ONT_chr9.transcript_models.gtf chr9.4M.sorted.gtf chr9.4M.fa \
    -c illumina.SJ.out.sorted.tab --fl ONT_chr9.fl_counts.single.csv -d isoquant -o run -j 4
[ "$status" -eq 0 ] || fail "isoquant: status $status: $(cat "$work/err")"
check isoquant isoquant
# Junction coverage was given: multi-exon rows have min_cov, mono-exon rows NA.
python3 - isoquant/run_classification.txt <<'PY' || fail "isoquant: min_cov"
import csv, sys
for r in csv.DictReader(open(sys.argv[1]), delimiter="\t"):
    assert (r["min_cov"] == "NA") == (r["exons"] == "1"), r
PY

run classify ONT_chr9.stringtie_L_guided.gtf chr9.4M.sorted.gtf chr9.4M.fa \
    --fl ONT_chr9.fl_counts.demux.tsv -d stringtie -o run -j 8
[ "$status" -eq 0 ] || fail "stringtie: status $status: $(cat "$work/err")"
check stringtie stringtie

# The same bytes whatever the thread count: each set again at -j 1 and -j 2.
same_at() {  # NAME OUTPUT-FOLDER THREADS ARGS...
    local name=$1 folder=$2 threads=$3
    shift 3
    run classify "$@" -d "$folder.j$threads" -o run -j "$threads"
    [ "$status" -eq 0 ] || { fail "$name -j $threads: status $status: $(cat "$work/err")"; return; }
    for out in run_classification.txt run_junctions.txt run.summary.txt; do
        cmp -s "$folder/$out" "$folder.j$threads/$out" || fail "$name: $out at -j $threads differs"
    done
}
for threads in 1 2; do
    same_at isoquant isoquant "$threads" ONT_chr9.transcript_models.gtf chr9.4M.sorted.gtf \
        chr9.4M.fa -c illumina.SJ.out.sorted.tab --fl ONT_chr9.fl_counts.single.csv
    same_at stringtie stringtie "$threads" ONT_chr9.stringtie_L_guided.gtf chr9.4M.sorted.gtf \
        chr9.4M.fa --fl ONT_chr9.fl_counts.demux.tsv
done

# With an index beside the models, they are read in pieces on every thread
# from views of their lines (the records the tools write: gene lines,
# attributes of every kind): the same bytes again.
for models in ONT_chr9.transcript_models.gtf ONT_chr9.stringtie_L_guided.gtf; do
    cp "$models" "indexed.$models"
    "$TARSEL" index "indexed.$models" >/dev/null 2>&1 || fail "index $models"
done
run classify indexed.ONT_chr9.transcript_models.gtf chr9.4M.sorted.gtf chr9.4M.fa \
    -c illumina.SJ.out.sorted.tab --fl ONT_chr9.fl_counts.single.csv -d isoquant.indexed -o run -j 8
[ "$status" -eq 0 ] || fail "isoquant indexed: status $status: $(cat "$work/err")"
run classify indexed.ONT_chr9.stringtie_L_guided.gtf chr9.4M.sorted.gtf chr9.4M.fa \
    --fl ONT_chr9.fl_counts.demux.tsv -d stringtie.indexed -o run -j 8
[ "$status" -eq 0 ] || fail "stringtie indexed: status $status: $(cat "$work/err")"
for name in isoquant stringtie; do
    for out in run_classification.txt run_junctions.txt run.summary.txt; do
        cmp -s "$name/$out" "$name.indexed/$out" || fail "$name: $out with an index differs"
    done
done

# filter after classify: every removed isoform has exactly one reason line,
# kept and removed rows add up to the table, and the filtered GTF holds the
# kept isoforms only.
filtered() {  # NAME OUTPUT-FOLDER ISOFORMS
    run filter "$2/run_classification.txt" -i "$3"
    [ "$status" -eq 0 ] || { fail "$1 filter: status $status: $(cat "$work/err")"; return; }
    python3 - "$2" "${3%.gtf}.filtered_lite.gtf" <<'PY' || fail "$1 filter: not sane"
import collections, csv, re, sys
folder, gtf = sys.argv[1], sys.argv[2]
rows = list(csv.DictReader(open(f"{folder}/run_classification.txt"), delimiter="\t"))
kept = list(csv.DictReader(open(f"{folder}/run_classification.filtered_lite_classification.txt"),
                           delimiter="\t"))
reasons = [l.rstrip("\n").split(",") for l in open(f"{folder}/run_classification.filtered_lite_reasons.txt")
           if not l.startswith("#")][1:]
assert len(kept) + len(reasons) == len(rows), (len(kept), len(reasons), len(rows))
counts = collections.Counter(r[0] for r in reasons)
assert all(n == 1 for n in counts.values()), counts.most_common(3)
assert not {r["isoform"] for r in kept} & set(counts)
names = {"IntraPriming", "Mono-Exonic", "RTSwitching", "LowCoverage/Non-Canonical"}
assert all(r[1] in names for r in reasons)
ids = {re.search(r'transcript_id "([^"]+)"', l).group(1) for l in open(gtf)}
assert ids <= {r["isoform"] for r in kept}, len(ids)
PY
}
filtered isoquant isoquant ONT_chr9.transcript_models.gtf
filtered stringtie stringtie ONT_chr9.stringtie_L_guided.gtf

# With an index beside the models classify takes the reader in pieces (one
# piece each, at their size; classify_indexed.sh cuts a large file): the
# same bytes again, at thread counts not run above.
for models in ONT_chr9.transcript_models.gtf ONT_chr9.stringtie_L_guided.gtf; do
    "$TARSEL" index "$models" >/dev/null 2>&1 || fail "index $models"
done
same_at isoquant-indexed isoquant 8 ONT_chr9.transcript_models.gtf chr9.4M.sorted.gtf \
    chr9.4M.fa -c illumina.SJ.out.sorted.tab --fl ONT_chr9.fl_counts.single.csv
same_at stringtie-indexed stringtie 4 ONT_chr9.stringtie_L_guided.gtf chr9.4M.sorted.gtf \
    chr9.4M.fa --fl ONT_chr9.fl_counts.demux.tsv

exit $((failures > 0))
