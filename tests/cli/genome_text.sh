#!/usr/bin/env bash
# A genome's text judged where it is read: a byte htslib passes over where
# it moves the bases after it (NUL, lone CR, blank, tab, DEL, Latin-1, a
# mark), past the first 64 KiB, refused by prepare as it builds the .fai and by classify as it
# fetches the sequence (through an index samtools made, plain and BGZF),
# naming the file, the sequence and the line, each advice followed to a
# clean run; marks where files were joined (in the first 64 KiB too) and
# where a header's name begins; an empty line among the bases; the forms
# htslib reads (a blank or tab ending every line, printable bytes that are
# no letters), indexed as samtools indexes them; a CR LF genome
# read as its LF twin, also when its last line lost its line feed. Headers with a blank after the '>' named as
# samtools names them. Advice followed to its end: a mark added after the
# .fai, a UTF-16 genome, a last header without bases. A name given twice
# warned of in the tool's words.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib/harness.bash"
data="$TESTDATA/classify"
have_samtools=false
command -v samtools >/dev/null && have_samtools=true

# A sequence of 72,000 bases first, so that chr1 and chr2 lie past the
# first 64 KiB; the fixture's chr1 and chr2 after it.
python3 - "$data/genome.fa" <<'PY'
import sys
with open("big.fa", "w") as out:
    out.write(">chrPad\n" + ("ACGT" * 15 + "\n") * 1200)
    out.write(open(sys.argv[1]).read())
PY
cp "$data/isoforms.gtf" "$data/annotation.gtf" "$data/annotation.gtf.tvi" .

classify() {  # GENOME DIR
    rm -rf "$2"
    run classify isoforms.gtf annotation.gtf "$1" -d "$2" -o ex -j 2
}
same_tables() {  # WHAT DIR
    [ "$status" -eq 0 ] || fail "$1: status $status: $(cat "$work/err")"
    for table in ex_classification.txt ex_junctions.txt; do
        cmp -s "clean/$table" "$2/$table" || fail "$1: $table differs from the clean run's"
    done
}
index_like_samtools() {  # WHAT GENOME: prepare's .fai is the one samtools makes
    $have_samtools || return 0
    mkdir -p st && cp "$2" st/ && rm -f "st/$2.fai"
    samtools faidx "st/$2" 2>/dev/null || fail "$1: samtools cannot index it"
    cmp -s "$2.fai" "st/$2.fai" || fail "$1: .fai differs from samtools': $(cat "$2.fai")"
    rm -r st
}

run prepare big.fa
[ "$status" -eq 0 ] || fail "clean prepare: status $status: $(cat "$work/err")"
index_like_samtools "clean genome" big.fa
classify big.fa clean
[ "$status" -eq 0 ] || fail "clean run: status $status: $(cat "$work/err")"

