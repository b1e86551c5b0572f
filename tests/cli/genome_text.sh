#!/usr/bin/env bash
# A genome's text judged where it is read: a NUL byte or a lone CR in place
# of a base, past the first 64 KiB, refused by prepare as it builds the .fai
# and by classify as it fetches the sequence (through an index samtools
# made, plain and BGZF), naming the file, the sequence and the line; a CR LF
# genome read as its LF twin, also when its last line lost its line feed.
# Headers with a blank after the '>' named as samtools names them. Advice followed to its end: a mark added after the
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

# --- a byte no text holds, in place of a base on chr2's last line (where
# samtools still indexes the file: the line is only a base short)
last_line=$(grep -c '' big.fa)
while IFS='|' read -r what byte said; do
    python3 - "$byte" <<'PY'
import sys
lines = open("big.fa", "rb").read().split(b"\n")
last = len(lines) - 2  # the text ends in a line feed
lines[last] = lines[last][:9] + bytes([int(sys.argv[1])]) + lines[last][10:]
open("bad.fa", "wb").write(b"\n".join(lines))
PY
    reason="file: 'bad.fa'${said//@/$last_line}"
    rm -f bad.fa.fai
    run prepare bad.fa
    error_is "$what: prepare" "tarsel prepare ERROR: $reason"
    [ ! -e bad.fa.fai ] || fail "$what: prepare left an index"
    $have_samtools || continue
    for storage in plain bgzf; do
        genome=bad.fa
        if [ "$storage" = bgzf ]; then
            python3 "$here/lib/bgzf.py" bad.fa bad.fa.gz
            genome=bad.fa.gz
        fi
        rm -f "$genome.fai" "$genome.gzi"
        samtools faidx "$genome" 2>/dev/null || fail "$what: samtools cannot index it"
        classify "$genome" bad
        error_is "$what, $storage: classify" "tarsel classify ERROR: [hxbam] FASTA reader ERROR: could not fetch sequence: chr2
  FASTA file: $genome
  reason: file: '$genome'${said//@/$last_line}"
        [ -z "$(find bad -mindepth 1 2>/dev/null)" ] || fail "$what, $storage: left $(find bad -mindepth 1)"
    done
done <<'EOF'
NUL|0| is binary data, not text (line @ holds a NUL byte); give the text file, saved as UTF-8
lone CR|13|: line @ holds a carriage return inside it, with text after it on the line; remove it (save the file with LF line ends)
EOF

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
