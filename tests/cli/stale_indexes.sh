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
error_is "cage.bed: last entry one too many" "tarsel classify ERROR: invalid BED line: none where the index lists one
  reason: the index 'cage.bed.tvi' lists 3 lines of reference 'chr2' from byte offset 92 (its line 'chr2\t92\t3'), and the file ends after 2 of them: the index does not match the file (make it again with 'tarsel index cage.bed')
  file: cage.bed"
run index cage.bed
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak cage.bed -d remade -o ex
[ "$status" -eq 0 ] || fail "cage.bed: index made again as advised: $(cat "$work/err")"
rm -rf remade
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

# An index without a reference its file holds: in the middle (chr2 of
# three), first, or every one. The start-up check reads the line before
# each entry and refuses a line of a reference the index lacks, in one
# message; made again as advised, the index is read.
mkdir -p lacking
{ cat cage.bed; printf 'chr3\t100\t120\tpeak6\t94\t+\t110\n'; } >lacking/cage.bed
run index lacking/cage.bed
[ "$status" -eq 0 ] || fail "index of three references: status $status: $(cat "$work/err")"
cp lacking/cage.bed.tvi lacking/full.tvi
shown_last() { grep "^$1" cage.bed | tail -n 1 | sed 's/\t/\\t/g'; }
chr3_at=$(awk -F'\t' '$1 == "chr3" { print $2 }' lacking/full.tvi)
chr2_at=$(awk -F'\t' '$1 == "chr2" { print $2 }' lacking/full.tvi)
while IFS='|' read -r what gone message; do
    grep -v "^$gone" lacking/full.tvi >lacking/cage.bed.tvi
    touch -r lacking/cage.bed lacking/cage.bed.tvi
    run classify isoforms.gtf annotation.gtf genome.fa --cage-peak lacking/cage.bed -d bad -o ex
    error_is "an index without $what" "tarsel classify ERROR: index file lacking/cage.bed.tvi does not match lacking/cage.bed: $message; the file was changed after the index was made: make the index again with 'tarsel index lacking/cage.bed'"
    [ ! -e bad ] || fail "an index without $what: published results"
done <<CASES
its middle reference|chr2|it places reference 'chr3' at byte offset $chr3_at, where the line before, '$(shown_last chr2)', is of reference 'chr2', which it does not list
its first reference|chr1|it places reference 'chr2' at byte offset $chr2_at, where the line before, '$(shown_last chr1)', is of reference 'chr1', which it does not list
CASES
# One that lists a reference only past the file's end lacks every one the
# file holds.
printf 'chrX\t99999\t1\n' >lacking/cage.bed.tvi
touch -r lacking/cage.bed lacking/cage.bed.tvi
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak lacking/cage.bed -d bad -o ex
error_is "an index of no reference the file holds" "tarsel classify ERROR: index file lacking/cage.bed.tvi does not match lacking/cage.bed: the file's last line, 'chr3\t100\t120\tpeak6\t94\t+\t110', is of reference 'chr3', which it does not list; the file was changed after the index was made: make the index again with 'tarsel index lacking/cage.bed'"
# An empty one of a file that holds records is made again.
: >lacking/cage.bed.tvi
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak lacking/cage.bed -d bad -o ex
error_is "an empty index" "tarsel classify ERROR: file: 'lacking/cage.bed.tvi' is empty; make the index again with 'tarsel index lacking/cage.bed'"
run index lacking/cage.bed
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak lacking/cage.bed -d lacking/out -o ex
[ "$status" -eq 0 ] || fail "an index made again: status $status: $(cat "$work/err")"

# Advice that ends. A file of header lines alone: its index is empty as
# made, and classify says that the file holds no record, not to make the
# index again.
mkdir -p headers
printf 'track name=peaks\n#chr1\t1\t2\n' >headers/cage.bed
run index headers/cage.bed
[ "$status" -eq 0 ] && [ ! -s headers/cage.bed.tvi ] || fail "index of header lines: $(cat "$work/err")"
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak headers/cage.bed -d bad -o ex
error_is "a file of header lines" "tarsel classify ERROR: file: 'headers/cage.bed.tvi' is empty; 'headers/cage.bed' holds no record (it is empty or has only header lines): there is nothing to read from it; give the file that holds the records"
# prepare lists every group it writes, header lines under their first word
# and lines without a name under none; the readers pass over those groups,
# and an index that lists nothing else is told as one of a file that holds
# no record. Each input beside the index prepare makes of it.
{ printf 'track name=peaks\nbrowser position chr1\n'; cat cage.bed; printf '\tnameless\n'; } \
    >headers/among.bed
