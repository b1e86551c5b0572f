#!/usr/bin/env bash
# Indexes that no longer describe their files, and files given in place of
# what they index: a genome changed after its .fai (a byte-order mark added,
# its lines wrapped at another width), a .tvi whose line counts are off by
# one at either end or are no counts at all, and the lines an index counts
# (header lines by their first word, a commented-out line among a
# reference's). Each run gives the clean run's tables byte for byte, or ends
# 1 naming the index and the way to make it again.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

data="$TESTDATA/classify"
cp "$data/isoforms.gtf" "$data/annotation.gtf" "$data/annotation.gtf.tvi" .
cp "$data/cage_peaks.bed" cage.bed
cp "$data/cage_peaks.bed.tvi" cage.bed.tvi
cp "$data/sr_junctions.tab" sr.tab
cp "$data/sr_junctions.tab.tvi" sr.tab.tvi
cp "$data/genome.fa" "$data/genome.fa.fai" .
touch -r genome.fa genome.fa.fai

# same_tables WHAT DIR: status 0 and the clean run's tables.
same_tables() {
    [ "$status" -eq 0 ] || fail "$1: status $status: $(cat "$work/err")"
    for table in ex_classification.txt ex_junctions.txt; do
        cmp -s "clean/$table" "$2/$table" || fail "$1: $table differs from the clean run's"
    done
}

evidence=(--cage-peak cage.bed --coverage sr.tab)
run classify isoforms.gtf annotation.gtf genome.fa "${evidence[@]}" -d clean -o ex
[ "$status" -eq 0 ] || fail "clean run: status $status: $(cat "$work/err")"

# A .tvi whose counts do not describe its file, at its first entry (chr1 at
# 0) and at its last (chr2), for the CAGE and the coverage input alike.
for file in cage.bed sr.tab; do
    cp "$file.tvi" good.tvi
    ones=$(awk -F'\t' '$1 == "chr1" { print $3 }' good.tvi)
    twos=$(awk -F'\t' '$1 == "chr2" { print $3 }' good.tvi)
    at=$(awk -F'\t' '$1 == "chr2" { print $2 }' good.tvi)
    changed="the file was changed after the index was made: make the index again with 'tarsel index $file'"
    cell="(file '$file.tvi', line 1): "
    advice="; make the index again with 'tarsel index $file'"
    lines() { [ "$1" -eq 1 ] && echo "1 line" || echo "$1 lines"; }
    while IFS='|' read -r what one two message; do
        printf 'chr1\t0\t%s\nchr2\t%s\t%s\n' "$one" "$at" "$two" >"$file.tvi"
        run classify isoforms.gtf annotation.gtf genome.fa "${evidence[@]}" -d bad -o ex
        error_is "$file: $what" "tarsel classify ERROR: ${message//@/$'\n'}"
        [ ! -e bad ] || fail "$file: $what: published results"
    done <<EOF
first entry one short|$((ones - 1))|$twos|index file $file.tvi does not match $file: it lists $(lines $((ones - 1))) of reference 'chr1' from byte offset 0, but more lines of it follow; $changed
last entry one short|$ones|$((twos - 1))|index file $file.tvi does not match $file: it lists $(lines $((twos - 1))) of reference 'chr2' from byte offset $at, but more lines of it follow; $changed
first entry one too many|$((ones + 1))|$twos|index file $file.tvi does not match $file: it lists $(lines $((ones + 1))) of reference 'chr1' from byte offset 0, where the file holds $ones; $changed
count 0|0|$twos|invalid value '0' in column '3' ${cell}an index lists no reference without lines$advice
count -1|-1|$twos|invalid value '-1' in column '3' ${cell}not a whole number$advice
count 3junk|3junk|$twos|invalid value '3junk' in column '3' ${cell}not a whole number$advice
EOF
    cp good.tvi "$file.tvi"
done
# One too many at the last entry runs past the file's end: each reader says
# so, with the same advice.
printf 'chr1\t0\t3\nchr2\t92\t3\n' >cage.bed.tvi
run classify isoforms.gtf annotation.gtf genome.fa "${evidence[@]}" -d bad -o ex
error_is "cage.bed: last entry one too many" "tarsel classify ERROR: invalid BED line: 
  reason: the file ends before the lines its .tvi index lists for this reference: the index does not match the file (make it again with 'tarsel index cage.bed')
  file: cage.bed"
