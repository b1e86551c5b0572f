#!/usr/bin/env bash
# Genome indexes end to end: damaged .fai files refused by classify and
# prepare, naming the index and its line, with status 1 and nothing left
# behind, for plain and BGZF genomes alike; a BGZF genome indexed by prepare
# as samtools indexes it and classified as its plain text is; a plain file
# named "*.gz" prepared as the plain text it is; ordinary gzip refused with
# the command that recompresses it; an index that is a pipe or a device
# refused at once.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib/harness.bash"
data="$TESTDATA/classify"
bgzf() { python3 "$here/lib/bgzf.py" "$1" "$2"; }
T=$(printf '\t')

cp "$data/genome.fa" genome.fa
cp "$data/genome.fa.fai" good.fai
cp good.fai genome.fa.fai
bgzf genome.fa genome.fa.gz

# Novel genes take run-wide numbers in the order threads reach them; number
# them by first appearance instead so that runs compare.
normalise() {
    python3 - "$1" <<'PY'
import re, sys
seen = {}
def number(m):
    return "novelGene_" + seen.setdefault(m.group(1), str(len(seen) + 1))
text = open(sys.argv[1]).read()
sys.stdout.write(re.sub(r"novelGene_(\d+)", number, text))
PY
}

classify() {  # GENOME DIR
    rm -rf "$2"
    mkdir "$2"
    run classify "$data/isoforms.gtf" "$data/annotation.gtf" "$1" -d "$2" -o ex -j 1
}

# --- a BGZF genome: prepare writes the .fai and .gzi samtools writes, and
# classify gives the tables of the plain genome
label="plain genome"
classify genome.fa plain
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"

label="BGZF genome through prepare"
run prepare genome.fa.gz
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
[ -s genome.fa.gz.fai ] && [ -s genome.fa.gz.gzi ] || fail "$label: no .fai or .gzi"
cmp -s genome.fa.gz.fai good.fai || fail "$label: .fai differs from the plain genome's"
if command -v samtools >/dev/null; then
    mkdir st && cp genome.fa.gz st/
    samtools faidx st/genome.fa.gz
    cmp -s genome.fa.gz.fai st/genome.fa.gz.fai || fail "$label: .fai differs from samtools faidx"
    cmp -s genome.fa.gz.gzi st/genome.fa.gz.gzi || fail "$label: .gzi differs from samtools faidx"
    rm -r st
fi
classify genome.fa.gz zipped
[ "$status" -eq 0 ] || fail "$label: classify status $status: $(cat "$work/err")"
for f in ex_classification.txt ex_junctions.txt; do
    cmp -s <(normalise plain/$f) <(normalise zipped/$f) ||
        fail "$label: $f differs from the plain genome's: $(diff plain/$f zipped/$f | head -6)"
done
cp genome.fa.gz.fai good_bgzf.fai

# --- damaged indexes: refused before anything reads the genome through them
# expect_refused LABEL LINE-OF-MESSAGE: the index in place is refused by
# classify and by prepare, for the genome given as $genome.
expect_refused() {
    local name="$genome: $1" message=$2
    classify "$genome" bad
    [ "$status" -eq 1 ] || fail "$name: classify status $status"
    grep -qF -- "$message" "$work/err" || fail "$name: classify message: $(head -c 600 "$work/err")"
    grep -qF -- "file: $genome.fai" "$work/err" || fail "$name: classify names no index"
    [ -z "$(find bad -mindepth 1)" ] || fail "$name: left behind: $(find bad -mindepth 1)"
    cp "$genome.fai" kept.fai
    run prepare "$genome"
    [ "$status" -eq 1 ] || fail "$name: prepare status $status"
    grep -qF -- "$message" "$work/err" || fail "$name: prepare message: $(head -c 600 "$work/err")"
    cmp -s kept.fai "$genome.fai" || fail "$name: prepare changed the index"
}
chr2="chr2${T}8000${T}12212${T}60${T}61"
for genome in genome.fa genome.fa.gz; do
    printf 'chr1\0x\t12000\t6\t60\t61\n%s\n' "$chr2" >"$genome.fai"
    expect_refused "NUL after a name" "malformed index line 1: it holds a NUL byte"
    { cat good.fai; printf '%065530d\t1\t6\t60\t61\n' 0; } >"$genome.fai"
    expect_refused "line over 65535 bytes" \
        "malformed index line 3: longer than 65534 bytes, which htslib reads as more than one line"
    printf 'chr1\t12000 6\t60\t61\n%s\n' "$chr2" >"$genome.fai"
    expect_refused "blank inside a field" "malformed index line, incorrect number of fields:"
    printf 'chr1\t12000 6\t6\t60\t61\n%s\n' "$chr2" >"$genome.fai"
    expect_refused "blank inside a length" \
        "malformed index line 1: the length is not a decimal number: '12000 6'"
    printf 'chr1\t+12000\t6\t60\t61\n%s\n' "$chr2" >"$genome.fai"
    expect_refused "sign" "malformed index line 1: the length is not a decimal number: '+12000'"
    printf 'chr1\t-12000\t6\t60\t61\n%s\n' "$chr2" >"$genome.fai"
    expect_refused "negative length" \
        "malformed index line 1: the length is not a decimal number: '-12000'"
    printf 'chr1\t12000\t6\t0\t61\n%s\n' "$chr2" >"$genome.fai"
    expect_refused "no bases per line" "malformed index line 1: the bases per line are 0"
    printf 'chr1\t120000000000\t6\t60\t61\n%s\n' "$chr2" >"$genome.fai"
    expect_refused "huge length" "index line 1 points past the end of its FASTA file"
    printf 'chr1\t12000\t6\t60\t61\nchr2\t8000\t20000\t60\t61\n' >"$genome.fai"
    expect_refused "offset past the data" \
        "index line 2 points past the end of its FASTA file: the bases of chr2 would end at byte 28133"
