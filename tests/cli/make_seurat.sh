#!/usr/bin/env bash
# make-seurat end to end on a hand-made run (tests/data/seurat): a few cells,
# genes with several isoforms, ribosomal, mitochondrial and novel genes, a
# molecule without barcode, one listed under two isoforms, one in no group,
# an isoform the filter removed and one that no table knows. The info tables
# and both matrix directories must equal the hand-written expected files,
# and the matrices must load in scipy with the counts of the annotated table.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

data="$TESTDATA/seurat"
expected="$data/expected"
filtered=run_classification.filtered_lite_classification.txt

# An independent reader of Matrix Market files: scipy, which scripts/install-deps
# installs for the system python3 (a python3 earlier in PATH may lack it).
py=""
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import scipy.io' 2>/dev/null; then py=$candidate; break; fi
done
[ -n "$py" ] || fail "no python3 with scipy (scripts/install-deps installs python3-scipy)"

same() {  # same WHAT EXPECTED ACTUAL
    cmp -s "$2" "$3" || fail "$1 differs from $(basename "$2"):
$(diff "$2" "$3" | head -n 20)"
}

no_temporaries() {  # no_temporaries WHAT DIR
    local left
    left=$(find "$2" -name '*.tmp' -o -name '*.tmp.*')
    [ -z "$left" ] || fail "$1: temporary files left: $left"
}

# Loads both matrices with scipy and checks them against a count of the
# annotated table's rows made here, with the filters applied by name.
check_with_scipy() {  # check_with_scipy WHAT OUTDIR TABLE KEEP_RIBO_MITO KEEP_NOVEL
    [ -n "$py" ] || return
    "$py" - "$2" "$3" "$4" "$5" <<'PY' || fail "$1: scipy check"
import collections, csv, sys
import scipy.io

out, table, keep_ribo_mito, keep_novel = sys.argv[1], sys.argv[2], sys.argv[3] == "1", sys.argv[4] == "1"
rows = list(csv.DictReader(open(table, newline=""), delimiter="\t"))

def kept(gene):
    if not keep_ribo_mito and gene.upper().startswith(("MT-", "RPL", "RPS")):
        return False
    return keep_novel or "novelGene" not in gene

for directory, feature in (("isoforms_seurat", lambda r: r["hxid"]),
                           ("genes_seurat", lambda r: r["hxid"].rsplit(".", 1)[0])):
    path = f"{out}/{directory}"
    matrix = scipy.io.mmread(f"{path}/matrix.mtx").tocsr()
    features = [line.rstrip("\n").split("\t")[0] for line in open(f"{path}/genes.tsv")]
    barcodes = [line.rstrip("\n") for line in open(f"{path}/barcodes.tsv")]
    assert matrix.shape == (len(features), len(barcodes)), (directory, matrix.shape)

    expected = collections.Counter(
        (feature(r) + ":" + r["gene"], r["BC"] + "-1") for r in rows if kept(r["gene"]))
    seen_barcodes = list(dict.fromkeys(r["BC"] + "-1" for r in rows))
    assert barcodes == seen_barcodes, (directory, barcodes, seen_barcodes)
    actual = collections.Counter()
    coo = matrix.tocoo()
    for i, j, v in zip(coo.row, coo.col, coo.data):
        assert v == int(v) and v > 0, v
        actual[(features[i], barcodes[j])] += int(v)
    assert actual == expected, (directory, actual, expected)
    assert matrix.sum() == sum(expected.values()), directory
print("ok")
PY
}

# 1. The filter output with its unfiltered table beside it: three info
#    tables, the prefilter one marking the removed isoform FAIL.
mkdir full
cp "$data"/molecules.fa "$data"/groups.txt "$data"/$filtered "$data"/run_classification.txt full/
(cd full && "$TARSEL" make-seurat --dedup molecules.fa -g groups.txt $filtered -d out \
    >"$work/out" 2>"$work/err")
status=$?
[ "$status" -eq 0 ] || fail "full run: status $status: $(cat "$work/err")"
for table in run.info.csv run.annotated.info.csv run.annotated-prefilter.info.csv; do
    same "full run $table" "$expected/$table" "full/out/$table"
done
for dir in isoforms_seurat genes_seurat; do
    for file in barcodes.tsv genes.tsv matrix.mtx; do
        same "full run $dir/$file" "$expected/$dir/$file" "full/out/$dir/$file"
    done