printf 'track name=peaks\n#chr1\t1\t2\n' >headers/alone.bed
for name in among alone; do
    run prepare headers/$name.bed
    [ "$status" -eq 0 ] || fail "prepare of $name: $(cat "$work/err")"
    cp headers/$name.sorted.bed headers/$name.again.bed
    "$TARSEL" index headers/$name.again.bed >/dev/null 2>&1 || fail "index of $name's copy"
done
track_at=$(($(wc -c <headers/among.sorted.bed) - 17))
{ printf '\t0\t1\nbrowser\t10\t1\n'; cat headers/among.again.bed.tvi; printf 'track\t%d\t1\n' "$track_at"; } |
    cmp -s - headers/among.sorted.bed.tvi ||
    fail "prepare's index of header lines among records: $(cat headers/among.sorted.bed.tvi)"
printf '#chr1\t0\t1\ntrack\t10\t1\n' | cmp -s - headers/alone.sorted.bed.tvi ||
    fail "prepare's index of header lines alone: $(cat headers/alone.sorted.bed.tvi)"
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak cage.bed -d headers/plain -o ex
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak headers/among.sorted.bed -d headers/among -o ex
[ "$status" -eq 0 ] || fail "classify of header lines among records: $(cat "$work/err")"
cmp -s headers/plain/ex_classification.txt headers/among/ex_classification.txt ||
    fail "classify of header lines among records: tables differ"
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak headers/alone.sorted.bed -d bad -o ex
error_is "prepare's index of header lines alone" "tarsel classify ERROR: file: 'headers/alone.sorted.bed.tvi' lists no reference, only groups of lines that hold none; 'headers/alone.sorted.bed' holds no record (it is empty or has only header lines): there is nothing to read from it; give the file that holds the records"

# A .tvi saved as UTF-16 by an editor: made again, as an index is, and then
# read.
mkdir -p wide
cp cage.bed cage.bed.tvi wide/
python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); open(sys.argv[1], "wb").write(b"\xff\xfe" + d.decode().encode("utf-16-le"))' wide/cage.bed.tvi
touch -r wide/cage.bed wide/cage.bed.tvi
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak wide/cage.bed -d bad -o ex
error_is "a UTF-16 .tvi" "tarsel classify ERROR: file: 'wide/cage.bed.tvi' is UTF-16 text (it begins with the byte-order mark FF FE); make the index again with 'tarsel index wide/cage.bed'"
run index wide/cage.bed
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak wide/cage.bed -d wide/out -o ex
[ "$status" -eq 0 ] || fail "a UTF-16 .tvi made again: status $status: $(cat "$work/err")"

# Files joined with cat. Two files each saved with a byte-order mark: the
# second mark starts a later line, refused naming the file and the line by
# index and by the readers (an index made before the join is found changed,
# and that advice ends here too). A file without its last line feed joined
# to another runs two lines together: the text after the peak position and
# after the junction overhang is refused naming file, line and column.
mkdir -p joined
{ printf '\xef\xbb\xbf'; grep '^chr1' cage.bed; printf '\xef\xbb\xbf'; grep '^chr2' cage.bed; } \
    >joined/cage.bed
cp cage.bed.tvi joined/cage.bed.tvi
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak joined/cage.bed -d bad -o ex
[ "$status" -eq 1 ] && grep -qF "make the index again with 'tarsel index joined/cage.bed'" "$work/err" ||
    fail "classify of files joined with their marks: $(cat "$work/err")"
run index joined/cage.bed
error_is "index of files joined with their marks" "tarsel index ERROR: file: 'joined/cage.bed': line 4 begins with a UTF-8 byte-order mark (the bytes EF BB BF), which only the start of a file may hold: files each saved with one were joined; remove it from the line"
{ grep '^chr1' cage.bed | head -n 2; grep '^chr1' cage.bed | tail -n 1 | tr -d '\n'
  grep '^chr2' cage.bed; } >joined/run.bed