cp "$data/cage_peaks.bed.tvi" cage.bed.tvi
printf 'chr1\t0\t6\nchr2\t172\t5\n' >sr.tab.tvi
run classify isoforms.gtf annotation.gtf genome.fa "${evidence[@]}" -d bad -o ex
error_is "sr.tab: last entry one too many" "tarsel classify ERROR: invalid format in junction coverage file: 'sr.tab'
  reason: the file ends before the lines its index sr.tab.tvi lists for this reference: the index does not match the file (make it again with 'tarsel index sr.tab')"
cp "$data/sr_junctions.tab.tvi" sr.tab.tvi

# A coverage file grown by one line at the end of a run too long for the
# start-up check to see whole: the reader finds the line, names the index
# and the file, and the run leaves nothing behind.
mkdir -p grown
awk 'BEGIN { for (i = 0; i < 3500; ++i) printf "chr1\t%d\t%d\t1\t1\t1\t4\t0\t30\n", 100 + i, 900 + i }' \
    >grown/sr.tab
run index grown/sr.tab
[ "$status" -eq 0 ] || fail "index of a long run: status $status: $(cat "$work/err")"
printf 'chr1\t99\t800\t1\t1\t1\t4\t0\t30\n' >>grown/sr.tab
touch -r grown/sr.tab grown/sr.tab.tvi
cp isoforms.gtf annotation.gtf annotation.gtf.tvi genome.fa genome.fa.fai grown/
(cd grown && "$TARSEL" classify isoforms.gtf annotation.gtf genome.fa --coverage sr.tab -d out \
    -o ex >"$work/out" 2>"$work/err")
status=$?
error_is "a coverage file grown past the start-up window" "tarsel classify ERROR: index file sr.tab.tvi does not match sr.tab: it lists 3500 lines of reference 'chr1' from byte offset 0, but more lines of it follow; the file was changed after the index was made: make the index again with 'tarsel index sr.tab'"
[ "$(ls grown)" = "$(printf '%s\n' annotation.gtf annotation.gtf.tvi genome.fa genome.fa.fai \
    isoforms.gtf sr.tab sr.tab.tvi)" ] || fail "a grown coverage file: left $(ls -a grown)"

# A peak commented out among chr1's lines is no peak, to the index and to
# the reader alike; header lines are known by their whole first word.
mkdir -p commented
{ head -n 1 cage.bed; printf '#chr1\t3000\t3010\tgone\t1\t+\t3005\n'; tail -n +2 cage.bed; } \
    >commented/cage.bed
run index commented/cage.bed
[ "$status" -eq 0 ] || fail "index of a commented peak: status $status: $(cat "$work/err")"
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak commented/cage.bed \
    --coverage sr.tab -d commented -o ex
same_tables "a commented-out peak" commented
printf 'track name=x\nbrowser position chr1\ntracker1\t1\t2\nbrowserX\t1\t2\ntrack\tx\n\r\nchr1\t1\t2\r\n' \
    >names.bed
run index names.bed
[ "$status" -eq 0 ] || fail "index of header-like names: status $status"
[ "$(cat names.bed.tvi)" = "$(printf 'browserX\t48\t1\nchr1\t71\t1\ntracker1\t35\t1')" ] ||
    fail "index of header-like names: $(cat -A names.bed.tvi)"

# A genome changed after its .fai: with a byte-order mark, and wrapped at 50
# columns where the index says 60. prepare and classify refuse it naming the
# index; deleting it as advised and preparing again gives the clean tables.
fai_changed() { # WHAT MESSAGE
    error_is "$1" "tarsel classify ERROR: [hxbam] FAI index ERROR: $2: the FASTA file was changed after its index was made; delete the index and make it again with 'tarsel prepare genome.fa' (or 'samtools faidx genome.fa')
  file: genome.fa.fai
  FASTA file: genome.fa"
}
printf '\xef\xbb\xbf' | cat - "$data/genome.fa" >genome.fa
touch -r genome.fa genome.fa.fai
run classify isoforms.gtf annotation.gtf genome.fa "${evidence[@]}" -d bad -o ex
fai_changed "genome given a mark" "the FASTA file begins with a UTF-8 byte-order mark (the bytes EF BB BF), which its index does not count and which cannot stand before its first '>' header (save it without the mark)"
python3 - "$data/genome.fa" <<'PY'
import sys
with open(sys.argv[1]) as fasta, open("genome.fa", "w") as out:
    bases = ""
    for line in fasta:
        if line.startswith(">"):
            out.writelines(bases[i:i + 50] + "\n" for i in range(0, len(bases), 50))
            bases = ""
            out.write(line)
        else:
            bases += line.strip()
    out.writelines(bases[i:i + 50] + "\n" for i in range(0, len(bases), 50))