done
cmp -s full/out/isoforms_seurat/barcodes.tsv full/out/genes_seurat/barcodes.tsv \
    || fail "full run: the two barcodes.tsv differ"
no_temporaries "full run" full
# Nothing is lost silently: the isoform no table knows, the molecule missing
# from the FASTA and the molecule in no group are each reported once.
grep -q " | WARN | 1 isoform(s) of the groups file 'groups.txt' with 1 molecule(s) are not in the unfiltered classification table 'run_classification.txt', read beside the table given, '$filtered'; their molecules are not counted: HX.7.1$" "$work/err" \
    || fail "full run: no warning about the unclassified isoform: $(cat "$work/err")"
grep -q " | WARN | 1 molecule(s) of classified isoforms in 'groups.txt' are not in the dedup FASTA 'molecules.fa' and are not counted: molecule/99$" "$work/err" \
    || fail "full run: no warning about the molecule without record: $(cat "$work/err")"
grep -q " | WARN | 1 molecule(s) of the dedup FASTA 'molecules.fa' are in no group of 'groups.txt' and are not counted: molecule/12$" "$work/err" \
    || fail "full run: no warning about the ungrouped molecule: $(cat "$work/err")"
[ "$(grep -c ' | WARN | ' "$work/err")" -eq 3 ] || fail "full run: warnings: $(cat "$work/err")"
check_with_scipy "full run" full/out full/out/run.annotated.info.csv 0 0

# A second run over the same outputs warns about each existing file and
# writes the same files again.
(cd full && "$TARSEL" make-seurat --dedup molecules.fa -g groups.txt $filtered -d out \
    >"$work/out" 2>"$work/err")
[ "$?" -eq 0 ] || fail "rerun: $(cat "$work/err")"
[ "$(grep -c "already exits. Overwriting!$" "$work/err")" -eq 9 ] \
    || fail "rerun: overwrite warnings: $(cat "$work/err")"
same "rerun matrix" "$expected/genes_seurat/matrix.mtx" full/out/genes_seurat/matrix.mtx

# A run that fails while writing a matrix (its matrix.mtx a link to
# /dev/full) changes none of the earlier run's files: the files written
# before it never reach their names.
cp -r full/out earlier
ln -sf /dev/full full/out/isoforms_seurat/matrix.mtx
(cd full && "$TARSEL" make-seurat --dedup molecules.fa -g groups.txt $filtered -d out \
    >"$work/out" 2>"$work/err")
status=$?
[ "$status" -eq 1 ] || fail "failed rerun: status $status: $(cat "$work/err")"
grep -qF "isoforms_seurat/matrix.mtx" "$work/err" || fail "failed rerun: names no file: $(cat "$work/err")"
rm full/out/isoforms_seurat/matrix.mtx earlier/isoforms_seurat/matrix.mtx
diff -r earlier full/out >/dev/null || fail "failed rerun: earlier outputs changed: $(diff -r earlier full/out | head -5)"
no_temporaries "failed rerun" full

# A failed run into a new directory leaves none of the folders it made.
printf '>molecule/1 length=ten;CB=AC\nAC\n' >full/broken.fa
(cd full && "$TARSEL" make-seurat --dedup broken.fa -g groups.txt $filtered -d new \
    >"$work/out" 2>"$work/err")
[ "$?" -eq 1 ] || fail "failed run in a new directory: $(cat "$work/err")"
[ ! -e full/new ] || fail "failed run in a new directory: left $(find full/new)"

# 2. No unfiltered table beside the input: no prefilter table, and the
#    removed isoform now counts among the unclassified ones.
mkdir alone
cp "$data"/molecules.fa "$data"/groups.txt "$data"/$filtered alone/
(cd alone && "$TARSEL" make-seurat --dedup molecules.fa -g groups.txt $filtered -d out \
    >"$work/out" 2>"$work/err")
[ "$?" -eq 0 ] || fail "alone: $(cat "$work/err")"
same "alone annotated" "$expected/run.annotated.info.csv" alone/out/run.annotated.info.csv
[ -e alone/out/run.annotated-prefilter.info.csv ] && fail "alone: prefilter table written"
grep -q " | WARN | 2 isoform(s) of the groups file 'groups.txt' with 2 molecule(s) are not in the classification table '$filtered'" "$work/err" \
    || fail "alone: unclassified warning: $(cat "$work/err")"