run index joined/run.bed
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak joined/run.bed -d bad -o ex
error_is "CAGE lines run together" "tarsel classify ERROR: invalid value '7001chr2' in column '7' (file 'joined/run.bed', line 3): two lines run together there, 'chr2' after the number beginning another peak line, as where a file without its last line feed was joined to another; break the line after '7001'"
sed -i 's/\t7001chr2\t/\t7001\nchr2\t/' joined/run.bed
run index joined/run.bed
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak joined/run.bed -d joined/bed -o ex
[ "$status" -eq 0 ] || fail "CAGE line broken as advised: status $status: $(cat "$work/err")"
# Fractions in the coordinates read as their whole parts.
sed 's/^\(chr[^\t]*\t[0-9]*\)\t\([0-9]*\)\t\(.*\)\t\([0-9]*\)$/\1.0\t\2.5\t\3\t\4.5/' cage.bed >joined/fractions.bed
run index joined/fractions.bed
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak cage.bed -d joined/whole -o ex
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak joined/fractions.bed -d joined/fractions -o ex
[ "$status" -eq 0 ] || fail "CAGE fractions: status $status: $(cat "$work/err")"
cmp -s joined/whole/ex_classification.txt joined/fractions/ex_classification.txt ||
    fail "CAGE fractions: tables differ"
{ grep '^chr1' sr.tab | head -n 5; grep '^chr1' sr.tab | tail -n 1 | tr -d '\n'
  grep '^chr2' sr.tab; } >joined/run.tab
run index joined/run.tab
run classify isoforms.gtf annotation.gtf genome.fa --coverage joined/run.tab -d bad -o ex
error_is "junction lines run together" "tarsel classify ERROR: invalid format in junction coverage file: 'joined/run.tab'
  reason: column 9 (overhang) is '30chr2': two lines run together there, 'chr2' after the number beginning another junction line, as where a file without its last line feed was joined to another; break the line after '30'
  line: 6"
sed -i 's/\t30chr2\t/\t30\nchr2\t/' joined/run.tab
run index joined/run.tab
run classify isoforms.gtf annotation.gtf genome.fa --coverage joined/run.tab -d joined/tab -o ex
[ "$status" -eq 0 ] || fail "junction line broken as advised: status $status: $(cat "$work/err")"

# Files of more columns than the readers read (BED9 peaks, coverage with a
# tenth column), joined: the join lands in a column no reader reads and is
# told there all the same. prepare tells it naming the file that was
# joined, and writes no copy of it.
# run_together FILE OUT: FILE's chr1 lines, the last without its line feed,
# then its chr2 lines.
run_together() {
    { grep '^chr1' "$1" | sed '$d'; grep '^chr1' "$1" | tail -n 1 | tr -d '\n'; grep '^chr2' "$1"; } >"$2"
}
awk 'BEGIN { OFS = "\t" } { print $0, $7 + 1, "255,0,0" }' cage.bed >joined/bed9.bed
run_together joined/bed9.bed joined/run9.bed
run index joined/run9.bed
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak joined/run9.bed -d bad -o ex
error_is "BED9 lines run together" "tarsel classify ERROR: invalid value '255,0,0chr2' in column '9' (file 'joined/run9.bed', line 3): two lines run together there, 'chr2' after the number beginning another peak line, as where a file without its last line feed was joined to another; break the line after '255,0,0'"
awk 'BEGIN { OFS = "\t" } { print $0, $9 + 1 }' sr.tab >joined/sr10.tab
run_together joined/sr10.tab joined/run10.tab
run index joined/run10.tab
run classify isoforms.gtf annotation.gtf genome.fa --coverage joined/run10.tab -d bad -o ex
error_is "ten-column junction lines run together" "tarsel classify ERROR: invalid format in junction coverage file: 'joined/run10.tab'
  reason: column 10 is '31chr2': two lines run together there, 'chr2' after the number beginning another junction line, as where a file without its last line feed was joined to another; break the line after '31'
  line: 6"