PY
touch -r genome.fa genome.fa.fai
run classify isoforms.gtf annotation.gtf genome.fa "${evidence[@]}" -d bad -o ex
fai_changed "genome wrapped again" "index line 1 places sequence chr1 at byte offset 6, whose first line there has 51 bytes with its line end where the index's line width makes it 61"
run prepare genome.fa
[ "$status" -eq 1 ] && grep -qF "delete the index and make it again with 'tarsel prepare genome.fa'" "$work/err" ||
    fail "prepare of a wrapped genome: status $status: $(cat "$work/err")"
rm genome.fa.fai
run prepare genome.fa
[ "$status" -eq 0 ] || fail "prepare as advised: status $status: $(cat "$work/err")"
run classify isoforms.gtf annotation.gtf genome.fa "${evidence[@]}" -d advised -o ex
same_tables "genome indexed again" advised
# A .fai older than its genome is warned of, as a .tvi is.
touch -d '2020-01-01' genome.fa.fai
run classify isoforms.gtf annotation.gtf genome.fa "${evidence[@]}" -d older -o ex
same_tables "older .fai" older
grep -qF "index file genome.fa.fai is older than genome.fa: if the file was changed after the index was made, delete the index and make it again with 'tarsel prepare genome.fa' (or 'samtools faidx genome.fa')" "$work/err" ||
    fail "older .fai: no warning: $(cat "$work/err")"
touch genome.fa.fai

# A .fai that cannot be read says to make it again, and a blank line is
# named by its number.
cp genome.fa.fai good.fai
sed 's/$/\r/' good.fai >genome.fa.fai
run classify isoforms.gtf annotation.gtf genome.fa -d bad -o ex
[ "$status" -eq 1 ] && grep -qF "(delete the index and make it again with 'tarsel prepare genome.fa' (or 'samtools faidx genome.fa'))" "$work/err" ||
    grep -qF "; delete the index and make it again with 'tarsel prepare genome.fa'" "$work/err" ||
    fail "CRLF .fai: $(cat "$work/err")"
{ head -n 1 good.fai; echo; tail -n +2 good.fai; } >genome.fa.fai
run classify isoforms.gtf annotation.gtf genome.fa -d bad -o ex
error_is "blank .fai line" "tarsel classify ERROR: [hxbam] FAI index ERROR: malformed index line, incorrect number of fields:
  expected: 5 for FASTA, or 6 for FASTQ
  observed: 0 in line:

  file: genome.fa.fai
  line: 2 (delete the index and make it again with 'tarsel prepare genome.fa' (or 'samtools faidx genome.fa'))"
cp good.fai genome.fa.fai

# A genome htslib cannot index: its reason, which it writes on standard
# error alone, is the error's.
printf '>a\nACGT\nAC\nACGT\n' >ragged.fa
run prepare ragged.fa
error_is "ragged genome" 'tarsel prepare ERROR: [hxbam] FAI index ERROR: could not create *.fai for file:
  file: ragged.fa
  htslib: Format error, unexpected "A" at line 4'
[ ! -e ragged.fa.fai ] || fail "ragged genome: a .fai was left"

# An index given in place of the file it indexes.
run classify isoforms.gtf annotation.gtf.tvi genome.fa -d bad -o ex
error_is ".tvi in place of its file" "tarsel classify ERROR: file: 'annotation.gtf.tvi.tvi' does not exist. 'annotation.gtf.tvi' is an index (.tvi), not the file it indexes: give 'annotation.gtf' in its place."
run classify isoforms.gtf annotation.gtf genome.fa.fai -d bad -o ex
error_is ".fai in place of its file" "tarsel classify ERROR: file: 'genome.fa.fai.fai' does not exist. 'genome.fa.fai' is an index (.fai), not the file it indexes: give 'genome.fa' in its place."

[ "$failures" -eq 0 ] || exit 1
echo "stale indexes: all passed"
