#!/bin/bash
# What the start-up checks of the indexes cost where an input has many
# references: classify of one isoform against a CAGE BED of 100,000
# one-line references (3.3 MB), against an annotation of 200,000
# references (a transcript and two exons each, 43 MB), and on a draft
# genome of 500,000 scaffolds of 100-400 bases (the .fai check; 136 MB,
# its .fai 15 MB). Each binary given
# runs the same inputs; the figures are the wall time of each round, the
# peak memory, and, from one traced run, the reads of the inputs (calls and
# bytes, read and pread64 of the BED, the annotation or the genome only).
#   bench/index-check.sh ROUNDS TARSEL...
set -euo pipefail
rounds=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - <<'PY'
import random
rng = random.Random(20261217)
bases = "".join(rng.choice("ACGT") for _ in range(20000))
with open("g.fa", "w") as out:
    out.write(">chr1\n")
    for i in range(0, len(bases), 60):
        out.write(bases[i:i + 60] + "\n")
def transcript(out, ref, gene, start):
    attrs = f'gene_id "{gene}"; transcript_id "{gene}.1"; gene_name "{gene}";'
    out.write(f"{ref}\tb\ttranscript\t{start}\t{start + 899}\t.\t+\t.\t{attrs}\n")
    out.write(f"{ref}\tb\texon\t{start}\t{start + 199}\t.\t+\t.\t{attrs}\n")
    out.write(f"{ref}\tb\texon\t{start + 700}\t{start + 899}\t.\t+\t.\t{attrs}\n")
with open("iso.gtf", "w") as out:
    transcript(out, "chr1", "PB.1", 1001)
with open("ann.gtf", "w") as out:
    transcript(out, "chr1", "G1", 1001)
with open("many.bed", "w") as out:
    out.write("chr1\t995\t1015\tpeak\t9\t+\t1002\n")
    for n in range(100000):
        out.write(f"ref{n:06d}\t100\t120\tp{n}\t9\t+\t110\n")
with open("big.gtf", "w") as out:
    transcript(out, "chr1", "G1", 1001)
    for n in range(200000):
        transcript(out, f"ref{n:06d}", f"G{n + 2}", 1001)
pool = "".join(rng.choice("ACGT") for _ in range(1 << 20))
with open("scaffolds.fa", "w") as out:
    out.write(">chr1\n")
    for i in range(0, len(bases), 60):
        out.write(bases[i:i + 60] + "\n")
    for n in range(499999):
        length = rng.randrange(100, 401)
        start = rng.randrange(0, len(pool) - length)
        scaffold = pool[start:start + length]
        out.write(f">scaffold{n:06d}\n")
        out.write("".join(scaffold[i:i + 60] + "\n" for i in range(0, length, 60)))
PY
first=$1
"$first" prepare g.fa >/dev/null 2>&1
"$first" prepare scaffolds.fa >/dev/null 2>&1
for file in ann.gtf iso.gtf many.bed big.gtf; do "$first" index "$file" >/dev/null 2>&1; done

# reads FILE TRACE: the calls and bytes of read/pread64 on FILE in TRACE.
reads() {
    awk -v file="$1" '
        /openat\(/ && index($0, "\"" file "\"") { n = split($0, a, "= "); fds[a[n] + 0] = 1 }
        /^[0-9]+ +(read|pread64)\(/ {
            fd = $0; sub(/^[0-9]+ +[a-z0-9]+\(/, "", fd); sub(/,.*/, "", fd)
            if (fd in fds) { n = split($0, a, "= "); if (a[n] + 0 > 0) { calls++; bytes += a[n] } }
        }
        END { printf "%d reads, %.1f MB", calls, bytes / 1e6 }' "$2"
}

for binary in "$@"; do
    echo "== $binary"
    for case in cage annotation scaffolds; do
        case $case in
            cage) args=(iso.gtf ann.gtf g.fa --cage-peak many.bed) file=many.bed ;;
            annotation) args=(iso.gtf big.gtf g.fa) file=big.gtf ;;
            scaffolds) args=(iso.gtf ann.gtf scaffolds.fa) file=scaffolds.fa ;;
        esac
        times=()
        for ((r = 0; r < rounds; r++)); do
            rm -rf out
            /usr/bin/time -f "%e %M" -o time.txt "$binary" classify "${args[@]}" -d out -j 1 \
                >/dev/null 2>&1
            times+=("$(cut -d ' ' -f 1 time.txt) s")
            memory=$(cut -d ' ' -f 2 time.txt)
        done
        rm -rf out
        strace -f -e trace=openat,read,pread64 -o trace.txt "$binary" classify "${args[@]}" \
            -d out -j 1 >/dev/null 2>&1
        echo "$case: ${times[*]}; peak ${memory} KB; $(reads "$file" trace.txt)"
    done
done