same "alone isoform matrix" "$expected/isoforms_seurat/matrix.mtx" alone/out/isoforms_seurat/matrix.mtx

# 3. Keeping ribosomal, mitochondrial and novel genes; a prefix and the
#    per-molecule DEBUG lines.
(cd alone && "$TARSEL" make-seurat --dedup molecules.fa -g groups.txt $filtered -d keep -o all \
    --keep-ribo-mito-genes --keep-novel-genes --log-level DEBUG >"$work/out" 2>"$work/err")
[ "$?" -eq 0 ] || fail "keep: $(cat "$work/err")"
printf 'HX.1:GAPDH\tGAPDH\nHX.10:ZETA\tZETA\nHX.2:MT-CO1\tMT-CO1\nHX.3:RPL13\tRPL13\nHX.4:novelGene_4\tnovelGene_4\nHX.5:ALPHA+BETA\tALPHA+BETA\n' \
    >"$work/genes"
same "keep genes" "$work/genes" alone/keep/genes_seurat/genes.tsv
[ -e alone/keep/all.annotated.info.csv ] || fail "keep: prefix not used"
grep -q " | DEBUG | Ignoring HX.7.1, not found in classifications.$" "$work/err" || fail "keep: DEBUG line"
grep -q " | DEBUG | Ignoring molecule/99, not found in dedup csv.$" "$work/err" || fail "keep: DEBUG line"
check_with_scipy "keep" alone/keep alone/keep/all.annotated.info.csv 1 1

# 4. Bad input: exit 1, one FATAL record naming what is wrong, and no
#    output table or temporary file left behind.
fatal_is() {  # fatal_is WHAT MESSAGE
    [ "$status" -eq 1 ] || fail "$1: status $status"
    grep -qxF "$2" <(sed -n 's/^| [0-9]\{8\} [0-9:.]* | FATAL | //p' "$work/err") \
        || fail "$1: $(cat "$work/err")"
}
mkdir bad
cp "$data"/groups.txt "$data"/$filtered bad/
cd bad || exit 1
run make-seurat -g groups.txt $filtered
fatal_is "no dedup" "tarsel make-seurat ERROR: Missing required input: dedup FASTA. See --help for details."
run make-seurat --dedup groups.txt $filtered
fatal_is "no groups" "tarsel make-seurat ERROR: Missing required input: groups text file. See --help for details."
run make-seurat --dedup groups.txt -g groups.txt -a refs.referenceset.xml $filtered
[ "$status" -eq 1 ] || fail "xml: status $status"
printf '%s\n' "tarsel make-seurat ERROR: [hxbam] dataset I/O ERROR: could not open XML file for reading:" \
    "  file: refs.referenceset.xml" "  reason: No such file or directory" \
    | cmp -s - <(sed 's/^| [0-9]\{8\} [0-9:.]* | FATAL | //' "$work/err") || fail "xml: $(cat "$work/err")"

printf '>molecule/1 length=10;CB=AC\nAC\n>molecule/2 length=ten;CB=AC\nAC\n' >broken.fa
run make-seurat --dedup broken.fa -g groups.txt $filtered -d out
fatal_is "broken header" "tarsel make-seurat ERROR: invalid dedup FASTA header: '>molecule/2 length=ten;CB=AC' (file 'broken.fa', line 3): not a number"
[ -z "$(find out -type f)" ] || fail "broken header: files left: $(find out -type f)"

printf '>molecule/1 CB=ACGT-1\nAC\n' >badbase.fa
run make-seurat --dedup badbase.fa -g groups.txt $filtered -d out
fatal_is "bad base" "tarsel make-seurat ERROR: invalid dedup FASTA header: '>molecule/1 CB=ACGT-1' (file 'badbase.fa', line 1): 1 is an invalid base!"

# A tab inside a molecule id would add a field to its row of the info table.
printf '>molecule/1 length=10;CB=AC\nAC\n>molecule/2\tx length=10;CB=AC\nAC\n' >tabbed.fa
run make-seurat --dedup tabbed.fa -g groups.txt $filtered -d out
fatal_is "tab in id" "tarsel make-seurat ERROR: invalid dedup FASTA header: '>molecule/2\\tx length=10;CB=AC' (file 'tabbed.fa', line 3): the molecule id holds a tab, the delimiter of the info table"
[ -z "$(find out -type f)" ] || fail "tab in id: files left: $(find out -type f)"