done
cp good.fai genome.fa.fai
cp good_bgzf.fai genome.fa.gz.fai

# --- a tab at the end of each index line begins no field, as htslib and
# samtools read it: the genome is classified as with the index without it
label="index lines ending in a tab"
sed "s/\$/$T/" good.fai >genome.fa.fai
classify genome.fa tabbed
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
for f in ex_classification.txt ex_junctions.txt; do
    cmp -s <(normalise plain/$f) <(normalise tabbed/$f) || fail "$label: $f differs"
done
cp good.fai genome.fa.fai

# --- an index that never ends its first line (a sparse file of 3 GiB of
# zeros, which prepare reads as classify will) is refused after one line's
# worth of bytes, not read whole: the run is held to 2 GiB of address space
# (a sanitizer build, which cannot start under that, to 1 GiB resident
# instead)
label="index of zeros without a line end"
mkdir zero && cp genome.fa zero/genome.fa && truncate -s 3G zero/genome.fa.fai
limit=
(ulimit -v 2097152 && "$TARSEL" --version) >/dev/null 2>&1 && limit="ulimit -v 2097152"
(
    ${limit:-:}
    export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}hard_rss_limit_mb=1024"
    exec "$TARSEL" prepare zero/genome.fa
) >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "$label: status $status: $(head -c 600 "$work/err")"
grep -qF "malformed index line 1: longer than 65534 bytes, which htslib reads as more than one line" "$work/err" ||
    fail "$label: message: $(head -c 600 "$work/err")"
grep -qF "file: zero/genome.fa.fai" "$work/err" || fail "$label: names no index: $(head -c 600 "$work/err")"
[ "$(ls -A zero)" = "$(printf 'genome.fa\ngenome.fa.fai')" ] || fail "$label: left behind: $(ls -A zero)"
rm zero/genome.fa.fai

# --- an index that is no regular file (a pipe nobody writes, a link to a
# device) is refused at once by both tools, naming it; a time limit keeps a
# run that would wait on the pipe from holding the suite
for index in pipe device; do
    for tool in prepare classify; do
        label="index a $index, $tool"
        rm -f zero/genome.fa.fai
        if [ "$index" = pipe ]; then mkfifo zero/genome.fa.fai; else ln -s /dev/zero zero/genome.fa.fai; fi
        rm -rf bad && mkdir bad
        if [ "$tool" = prepare ]; then
            timeout 20 "$TARSEL" prepare zero/genome.fa >"$work/out" 2>"$work/err"
        else
            timeout 20 "$TARSEL" classify "$data/isoforms.gtf" "$data/annotation.gtf" zero/genome.fa \
                -d bad -o ex >"$work/out" 2>"$work/err"
        fi
        status=$?
        [ "$status" -eq 1 ] || fail "$label: status $status (124: it waited): $(head -c 600 "$work/err")"
        grep -qF "tarsel $tool ERROR: file: 'zero/genome.fa.fai' is not a regular file (a pipe, a device or a socket cannot be read as an input)" "$work/err" ||
            fail "$label: message: $(head -c 600 "$work/err")"
        [ -z "$(find bad -mindepth 1)" ] || fail "$label: left behind: $(find bad -mindepth 1)"
    done
done
[ "$(ls -A zero)" = "$(printf 'genome.fa\ngenome.fa.fai')" ] || fail "index not a file: left behind: $(ls -A zero)"

# --- a plain file named "*.gz" gets a plain copy whose index counts its bytes
label="plain text named .gz"
cp "$TESTDATA/tools/peaks.bed" peaks.bed
cp peaks.bed peaks.bed.gz
run prepare peaks.bed peaks.bed.gz
[ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
cmp -s peaks.sorted.bed peaks.bed.sorted.gz || fail "$label: copy differs from the plain one's"
cmp -s peaks.sorted.bed.tvi peaks.bed.sorted.gz.tvi || fail "$label: .tvi differs"
printf '\t27\t1\n##track-header\t37\t1\n#comment\t64\t1\nbrowser\t78\t1\nchr1\t100\t2\nchr10\t132\t1\nchr2\t149\t2\n' |
    cmp -s - peaks.bed.sorted.gz.tvi || fail "$label: .tvi: $(cat peaks.bed.sorted.gz.tvi)"

# --- ordinary gzip FASTA cannot be indexed: bgzip it
label="gzip genome"
gzip -c genome.fa >plain.fa.gz
run prepare plain.fa.gz
[ "$status" -eq 1 ] || fail "$label: status $status"
grep -qF "file: 'plain.fa.gz' is gzipped FASTA, but not BGZF: only plain or BGZF-compressed FASTA can be indexed. Please unzip it and compress it again with bgzip. 'zcat plain.fa.gz | bgzip > plain.fa.bgz' makes a BGZF copy beside it." "$work/err" ||
    fail "$label: $(cat "$work/err")"
[ ! -e plain.fa.gz.fai ] || fail "$label: index written"

exit $((failures > 0))