# --- a byte that is no base among the bases, past the first 64 KiB:
# refused by prepare, and by classify through an index samtools made where
# samtools indexes the file (plain and BGZF), naming the file, the sequence
# and the line, with the line's length the index needs; the advice followed
# (the base put back, or the byte removed where it stood for none), prepare
# and classify read the genome as the clean one.
last_line=$(grep -c '' big.fa)
damage() {  # LINE COLUMN HEX put|insert: bad.fa from big.fa
    python3 - "$@" <<'PY'
import sys
line, column, raw, how = int(sys.argv[1]), int(sys.argv[2]), bytes.fromhex(sys.argv[3]), sys.argv[4]
lines = open("big.fa", "rb").read().split(b"\n")
text = lines[line - 1]
kept = column + (len(raw) if how == "put" else 0)
lines[line - 1] = text[:column] + raw + text[kept:]
open("bad.fa", "wb").write(b"\n".join(lines))
PY
}
follow() {  # LINE COLUMN HEX put|insert: the advice applied to bad.fa
    python3 - "$@" <<'PY'
import sys
line, column, raw, how = int(sys.argv[1]), int(sys.argv[2]), bytes.fromhex(sys.argv[3]), sys.argv[4]
lines = open("bad.fa", "rb").read().split(b"\n")
text = lines[line - 1]
assert text[column:column + len(raw)] == raw
# The bases the byte stands for, where it stands in their place.
bases = open("big.fa", "rb").read().split(b"\n")[line - 1][column:column + len(raw)]
lines[line - 1] = text[:column] + (bases if how == "put" else b"") + text[column + len(raw):]
open("bad.fa", "wb").write(b"\n".join(lines))
PY
}
sixty=", so that the line holds 60 bases as the sequence's other lines but its last do (its index reads them all at one length)"
# what|line|column|bytes|put or insert|sequence|words|needed|samtools indexes
# it so that classify reads on to the byte (samtools' index of a last
# sequence whose first line holds one points past the file's end, which the
# start-up check refuses, sending the user to prepare)
while IFS='|' read -r what line column raw how sequence words needed indexed; do
    line=${line//last/$last_line}
    [ "$needed" = 60 ] && needed=$sixty || needed=
    said="': line $line, among the bases of sequence '$sequence', holds $words, which is no base (bases are the printable characters but the blank): htslib passes over it and reads the bases after it at the wrong places; put the base it stands for in its place, or remove it if it stands for none$needed; or give a fresh copy of the genome"
    damage "$line" "$column" "$raw" "$how"
    rm -f bad.fa.fai
    run prepare bad.fa
    error_is "$what: prepare" "tarsel prepare ERROR: file: 'bad.fa$said"
    [ ! -e bad.fa.fai ] || fail "$what: prepare left an index"
    if $have_samtools && [ "$indexed" = yes ]; then
        for storage in plain bgzf; do
            genome=bad.fa
            if [ "$storage" = bgzf ]; then
                python3 "$here/lib/bgzf.py" bad.fa bad.fa.gz
                genome=bad.fa.gz
            fi
            rm -f "$genome.fai" "$genome.gzi"
            samtools faidx "$genome" 2>/dev/null || fail "$what: samtools cannot index it"
            classify "$genome" bad
            error_is "$what, $storage: classify" "tarsel classify ERROR: [hxbam] FASTA reader ERROR: could not fetch sequence: $sequence
  FASTA file: $genome
  reason: file: '$genome$said"
            [ -z "$(find bad -mindepth 1 2>/dev/null)" ] || fail "$what, $storage: left $(find bad -mindepth 1)"
        done
    fi
    follow "$line" "$column" "$raw" "$how"
    rm -f bad.fa.fai
    run prepare bad.fa
    [ "$status" -eq 0 ] || fail "$what, advice followed: prepare status $status: $(cat "$work/err")"
    classify bad.fa advised
    same_tables "$what, advice followed" advised
done <<'CASES'
NUL on chr2's last line|last|9|00|put|chr2|a NUL byte||yes
lone CR on chr2's last line|last|2|0d|put|chr2|a carriage return||yes
NUL on the first sequence's first line|2|9|00|put|chrPad|a NUL byte|60|no
NUL in the first 64 KiB|5|9|00|put|chrPad|a NUL byte|60|no
lone CR in the first 64 KiB|6|9|0d|put|chrPad|a carriage return|60|no
NUL inside chr1|1300|9|00|put|chr1|a NUL byte|60|yes
lone CR inside chr1|1300|30|0d|put|chr1|a carriage return|60|yes
blank inside chr1|1300|9|20|put|chr1|a blank|60|yes
tab inside chr1|1300|59|09|put|chr1|a tab|60|yes
DEL inside chr1|1350|0|7f|put|chr1|the byte 0x7F|60|yes
vertical tab inside chr1|1350|17|0b|put|chr1|the byte 0x0B|60|yes
Latin-1 letter inside chr1|1350|33|e9|put|chr1|the byte 0xE9|60|yes
mark inside chr1|1350|40|efbbbf|put|chr1|a UTF-8 byte-order mark (the bytes EF BB BF)|60|yes
tab on chr1's first line|1203|9|09|put|chr1|a tab|60|yes
blank on chr2's first line, its last sequence|1404|20|20|put|chr2|a blank|60|no
tab standing for no base|1300|30|09|insert|chr1|a tab|60|no
CASES

# --- files joined with cat past the first 64 KiB: the second one's mark
# begins a line among the first one's bases; and a mark right after a
# header's '>', which would become part of the name. Each removed as
# advised, the genome is read as the clean one.
while IFS='|' read -r what line column said; do
    damage "$line" "$column" efbbbf insert
    rm -f bad.fa.fai
    run prepare bad.fa
    error_is "$what: prepare" "tarsel prepare ERROR: file: 'bad.fa': line $line, $said; remove it from the line"
    [ ! -e bad.fa.fai ] || fail "$what: prepare left an index"
    follow "$line" "$column" efbbbf insert
    run prepare bad.fa
    [ "$status" -eq 0 ] || fail "$what, advice followed: prepare status $status: $(cat "$work/err")"
    classify bad.fa advised
    same_tables "$what, advice followed" advised
done <<'CASES'
files joined|1202|0|among the bases of sequence 'chrPad', begins with a UTF-8 byte-order mark (the bytes EF BB BF), which only the start of a file may hold: files each saved with one were joined
files joined in the first 64 KiB|5|0|among the bases of sequence 'chrPad', begins with a UTF-8 byte-order mark (the bytes EF BB BF), which only the start of a file may hold: files each saved with one were joined
mark after '>'|1403|1|a '>' header, holds a UTF-8 byte-order mark (the bytes EF BB BF) right after its '>', which would become part of the sequence's name
CASES

# --- a mark after the blanks that follow a header's '>': refused as the one
# right after the '>', since it would begin the name; removed, the genome
# is read as the clean one
sed 's/^>chr2$/> \tchr2/' big.fa >blanks.fa
python3 - <<'PY2'
text = open("blanks.fa", "rb").read()
open("bad.fa", "wb").write(text.replace(b"> \tchr2", b"> \t\xef\xbb\xbfchr2"))
PY2
rm -f bad.fa.fai
run prepare bad.fa
error_is "mark after '>' and blanks: prepare" "tarsel prepare ERROR: file: 'bad.fa': line 1403, a '>' header, holds a UTF-8 byte-order mark (the bytes EF BB BF) where its name begins, after the blanks after its '>', which would become part of the sequence's name; remove it from the line"
[ ! -e bad.fa.fai ] || fail "mark after '>' and blanks: prepare left an index"
cp blanks.fa bad.fa
run prepare bad.fa
[ "$status" -eq 0 ] || fail "mark after '>' and blanks removed: prepare status $status: $(cat "$work/err")"
classify bad.fa advised
same_tables "mark after '>' and blanks removed" advised

# --- an empty line among a sequence's bases, which htslib cannot index:
# named with the file and the sequence; removed as advised, the genome is
# read as the clean one
for end in '' '\r'; do
    python3 - "$end" <<'PY2'
import sys
end = sys.argv[1].replace("\\r", "\r").encode()
lines = open("big.fa", "rb").read().split(b"\n")[:-1]
write = lambda path, lines: open(path, "wb").write(b"".join(line + end + b"\n" for line in lines))
write("advised.fa", lines)
write("bad.fa", lines[:1300] + [b""] + lines[1300:])
PY2
    rm -f bad.fa.fai
    run prepare bad.fa
    error_is "empty line${end:+ with CR LF}" "tarsel prepare ERROR: file: 'bad.fa': line 1301, among the bases of sequence 'chr1', is empty, and bases of the sequence follow it: htslib ends a sequence's bases at a line without any, and cannot index the file; remove the line"
    [ ! -e bad.fa.fai ] || fail "empty line: prepare left an index"
    rm -f advised.fa.fai
    run prepare advised.fa
    [ "$status" -eq 0 ] || fail "empty line removed: prepare status $status: $(cat "$work/err")"
    classify advised.fa advised
    same_tables "empty line removed" advised
done

# --- the forms htslib reads as bases: a byte it passes over after every
# line's bases (a blank, a tab, before a CR LF too), where the index places
# none, and printable bytes that are no letters. prepare writes the .fai
# samtools writes, and the bases are read where the index places them (the
# classification of the clean genome's bases for the blanks).
while IFS='|' read -r what change same; do
    python3 - "$change" <<'PY2'
import sys
change = sys.argv[1]
out = []
for number, line in enumerate(open("big.fa", "rb").read().split(b"\n"), 1):
    if line and not line.startswith(b">"):
        if change == "blank":
            line += b" "
        elif change == "tab":
            line += b"\t"
        elif change == "blank-crlf":
            line += b" \r"
        elif change == "punctuation" and number % 7 == 0 and len(line) == 60:
            line = b".=@0" + line[4:-3] + b"*-9"
    elif line:
        line += b"\r" if change == "blank-crlf" else b""
    out.append(line)
open("forms.fa", "wb").write(b"\n".join(out))
PY2
    rm -f forms.fa.fai
    run prepare forms.fa
    [ "$status" -eq 0 ] || fail "$what: prepare status $status: $(cat "$work/err")"
    index_like_samtools "$what" forms.fa
    classify forms.fa forms
    if [ "$same" = yes ]; then
        same_tables "$what" forms
    else
        [ "$status" -eq 0 ] || fail "$what: classify status $status: $(cat "$work/err")"
    fi
done <<'CASES'
every line ending in a blank|blank|yes
every line ending in a tab|tab|yes
every line ending in a blank before CR LF|blank-crlf|yes
printable bytes among the bases|punctuation|no
CASES

# --- CR LF line ends: indexed as samtools indexes them, read as LF
sed 's/$/\r/' big.fa >crlf.fa
run prepare crlf.fa
[ "$status" -eq 0 ] || fail "CR LF prepare: status $status: $(cat "$work/err")"
index_like_samtools "CR LF genome" crlf.fa
classify crlf.fa crlf
same_tables "CR LF genome" crlf

# --- CR LF line ends, the last line's line feed lost and the last sequence
# on one line: the index prepare makes, or samtools, is read
{ cat crlf.fa; printf '>chr3\r\nACGTACGTAC\r'; } >lost.fa
run prepare lost.fa
[ "$status" -eq 0 ] || fail "lost line feed: prepare status $status: $(cat "$work/err")"
index_like_samtools "lost line feed" lost.fa
classify lost.fa lost
same_tables "lost line feed, index by prepare" lost
if $have_samtools; then
    rm lost.fa.fai && samtools faidx lost.fa
    classify lost.fa lost
    same_tables "lost line feed, index by samtools" lost
fi

# --- a blank or tab between '>' and the name: samtools names the sequence
# by what follows, and so do prepare and the .fai check
sed -e 's/^>chr1$/> chr1 first/' -e 's/^>chr2$/>\t chr2/' big.fa >blank.fa
run prepare blank.fa
[ "$status" -eq 0 ] || fail "blank after '>': prepare status $status: $(cat "$work/err")"
index_like_samtools "blank after '>'" blank.fa
classify blank.fa blank
same_tables "blank after '>', index by prepare" blank
if $have_samtools; then
    rm blank.fa.fai && samtools faidx blank.fa
    classify blank.fa blank
    same_tables "blank after '>', index by samtools" blank
fi

# --- a mark added after the .fai: removing it is all the advice; the index
# then fits again. Deleting the index instead meets the mark at prepare,
# whose advice ends there too.
cp big.fa.fai marked.fa.fai
{ printf '\xef\xbb\xbf'; cat big.fa; } >marked.fa
touch -r marked.fa marked.fa.fai
classify marked.fa bad
error_is "mark added" "tarsel classify ERROR: [hxbam] FAI index ERROR: the FASTA file begins with a UTF-8 byte-order mark (the bytes EF BB BF), which its index does not count and which cannot stand before its first '>' header: save the FASTA file without the mark, and its index fits it again
  file: marked.fa.fai
  FASTA file: marked.fa"
tail -c +4 marked.fa >unmarked && cat unmarked >marked.fa
classify marked.fa advised
same_tables "mark removed as advised" advised
{ printf '\xef\xbb\xbf'; cat big.fa; } >marked.fa
rm marked.fa.fai
run prepare marked.fa
error_is "mark, index deleted" "tarsel prepare ERROR: [hxbam] FAI index ERROR: could not create *.fai for file:
  file: marked.fa
  reason: the file begins with a UTF-8 byte-order mark (the bytes EF BB BF), which cannot stand before the first '>' header of a FASTA file; save the file without it"
cat unmarked >marked.fa
run prepare marked.fa
[ "$status" -eq 0 ] || fail "mark removed, prepare: status $status: $(cat "$work/err")"
classify marked.fa advised
same_tables "mark removed, index made again" advised
# A mark before a FASTA wrapped again: the index fits neither way.
{ printf '\xef\xbb\xbf'; fold -w 50 big.fa; } >marked.fa
touch -r marked.fa marked.fa.fai
classify marked.fa bad
error_is "mark and new wrap" "tarsel classify ERROR: [hxbam] FAI index ERROR: the FASTA file begins with a UTF-8 byte-order mark (the bytes EF BB BF), which its index does not count and which cannot stand before its first '>' header: save the FASTA file without the mark, then delete the index and make it again with 'tarsel prepare marked.fa' (or 'samtools faidx marked.fa')
  file: marked.fa.fai
  FASTA file: marked.fa"

# --- a UTF-16 genome: saved as UTF-8 without a mark, as advised, it is
# read; iconv's copy from UTF-16LE keeps the mark, which is refused with
# its own advice
iconv -f UTF-8 -t UTF-16 big.fa >u16.fa
run prepare u16.fa
error_is "UTF-16 genome" "tarsel prepare ERROR: file: 'u16.fa' is UTF-16 text (it begins with the byte-order mark FF FE); save it as UTF-8 without a byte-order mark"
iconv -f UTF-16LE -t UTF-8 u16.fa >u8.fa
run prepare u8.fa
error_is "iconv's copy" "tarsel prepare ERROR: [hxbam] FAI index ERROR: could not create *.fai for file:
  file: u8.fa
  reason: the file begins with a UTF-8 byte-order mark (the bytes EF BB BF), which cannot stand before the first '>' header of a FASTA file; save the file without it"
tail -c +4 u8.fa >u16.fa && rm -f u16.fa.fai
run prepare u16.fa
[ "$status" -eq 0 ] || fail "UTF-16 genome saved as advised: status $status: $(cat "$work/err")"
classify u16.fa advised
same_tables "UTF-16 genome saved as advised" advised

# --- a sixth column in a genome's .fai: the index's own advice, which ends
printf 'chr1\t12000\t6\t60\t61\t0\n' >six.fa.fai
cp big.fa six.fa && touch -r six.fa six.fa.fai
classify six.fa bad
error_is "six columns" "tarsel classify ERROR: [hxbam] FAI index ERROR: malformed index line 1: a sixth field, the quality offset of a FASTQ index, in the index of a FASTA file; delete the index and make it again with 'tarsel prepare six.fa' (or 'samtools faidx six.fa')
  file: six.fa.fai"
rm six.fa.fai
run prepare six.fa
classify six.fa advised
same_tables "six columns, index made again" advised

# --- a last '>' line without bases: the failure says why; following the
# advice makes the index
{ cat big.fa; printf '>chr3 unplaced\n'; } >empty.fa
run prepare empty.fa
error_is "last header without bases" "tarsel prepare ERROR: [hxbam] FAI index ERROR: could not create *.fai for file:
  file: empty.fa
  reason: its last sequence, 'chr3' (line $((last_line + 1))), has no bases: give it its bases, or remove its '>' header line"
[ ! -e empty.fa.fai ] || fail "last header without bases: index left"
cp big.fa empty.fa
run prepare empty.fa
[ "$status" -eq 0 ] || fail "last header removed: status $status: $(cat "$work/err")"

# --- a name given twice: one warning in the tool's words, none of htslib's
{ cat big.fa; printf '>chr1 again\nACGT\n'; } >twice.fa
run prepare twice.fa
[ "$status" -eq 0 ] || fail "name twice: status $status: $(cat "$work/err")"
grep -qF "WARN | FASTA file twice.fa names a sequence as an earlier one, first 'chr1' (lines 1202 and $((last_line + 1))): its index keeps the first sequence of a name, and the later ones cannot be read" "$work/err" ||
    fail "name twice: warning: $(cat "$work/err")"
! grep -qF "[W::" "$work/err" || fail "name twice: htslib's own line: $(cat "$work/err")"
index_like_samtools "name twice" twice.fa

exit $((failures > 0))