# Bases before the first header belong to no molecule.
printf '\nACGT\n>molecule/1 length=10;CB=AC\nAC\n' >headless.fa
run make-seurat --dedup headless.fa -g groups.txt $filtered -d out
fatal_is "headless" "tarsel make-seurat ERROR: text before the first header of the dedup FASTA: 'ACGT' (file 'headless.fa', line 2)"
[ -z "$(find out -type f)" ] || fail "headless: files left: $(find out -type f)"

cp "$data"/molecules.fa .
printf 'HX.1.1\tmolecule/1\nHX.1.2\n' >badgroups.txt
run make-seurat --dedup molecules.fa -g badgroups.txt $filtered -d out
fatal_is "bad groups" "tarsel make-seurat ERROR: invalid format in group record: 'HX.1.2' (file 'badgroups.txt', line 2)"
[ -e out/run.annotated.info.csv ] && fail "bad groups: annotated table written"
no_temporaries "bad groups" out

printf 'HX.1\tmolecule/1\n' >badid.txt
run make-seurat --dedup molecules.fa -g badid.txt $filtered -d out
fatal_is "bad isoform id" "tarsel make-seurat ERROR: invalid format for isoform id 'HX.1'. HX.X.Y is expected. (groups file 'badid.txt')"
no_temporaries "bad isoform id" out

# Ids and lines of the groups file are quoted as VisibleText shows them.
printf 'HX.1\033[2J\tmolecule/1\n' >escid.txt
run make-seurat --dedup molecules.fa -g escid.txt $filtered -d out
fatal_is "isoform id with a control byte" "tarsel make-seurat ERROR: invalid format for isoform id 'HX.1\\x1b[2J'. HX.X.Y is expected. (groups file 'escid.txt')"
printf 'HX.1.1\tmolecule/1\nHX.1.2\377\001\n' >escgroups.txt
run make-seurat --dedup molecules.fa -g escgroups.txt $filtered -d out
fatal_is "group record with raw bytes" "tarsel make-seurat ERROR: invalid format in group record: 'HX.1.2\\xff\\x01' (file 'escgroups.txt', line 2)"
no_temporaries "raw bytes" out

# A groups file that shares no isoform with the classification table would
# give empty matrices: refused in one error naming both files and an
# isoform of each, and nothing is written.
printf 'HX.90.1\tmolecule/1\nHX.9\033.1\tmolecule/2,molecule/3\n' >othergroups.txt
run make-seurat --dedup molecules.fa -g othergroups.txt $filtered -d unshared
fatal_is "no shared isoform" "tarsel make-seurat ERROR: none of the 2 isoform(s) of the groups file 'othergroups.txt' is in the classification table '$filtered': the groups file lists isoforms such as 'HX.9\\x1b.1', the classification table holds isoforms such as 'HX.1.1'. Are both from the same run?"
[ "$(grep -c ' | WARN | ' "$work/err")" -eq 0 ] || fail "no shared isoform: warnings: $(cat "$work/err")"
[ ! -e unshared ] || fail "no shared isoform: left $(find unshared)"
# With the unfiltered table beside the filtered one given, the unfiltered one
# is read: the error says so and names both. A groups file whose name holds
# an escape byte, a backslash and a right-to-left override is named with
# each of them shown as an escape.
cp "$data"/run_classification.txt .
odd=$(printf 'groups\033[2J\\\342\200\256.txt')
cp othergroups.txt "$odd"
run make-seurat --dedup molecules.fa -g "$odd" $filtered -d unshared
fatal_is "no shared isoform, unfiltered table read" "tarsel make-seurat ERROR: none of the 2 isoform(s) of the groups file 'groups\\x1b[2J\\\\\\u202e.txt' is in the unfiltered classification table 'run_classification.txt', read beside the table given, '$filtered': the groups file lists isoforms such as 'HX.9\\x1b.1', the unfiltered table holds isoforms such as 'HX.1.1'. Are both from the same run?"
[ ! -e unshared ] || fail "no shared isoform, unfiltered table read: left $(find unshared)"
rm run_classification.txt "$odd"
head -n 1 $filtered >empty_classification.filtered_lite_classification.txt
run make-seurat --dedup molecules.fa -g groups.txt empty_classification.filtered_lite_classification.txt -d unshared
fatal_is "empty classification table" "tarsel make-seurat ERROR: none of the 9 isoform(s) of the groups file 'groups.txt' is in the classification table 'empty_classification.filtered_lite_classification.txt': the groups file lists isoforms such as 'HX.1.1', and the classification table holds no isoform. Are both from the same run?"
[ ! -e unshared ] || fail "empty classification table: left $(find unshared)"

