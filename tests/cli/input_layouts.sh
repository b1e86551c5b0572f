#!/usr/bin/env bash
# A file of another layout in a slot, or one with damaged lines: the junction
# coverage reader refuses what is not STAR's SJ.out.tab, naming the file, the
# line and the layout, and reads the numbers of the layout in every form
# they are written in, as the CAGE reader does; count tables read a blank after a header name as no
# part of it, refuse an empty header column and warn of ids given twice.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

data="$TESTDATA/classify"
inputs=("$data/isoforms.gtf" "$data/annotation.gtf" "$data/genome.fa")
layout="STAR's SJ.out.tab layout (reference, first and last intron base, strand 0-2, motif 0-6, annotated 0-1, unique reads, multi-mapped reads, overhang)"

# --- junction coverage -------------------------------------------------------
# A BED12 junction file (regtools, TopHat) of the same junctions: as many
# fields and numbers where the counts go, but a name where the strand goes.
awk 'BEGIN { OFS = "\t" }
     { printf "%s\t%d\t%d\tJUNC%04d\t%d\t%s\t%d\t%d\t255,0,0\t2\t10,10\t0,%d\n",
       $1, $2 - 11, $3 + 10, NR, $7, ($4 == 2 ? "-" : "+"), $2 - 11, $3 + 10, $3 - $2 + 11 }' \
    "$data/sr_junctions.tab" >junctions.bed
"$TARSEL" index junctions.bed >/dev/null 2>&1 || fail "index junctions.bed"
run classify "${inputs[@]}" --coverage junctions.bed -d bed
error_is "BED12 as coverage" "tarsel classify ERROR: invalid format in junction coverage file: 'junctions.bed'
  reason: column 4 (strand) is 'JUNC0001', a name, and column 6 (annotated) is '+', a strand, as in a BED junction file: the file is not in $layout
  line: 1"
[ -z "$(find bed -mindepth 1 2>/dev/null)" ] || fail "BED12 as coverage: output published"

# Damaged lines: column, value, the reason's start. Each goes on the third
# line (chr1's), and the file is indexed again.
while IFS='|' read -r column value reason; do
    [ -n "$column" ] || continue
    awk -v c="$column" -v v="$value" 'BEGIN { OFS = "\t" } NR == 3 { $c = v } { print }' \
        "$data/sr_junctions.tab" >damaged.tab
    "$TARSEL" index damaged.tab >/dev/null 2>&1 || fail "index damaged.tab ($column=$value)"
    run classify "${inputs[@]}" --coverage damaged.tab -d damaged
    error_is "coverage column $column '$value'" "tarsel classify ERROR: invalid format in junction coverage file: 'damaged.tab'
  reason: $reason: the file is not in $layout
  line: 3"
done <<'CASES'
8|-1|column 8 (multi-mapped reads) is '-1' where a whole number, 0 or more, belongs
8|-1e+00|column 8 (multi-mapped reads) is '-1e+00' where a whole number, 0 or more, belongs
7|99999999999|column 7 (unique reads) is '99999999999', out of range
7|3e+09|column 7 (unique reads) is '3e+09', out of range
3|2.2e+10|column 3 (last intron base) is '2.2e+10', out of range
2|x1201|column 2 (first intron base) is 'x1201' where a whole number belongs
CASES

# Strand 0 counts for both strands; the motif and annotated fields are not
# read, whatever they hold.
awk 'BEGIN { OFS = "\t" } { $5 = (NR % 2 ? 6 : "x"); $6 = (NR % 2 ? 2 : "y") } { print }' \
    "$data/sr_junctions.tab" >codes.tab
cp "$data/sr_junctions.tab.tvi" codes.tab.tvi
run classify "${inputs[@]}" --coverage "$data/sr_junctions.tab" -d plain -o ex
[ "$status" -eq 0 ] || fail "plain coverage: status $status: $(cat "$work/err")"
run classify "${inputs[@]}" --coverage codes.tab -d codes -o ex
[ "$status" -eq 0 ] || fail "codes in range: status $status: $(cat "$work/err")"
sed 's/codes/sr_junctions/g' codes/ex_junctions.txt | cmp -s - plain/ex_junctions.txt ||
    fail "codes in range: junction tables differ"