run_together cage.bed joined/run7.bed
run_together sr.tab joined/run9.tab
while IFS='|' read -r file line column text number; do
    run prepare "joined/$file"
    error_is "prepare of $file" "tarsel prepare ERROR: two lines run together in file 'joined/$file', line $line: column $column is '$text', 'chr2' after the number beginning another line, as where a file without its last line feed was joined to another; break the line after '$number' and prepare the file again"
    [ ! -e "joined/${file%.*}.sorted.${file##*.}" ] || fail "prepare of $file: a copy was written"
done <<'CASES'
run7.bed|3|7|7001chr2|7001
run9.bed|3|9|255,0,0chr2|255,0,0
run9.tab|6|9|30chr2|30
run10.tab|6|10|31chr2|31
CASES
# The files written whole are prepared as ever.
run prepare joined/bed9.bed joined/sr10.tab
[ "$status" -eq 0 ] || fail "prepare of whole files: status $status: $(cat "$work/err")"

# prepare writes a CR LF GTF's "##" header lines with LF, as its records.
mkdir -p crlf
{ printf '##gff-version 2\r\n##source test\r\n'; sed 's/$/\r/' annotation.gtf; } >crlf/annotation.gtf
run prepare crlf/annotation.gtf
[ "$status" -eq 0 ] || fail "prepare of a CR LF GTF: $(cat "$work/err")"
! grep -q $'\r' crlf/annotation.sorted.gtf || fail "prepare of a CR LF GTF: a CR was kept"
[ "$(head -n 2 crlf/annotation.sorted.gtf)" = "$(printf '##gff-version 2\n##source test')" ] ||
    fail "prepare of a CR LF GTF: header $(head -n 2 crlf/annotation.sorted.gtf | cat -A)"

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
# index (the mark alone with the advice to remove it); deleting the index of
# the wrapped one as advised and preparing again gives the clean tables.
fai_changed() { # WHAT MESSAGE
    error_is "$1" "tarsel classify ERROR: [hxbam] FAI index ERROR: $2: the FASTA file was changed after its index was made; delete the index and make it again with 'tarsel prepare genome.fa' (or 'samtools faidx genome.fa')
  file: genome.fa.fai
  FASTA file: genome.fa"
}
printf '\xef\xbb\xbf' | cat - "$data/genome.fa" >genome.fa
touch -r genome.fa genome.fa.fai
run classify isoforms.gtf annotation.gtf genome.fa "${evidence[@]}" -d bad -o ex
error_is "genome given a mark" "tarsel classify ERROR: [hxbam] FAI index ERROR: the FASTA file begins with a UTF-8 byte-order mark (the bytes EF BB BF), which its index does not count and which cannot stand before its first '>' header: save the FASTA file without the mark, and its index fits it again
  file: genome.fa.fai
  FASTA file: genome.fa"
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

# An index given in place of the file it indexes, in each place: where the
# file has an index, its missing index is named first; the advice followed,
# the run ends well.
given() { echo "'$1' is an index (.${1##*.}), not the file it indexes: give '${1%.*}' in its place."; }
missing() { echo "tarsel classify ERROR: file: '$1.${1##*.}' does not exist. $(given "$1")"; }
run classify isoforms.gtf annotation.gtf.tvi genome.fa -d bad -o ex
error_is ".tvi in place of its file" "$(missing annotation.gtf.tvi)"
run classify isoforms.gtf annotation.gtf genome.fa.fai -d bad -o ex
error_is ".fai in place of its file" "$(missing genome.fa.fai)"
run classify annotation.gtf.tvi annotation.gtf genome.fa -d bad -o ex
error_is ".tvi in place of the isoforms" "tarsel classify ERROR: $(given annotation.gtf.tvi)"
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak cage.bed.tvi -d bad -o ex
error_is ".tvi in place of the CAGE peaks" "$(missing cage.bed.tvi)"
run classify isoforms.gtf annotation.gtf genome.fa --coverage sr.tab.tvi -d bad -o ex
error_is ".tvi in place of the junction coverage" "$(missing sr.tab.tvi)"
run classify isoforms.gtf annotation.gtf genome.fa --cage-peak cage.bed --coverage sr.tab -d given -o ex
[ "$status" -eq 0 ] || fail "the files given in the indexes' places: status $status: $(cat "$work/err")"

[ "$failures" -eq 0 ] || exit 1
echo "stale indexes: all passed"