# A plain FASTA (no header carries a molecule id) and a FASTA of other
# molecules: either would give empty matrices, so each is refused in one
# error naming both files' molecules or the first header, and nothing is
# written.
awk '/^>/ { print ">read" ++n; next } { print }' molecules.fa >plain.fa
run make-seurat --dedup plain.fa -g groups.txt $filtered -d plain
fatal_is "plain FASTA" "tarsel make-seurat ERROR: no header of the dedup FASTA 'plain.fa' carries a molecule id; its first header is '>read1'. A header names its molecule with a token that begins with 'mol', followed by tags separated by spaces or ';', as in '>molecule/1 full_length_coverage=2;length=1480;XM=ACGTAC;CB=AAACGTTA'"
[ "$(grep -c ' | WARN | ' "$work/err")" -eq 0 ] || fail "plain FASTA: warnings: $(cat "$work/err")"
[ ! -e plain ] || fail "plain FASTA: left $(find plain)"
sed 's/^>molecule\//>mol_other\//' molecules.fa >other.fa
run make-seurat --dedup other.fa -g groups.txt $filtered -d other
fatal_is "other molecules" "tarsel make-seurat ERROR: none of the 11 molecule(s) of classified isoforms in 'groups.txt' is in the dedup FASTA 'other.fa': the groups file lists molecules such as 'molecule/1', the dedup FASTA holds molecules such as 'mol_other/1'. Are both from the same run?"
[ ! -e other ] || fail "other molecules: left $(find other)"

# 5. What the join says of its inputs, one WARN text each (exit 0): a
#    molecule missing from the FASTA listed under two isoforms is one lost
#    molecule; a groups file or dedup FASTA joined with a copy of itself
#    names the first id that repeats and its lines.
warns() {  # warns WHAT EXPECTED-WARNING
    [ "$status" -eq 0 ] || fail "$1: status $status: $(cat "$work/err")"
    grep -qxF "$2" <(sed -n 's/^| [0-9]\{8\} [0-9:.]* | WARN | //p' "$work/err") \
        || fail "$1: $(cat "$work/err")"
}
printf 'HX.1.1\tmolecule/1,molecule/98\nHX.2.1\tmolecule/4,molecule/98\n' >twice.txt
run make-seurat --dedup molecules.fa -g twice.txt $filtered -d twice
warns "a lost molecule under two isoforms" "1 molecule(s) of classified isoforms in 'twice.txt' are not in the dedup FASTA 'molecules.fa' and are not counted: molecule/98"
cat groups.txt groups.txt >doubled.txt
run make-seurat --dedup molecules.fa -g doubled.txt $filtered -d doubled
warns "groups file joined with its copy" "groups file 'doubled.txt': molecule ids repeat under their isoform, and each is counted as often as it stands (two copies of the file joined repeat every one): 'molecule/9' on lines 1 and 10, and 13 more repeat(s)"
cat molecules.fa molecules.fa >doubled.fa
run make-seurat --dedup doubled.fa -g groups.txt $filtered -d doubledfa
warns "dedup FASTA joined with its copy" "dedup FASTA 'doubled.fa': molecule ids repeat, and the info table lists each as often as its header stands, the last record of an id the one counted (two copies of the file joined repeat every one): 'molecule/1' on lines 1 and 27, and 12 more repeat(s)"
# Either file as it was before the join: no repeat is said.
run make-seurat --dedup molecules.fa -g groups.txt $filtered -d single
[ "$status" -eq 0 ] && ! grep -q "repeat" "$work/err" || fail "single copies: $(cat "$work/err")"
cmp -s single/run.annotated.info.csv doubledfa/run.annotated.info.csv ||
    fail "dedup FASTA joined with its copy: annotated table differs"
cd "$work" || exit 1

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "make_seurat: all checks passed"