# written COLUMN FORM FILE OUT: FILE with COLUMN of every line written in
# FORM: "@" stands for the value there, "%.3e" and the like for it written
# with an exponent (as R writes numbers), "%.4e+.5" for it plus a half so.
written() {
    awk -v c="$1" -v v="$2" 'BEGIN { OFS = "\t" }
        v ~ /^%.*\+\.5$/ { $c = sprintf(substr(v, 1, length(v) - 3), $c + 0.5); print; next }
        v ~ /^%/ { $c = sprintf(v, $c); print; next }
        { x = v; gsub(/@/, $c, x); $c = x; print }' "$3" >"$4"
    "$TARSEL" index "$4" >/dev/null 2>&1 || fail "index $4 ($1=$2)"
}

# Numbers are read as the standard conversion reads them (a sign taken,
# text after the digits ignored) and by their value where written with an
# exponent; the strand code "1" and "2" alone name a strand, any other
# counts for both, as 0 does; the overhang is not read. Each form on every
# line gives the junction table of the same file written plainly (PLAIN in
# the column, or the value as it stands). Only digits that run into another
# line refuse it (stale_indexes.sh, files joined).
while IFS='|' read -r column value plain; do
    [ -n "$column" ] || continue
    written "$column" "$value" "$data/sr_junctions.tab" sr_read.tab
    written "$column" "${plain:-@}" "$data/sr_junctions.tab" sr_plain.tab
    run classify "${inputs[@]}" --coverage sr_plain.tab -d plain_form -o ex
    [ "$status" -eq 0 ] || fail "coverage column $column plain: status $status: $(cat "$work/err")"
    run classify "${inputs[@]}" --coverage sr_read.tab -d read -o ex
    [ "$status" -eq 0 ] || fail "coverage column $column '$value': status $status: $(cat "$work/err")"
    sed 's/sr_read/sr_plain/g' read/ex_junctions.txt | cmp -s - plain_form/ex_junctions.txt ||
        fail "coverage column $column '$value': junction tables differ"
    rm -rf read plain_form
done <<'CASES'
9|z
9|.
9|@.5
9|-3
9|@chr2
7|@.5
8|@.25
2|+@
2|@.0
2|@x
3|@.0
3|+@
7|+@
8|+@
2|%.3e
3|%.3e
7|%.3e
8|%.1e
3|%.4e+.5
7|%.3e+.5
7|1e+02|100
7|1.5e+01|15
4|+|0
4|.|0
4||0
4|3|0
4|01|0
CASES

# --- CAGE peaks ---------------------------------------------------------------
# The peak columns 2, 3 and 7 are read as the coverage numbers are: each
# form on every line gives the classification of the same file written
# plainly; a value past the range is refused naming file, line and column.
while IFS='|' read -r column value plain; do
    [ -n "$column" ] || continue
    written "$column" "$value" "$data/cage_peaks.bed" peaks_read.bed
    written "$column" "${plain:-@}" "$data/cage_peaks.bed" peaks_plain.bed
    run classify "${inputs[@]}" --cage-peak peaks_plain.bed -d plain_form -o ex
    [ "$status" -eq 0 ] || fail "CAGE column $column plain: status $status: $(cat "$work/err")"
    run classify "${inputs[@]}" --cage-peak peaks_read.bed -d read -o ex
    [ "$status" -eq 0 ] || fail "CAGE column $column '$value': status $status: $(cat "$work/err")"
    cmp -s read/ex_classification.txt plain_form/ex_classification.txt ||
        fail "CAGE column $column '$value': classification tables differ"
    rm -rf read plain_form
done <<'CASES'
2|+@
2|@.0
3|@.5
7|+@
2|%.3e
3|%.3e
7|%.3e
2|%.4e+.5
7|%.4e+.5
7|@e+00
7|5e+03|5000
2|1e+02|100
3|8e+03|8000
CASES
while IFS='|' read -r column value; do
    [ -n "$column" ] || continue
    written "$column" "$value" "$data/cage_peaks.bed" peaks_range.bed
    run classify "${inputs[@]}" --cage-peak peaks_range.bed -d range -o ex
    error_is "CAGE column $column '$value'" "tarsel classify ERROR: invalid value '$value' in column '$column' (file 'peaks_range.bed', line 1): out of range"
