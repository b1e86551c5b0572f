#!/usr/bin/env bash
# tarsel classify reads an isoform file that has an index in pieces, on
# every thread at once, and writes its tables as references complete: the
# tables are the bytes of the file read from the top, whatever the thread
# count or the state of the index, and a bad line deep in a large reference
# fails the run with the same text, naming the same file and line.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

python3 - <<'PY'
import random
from fixtures import gtf, random_bases, transcript, write_fasta
rng = random.Random(20261215)
refs = [("chr1", 400000), ("chr2", 30000), ("chr3", 5000)]
write_fasta("g.fa", [(name, random_bases(rng, length)) for name, length in refs])

genes = {}
with open("ann.gtf", "w") as ann:
    for name, length in refs:
        genes[name] = []
        for g in range(length // 4000):
            base = g * 4000 + 100
            exons = [(base, base + 199), (base + 500, base + 699), (base + 1000, base + 1299)]
            strand = "+-"[g % 2]
            genes[name].append((strand, exons))
            attrs = f'gene_id "G{name}_{g}"; transcript_id "T{name}_{g}"; gene_name "N{g}";'
            transcript(ann, name, strand, attrs, exons)
# More than a few MB on chr1, so that it is read in several pieces; a gene
# line before some transcripts and a comment here and there, as assemblers
# write them.
with open("iso.gtf", "w") as iso:
    iso.write("##gff-version 2\n")
    n = 0
    for name, length in refs:
        count = {"chr1": 40000, "chr2": 300, "chr3": 2}[name]
        records = []
        for k in range(count):
            if k % 3 != 2:
                strand, exons = rng.choice(genes[name])
                exons = exons[k % 2:]
            else:
                strand = rng.choice("+-")
                start = 100 + rng.randrange(length - 900)
                exons = [(start, start + 99), (start + 300, start + 499)]
            records.append((exons, strand))
        for exons, strand in sorted(records):
            n += 1
            # Now and then an id used twice, as some assemblers do: its
            # isoforms share their template-switching and junction flags.
            t = n - 1 if n % 997 == 0 else n
            attrs = f'gene_id "PB.{t}"; transcript_id "PB.{t}.1";'
            if n % 5 == 0:
                gtf(iso, name, "gene", exons[0][0], exons[-1][1], strand, f'gene_id "PB.{n}";')
            if n % 11 == 0:
                iso.write("# a comment\n")
            transcript(iso, name, strand, attrs, exons)
PY
"$TARSEL" index ann.gtf >/dev/null 2>&1 || fail "index ann.gtf"
[ "$(stat -c %s iso.gtf)" -gt 6000000 ] || fail "iso.gtf is too small to make pieces"

classify() { # DIR ISOFORMS J
    run classify "$2" ann.gtf g.fa -d "$1" -o ex -j "$3"
}
classify streamed iso.gtf 8
[ "$status" -eq 0 ] || fail "without an index: status $status: $(tail -3 "$work/err")"
"$TARSEL" index iso.gtf >/dev/null 2>&1 || fail "index iso.gtf"
for j in 1 8; do
    classify "j$j" iso.gtf "$j"
    [ "$status" -eq 0 ] || fail "-j $j: status $status: $(tail -3 "$work/err")"
    for out in ex_classification.txt ex_junctions.txt ex.summary.txt; do
        cmp -s "streamed/$out" "j$j/$out" || fail "$out of -j $j differs from the streamed one"
    done
done
# Again into a folder that holds the tables already: they are replaced by
# the same bytes.
classify j8 iso.gtf 8
[ "$status" -eq 0 ] || fail "rerun: status $status: $(tail -3 "$work/err")"
for out in ex_classification.txt ex_junctions.txt ex.summary.txt; do
    cmp -s "streamed/$out" "j8/$out" || fail "$out of a rerun differs from the streamed one"
done
# A reference of 40,000 isoforms has its flags gathered in shards, one per
# thread: every isoform with junctions got them, and an isoform switches
# templates where one of its id's junctions does.
python3 - j8/ex_classification.txt j8/ex_junctions.txt <<'PY' || fail "flags of the large reference"
import csv, sys, collections
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
junctions = collections.defaultdict(list)
for j in csv.DictReader(open(sys.argv[2]), delimiter="\t"):
    junctions[j["isoform"]].append(j["RTS_junction"])
bad = []
for r in rows:
    mine = junctions.get(r["isoform"], [])
    if int(r["exons"]) == 1:
        ok = r["RTS_stage"] == "NA" or r["RTS_stage"] == ""
    else:
        ok = (all(v in ("TRUE", "FALSE") for v in mine) and r["all_canonical"] != ""
              and r["RTS_stage"] == ("TRUE" if "TRUE" in mine else "FALSE"))
    if not ok:
        bad.append((r["isoform"], r["exons"], r["RTS_stage"], r["all_canonical"], mine[:3]))
if bad:
    print(len(bad), bad[:5])
    sys.exit(1)
PY
rows=$(($(wc -l <j8/ex_classification.txt) - 1))
[ "$rows" -eq 40302 ] || fail "$rows classification rows"

# The tables are written while the run goes on, in the order of the index's
# references. An index out of date changes nothing: one that misses chr2
# (which comes between chr1, written already, and chr3) or chr3 (the last,
# read when the others are written) has the tables written again at the
# end, from what was written and what was not; one that lists a reference
# the file lacks holds the rest back until the end.
grep -v '^chr2' iso.gtf >no_chr2.gtf
grep -v '^chr3' iso.gtf >no_chr3.gtf
"$TARSEL" index no_chr2.gtf >/dev/null 2>&1 || fail "index no_chr2.gtf"
"$TARSEL" index no_chr3.gtf >/dev/null 2>&1 || fail "index no_chr3.gtf"
cp iso.gtf stale.gtf
cp no_chr2.gtf.tvi stale.gtf.tvi
cp iso.gtf late.gtf
cp no_chr3.gtf.tvi late.gtf.tvi
cp iso.gtf.tvi extra.gtf.tvi
cp no_chr2.gtf extra.gtf
classify no_chr2 no_chr2.gtf 1
rm no_chr2.gtf.tvi
classify no_chr2_streamed no_chr2.gtf 1
for j in 1 8; do
    classify "stale_j$j" stale.gtf "$j"
    [ "$status" -eq 0 ] || fail "stale index, -j $j: status $status: $(tail -3 "$work/err")"
    classify "late_j$j" late.gtf "$j"
    [ "$status" -eq 0 ] || fail "index missing the last reference, -j $j: status $status"
    classify "extra_j$j" extra.gtf "$j"
    [ "$status" -eq 0 ] || fail "extra reference, -j $j: status $status: $(tail -3 "$work/err")"
    for out in ex_classification.txt ex_junctions.txt ex.summary.txt; do
        cmp -s "streamed/$out" "stale_j$j/$out" || fail "$out with a stale index, -j $j, differs"
        cmp -s "streamed/$out" "late_j$j/$out" || fail "$out with an index missing chr3, -j $j, differs"
        cmp -s "no_chr2_streamed/$out" "extra_j$j/$out" ||
            fail "$out with an index listing more, -j $j, differs"
        cmp -s "no_chr2_streamed/$out" "no_chr2/$out" || fail "$out without chr2 differs"
    done
    [ -z "$(find "stale_j$j" "late_j$j" "extra_j$j" -name '*.tmp.*')" ] ||
        fail "-j $j left temporary files"
done

# An index that cannot be read only costs speed: the file is read from the
# top like one without an index.
cp iso.gtf broken.gtf
printf 'chr1\tnot a number\n' >broken.gtf.tvi
classify broken broken.gtf 8
[ "$status" -eq 0 ] || fail "unreadable index: status $status: $(tail -3 "$work/err")"
for out in ex_classification.txt ex_junctions.txt ex.summary.txt; do
    cmp -s "streamed/$out" "broken/$out" || fail "$out with an unreadable index differs"
done

# A reference the index does not list that sorts before one written already
# (chr0, read last, after chr1 was written): the tables start again at the
# end, copying what was written, and read as those of the file without an
# index.
python3 - <<'PY'
from fixtures import write_fasta
seqs, name = [], None
for line in open("g.fa"):
    if line.startswith(">"):
        name = line[1:].strip()
        seqs.append([name, ""])
    else:
        seqs[-1][1] += line.strip()
seqs.append(["chr0", dict(seqs)["chr3"]])
write_fasta("g0.fa", seqs)
with open("late0.gtf", "w") as out:
    lines = open("iso.gtf").readlines()
    out.writelines(lines)
    out.writelines("chr0" + l[4:] for l in lines if l.startswith("chr3\t"))
PY
cp late0.gtf plain0.gtf
cp iso.gtf.tvi late0.gtf.tvi
run classify plain0.gtf ann.gtf g0.fa -d plain0 -o ex -j 8
[ "$status" -eq 0 ] || fail "chr0 without an index: status $status: $(tail -3 "$work/err")"
for j in 1 8; do
    run classify late0.gtf ann.gtf g0.fa -d "late0_j$j" -o ex -j "$j"
    [ "$status" -eq 0 ] || fail "unlisted chr0, -j $j: status $status: $(tail -3 "$work/err")"
    for out in ex_classification.txt ex_junctions.txt ex.summary.txt; do
        cmp -s "plain0/$out" "late0_j$j/$out" || fail "$out with chr0 unlisted, -j $j, differs"
    done
    [ -z "$(find "late0_j$j" -name '*.tmp.*')" ] || fail "-j $j left temporary files (chr0)"
done

# A transcript line with an end before its start, in the middle of chr1:
# its line number is counted from the top of the file only once it fails.
middle=$(awk '$3 == "transcript" {n++} n == 20000 {print NR; exit}' iso.gtf)
awk -F '\t' -v at="$middle" 'BEGIN{OFS="\t"} NR == at {$4 = $5 + 10} {print}' iso.gtf >bad.gtf
classify bad_streamed bad.gtf 8
[ "$status" -eq 1 ] || fail "bad line, streamed: status $status"
# Log lines differ in their time alone. The annotation's warning about
# its gene ids is logged only if its loader reached the reference before
# the bad line ended the run, which is a matter of timing.
untimed() {
    sed -e 's/^| [0-9]* [0-9:.]* |/|/' \
        -e '/| WARN | The annotation file includes gene ENSEMBL IDs/,+2d' "$work/err"
}
untimed >streamed.err
grep -q "line *: $middle\$" streamed.err || fail "streamed error does not name line $middle: $(cat streamed.err)"
"$TARSEL" index bad.gtf >/dev/null 2>&1 || fail "index bad.gtf"
for j in 1 8; do
    classify "bad_j$j" bad.gtf "$j"
    [ "$status" -eq 1 ] || fail "bad line, -j $j: status $status"
    untimed >pieces.err
    cmp -s streamed.err pieces.err || fail "bad line, -j $j: $(diff streamed.err pieces.err)"
    [ -z "$(find "bad_j$j" -name 'ex*')" ] || fail "bad line, -j $j: left $(ls "bad_j$j")"
done

# A bad line in the last reference, read when the others' rows may be
# written already: the run fails and leaves no table, whole or in part.
last=$(awk '$1 == "chr3" && $3 == "exon" {print NR; exit}' iso.gtf)
awk -F '\t' -v at="$last" 'BEGIN{OFS="\t"} NR == at {$4 = "x"} {print}' iso.gtf >bad_last.gtf
"$TARSEL" index bad_last.gtf >/dev/null 2>&1 || fail "index bad_last.gtf"
for j in 1 8; do
    classify "bad_last_j$j" bad_last.gtf "$j"
    [ "$status" -eq 1 ] || fail "bad last reference, -j $j: status $status"
    grep -q "line *: $last\$" "$work/err" || fail "bad last reference, -j $j: $(tail -3 "$work/err")"
    [ -z "$(find "bad_last_j$j" -mindepth 1)" ] || fail "bad last reference, -j $j: left $(ls -a "bad_last_j$j")"
done
# Failing where an earlier run's tables stand leaves them as they were.
classify j1 bad_last.gtf 8
[ "$status" -eq 1 ] || fail "bad last reference over earlier tables: status $status"
for out in ex_classification.txt ex_junctions.txt ex.summary.txt; do
    cmp -s "streamed/$out" "j1/$out" || fail "a failed run changed the earlier $out"
done
[ -z "$(find j1 -name '*.tmp.*' -o -name '.tarsel-*')" ] || fail "a failed rerun left $(ls -a j1)"

exit $((failures > 0))
