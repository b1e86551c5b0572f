#!/usr/bin/env bash
# A run's outputs move into place as one unit. With every move slowed (a
# preloaded rename that waits), a signal that arrives between two moves
# takes effect after the last one: the run ends by the signal with all of
# its outputs new, none of the earlier run's left among them, and nothing
# temporary left. A second run publishing into the same folder meanwhile
# waits for the first, so its own set stands whole.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
cls="$TESTDATA/classify"
tools="$TESTDATA/tools"
flt="$TESTDATA/filter"
# The preloaded library comes before the sanitizer's runtime.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# Two runs of each tool whose outputs differ in every file.
grep -v 'transcript_id "PB.1.1"' "$cls/isoforms.gtf" >"$work/isoforms_a.gtf"
{ echo "##run: a"; cat "$tools/genes.gtf"; } >"$work/genes_a.gtf"
{ echo "##run: b, with a longer header"; cat "$tools/genes.gtf"; } >"$work/genes_b.gtf"
args() {  # args TOOL RUN: the command line of run a or b
    case $1.$2 in
        classify.a) echo classify "$work/isoforms_a.gtf" "$cls/annotation.gtf" "$cls/genome.fa" -j 1 -d out -o ex ;;
        classify.b) echo classify "$cls/isoforms.gtf" "$cls/annotation.gtf" "$cls/genome.fa" -j 1 -d out -o ex ;;
        filter.a) echo filter run_classification.txt -i run.gtf ;;
        filter.b) echo filter run_classification.txt -i run.gtf --mono-exon ;;
        prepare.*) echo prepare genes.gtf peaks.bed genome.fa ;;
    esac
}
inputs() {  # inputs TOOL RUN: the inputs in the working folder
    case $1 in
        filter) cp "$flt"/run_classification.txt "$flt"/run_junctions.txt "$flt"/run.gtf . ;;
        prepare) cp "$work/genes_$2.gtf" genes.gtf && cp "$tools/peaks.bed" "$tools/genome.fa" . ;;
    esac
}
# listing: every file below the folder with its content, the report's uuid
# masked (it differs from run to run).
listing() {
    find . -type f | LC_ALL=C sort | while read -r f; do
        echo "$f $(sed 's/"uuid": "[^"]*"/"uuid": "UUID"/' "$f" | cksum)"
    done
}
# reference TOOL RUN: the folder a plain run leaves, listed.
reference() {
    rm -rf "$work/ref" && mkdir "$work/ref" && cd "$work/ref" || exit 1
    inputs "$1" "$2"
    run $(args "$1" "$2")
    [ "$status" -eq 0 ] || fail "$1 run $2: status $status: $(cat "$work/err")"
    listing
}
# slowed LOG ARGS...: tarsel with every move of an output held 400 ms, the
# targets written to LOG as each move begins. Started in the background, so
# that exec makes the job tarsel itself, which the signals then reach.
slowed() {
    local log=$1
    shift
    LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_LOG="$log" SLOW_RENAME_MS=400 exec "$TARSEL" "$@"
}
# moves_begun LOG N: waits (up to 30 s) until N moves have begun.
moves_begun() {
    local i
    for ((i = 0; i < 3000; i++)); do
        [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ] && return 0
        sleep 0.01
    done
    return 1
}

# --- a signal between two moves: every output of the stopped run is in place
for case in "prepare INT" "filter XFSZ" "classify TERM" "filter HUP"; do
    set -- $case
    tool=$1 signal=$2
    want=$(reference "$tool" b)
    rm -rf "$work/run" && mkdir "$work/run" && cd "$work/run" || exit 1
    inputs "$tool" a
    run $(args "$tool" a)
    [ "$status" -eq 0 ] || fail "$tool earlier run: status $status: $(cat "$work/err")"
    inputs "$tool" b
    rm -f "$work/moves"
    set -m
    slowed "$work/moves" $(args "$tool" b) >"$work/out" 2>"$work/err" &
    pid=$!
    set +m
    moves_begun "$work/moves" 2 || fail "$tool: no second move seen"
    kill -s "$signal" "$pid"
    wait "$pid"
    status=$?
    [ "$status" -eq $((128 + $(kill -l "$signal"))) ] ||
        fail "$tool stopped by SIG$signal: status $status: $(cat "$work/err")"
    got=$(listing)
    [ "$got" = "$want" ] ||
        fail "$tool stopped by SIG$signal during its moves: $(diff <(echo "$want") <(echo "$got") | head -6)"
    [ -z "$(find . -name '*.tmp.*' -o -name '.tarsel-*')" ] || fail "$tool stopped by SIG$signal: leftovers"
done

# --- two runs into one folder started together, so that the second reaches
# its moves while the first is moving: their moves must not interleave, and
# the set of the run that moved last stands whole
for tool in classify filter; do
    want_a=$(reference "$tool" a)
    want_b=$(reference "$tool" b)
    rm -rf "$work/run" && mkdir "$work/run" && cd "$work/run" || exit 1
    inputs "$tool" a
    rm -f "$work/moves"
    slowed "$work/moves" $(args "$tool" a) >"$work/out.a" 2>"$work/err.a" &
    first=$!
    slowed "$work/moves" $(args "$tool" b) >"$work/out.b" 2>"$work/err.b" &
    second=$!
    wait "$first" || fail "$tool run a: $(cat "$work/err.a")"
    wait "$second" || fail "$tool run b: $(cat "$work/err.b")"
    order=$(cut -d ' ' -f 1 "$work/moves" | uniq)
    [ "$(echo "$order" | wc -l)" -eq 2 ] ||
        fail "$tool: the moves of two runs interleaved: $(tr '\n' ' ' <"$work/moves")"
    case $(echo "$order" | tail -1) in
        "$first") want=$want_a ;;
        *) want=$want_b ;;
    esac
    got=$(listing)
    [ "$got" = "$want" ] ||
        fail "$tool: two runs publishing together left a mixed set: $(diff <(echo "$want") <(echo "$got") | head -6)"
done

exit $((failures > 0))