done <<'CASES'
3|3e+09
7|2.147483648e+09
CASES

# --- count tables --------------------------------------------------------------
# A blank after the last header name belongs to no sample name; the table
# reads as the clean one does.
printf 'superHXID\tS1\tS2\nPB.1.1\t3\t4\nPB.2.1\t1\t2\n' >clean.txt
printf 'superHXID\tS1\tS2 \nPB.1.1\t3\t4\nPB.2.1\t1\t2\n' >blank.txt
for table in clean blank; do
    run classify "${inputs[@]}" --fl "$table.txt" -d "$table" -o ex
    [ "$status" -eq 0 ] || fail "$table header: status $status: $(cat "$work/err")"
done
cmp -s clean/ex_classification.txt blank/ex_classification.txt ||
    fail "blank after the header: tables differ: $(head -1 blank/ex_classification.txt | tr '\t' '\n' | grep S2)"

# A delimiter at the end of the header: an empty column, named by its place.
while IFS='|' read -r name text column; do
    [ -n "$name" ] || continue
    printf "$text" >empty.txt
    run classify "${inputs[@]}" --fl empty.txt -d empty
    error_is "$name" "tarsel classify ERROR: flnc file header has an empty column: column $column has no name, where a sample column needs one (a delimiter at the end of the line makes such a column)
  file : \"empty.txt\""
done <<'CASES'
trailing tab|id\tS1\tS2\t\nPB.1.1\t3\t4\t\n|4 of line 1
trailing tab after a comment|#made by hand\nsuperHXID\tS1\t\nPB.1.1\t3\t\n|3 of line 2
empty column between|id\tS1\t\tS3\nPB.1.1\t3\t4\t5\n|3 of line 1
CASES

# An id given twice: the single-sample layout keeps the last row, the
# multi-sample ones the first, as always, and one warning names the ids.
while IFS='|' read -r name text kept count; do
    [ -n "$name" ] || continue
    printf "$text" >twice.txt
    run classify "${inputs[@]}" --fl twice.txt -d twice -o ex
    [ "$status" -eq 0 ] || fail "$name: status $status: $(cat "$work/err")"
    warnings=$(grep -c "listed on more than one row" "$work/err")
    [ "$warnings" -eq 1 ] || fail "$name: $warnings warnings: $(cat "$work/err")"
    grep -qF "WARN | full-length counts twice.txt: 2 ids are listed on more than one row, $kept row of each kept: 'PB.1.1', 'PB.2.1'" \
        "$work/err" || fail "$name: warning: $(cat "$work/err")"
    got=$(awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "FL" || $i == "FL.S1") c = i }
                      $1 == "PB.1.1" { print $c }' twice/ex_classification.txt)
    [ "$got" = "$count" ] || fail "$name: PB.1.1 counted $got, expected $count"
done <<'CASES'
single sample|hxid\tcount_fl\nPB.1.1\t3\nPB.2.1\t1\nPB.1.1\t7\nPB.2.1\t2\nPB.1.1\t9\n|the last|9
chain|superHXID\tS1\nPB.1.1\t3\nPB.2.1\t1\nPB.1.1\t7\nPB.2.1\t2\nPB.1.1\t9\n|the first|3
demux|id\tS1\nPB.1.1\t3\nPB.2.1\t1\nPB.1.1\t7\nPB.2.1\t2\nPB.1.1\t9\n|the first|3
CASES

# Many repeated ids: the first five named, the rest counted.
{
    printf 'hxid\tcount_fl\n'
    for round in 1 2; do
        for i in 1 2 3 4 5 6 7; do printf 'PB.9.%s\t%s\n' "$i" "$round"; done
    done
} >many.txt
run classify "${inputs[@]}" --fl many.txt -d many -o ex
grep -qF "full-length counts many.txt: 7 ids are listed on more than one row, the last row of each kept: 'PB.9.1', 'PB.9.2', 'PB.9.3', 'PB.9.4', 'PB.9.5' and 2 more" \
    "$work/err" || fail "many repeated ids: $(cat "$work/err")"

[ "$failures" -eq 0 ] || exit 1
echo "input layouts: all passed"
