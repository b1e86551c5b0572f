#!/usr/bin/env bash
# What a run stopped by a signal leaves: nothing of its own. A signal, or
# three at once, while the run removes its scratch folder (slowed by a
# preloaded rmdir and unlink that wait) ends the run by the signal once the
# folder is gone.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
cls="$TESTDATA/classify"
tools="$TESTDATA/tools"
# The preloaded libraries come before the sanitizer's runtime.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# within SECONDS COMMAND...: true once COMMAND succeeds, polled for up to
# SECONDS.
within() {
    local i limit=$(($1 * 100))
    shift
    for ((i = 0; i < limit; i++)); do
        "$@" && return 0
        sleep 0.01
    done
    return 1
}
begun() { [ -s "$1" ]; }

# --- signals during the removal of the scratch folder
for case in "classify TERM" "classify INT HUP TERM" "prepare HUP" "prepare TERM INT HUP"; do
    set -- $case
    tool=$1
    shift
    rm -rf "$work/run" && mkdir "$work/run" && cd "$work/run" || exit 1
    case $tool in
        classify) command=(classify "$cls/isoforms.gtf" "$cls/annotation.gtf" "$cls/genome.fa" -j 2 -d out) ;;
        prepare)
            cp "$tools/genes.gtf" "$tools/peaks.bed" "$tools/genome.fa" .
            command=(prepare genes.gtf peaks.bed genome.fa)
            ;;
    esac
    rm -f "$work/removals"
    set -m
    LD_PRELOAD="$SLOW_REMOVAL" SLOW_REMOVAL_LOG="$work/removals" SLOW_REMOVAL_MS=1500 \
        "$TARSEL" "${command[@]}" >"$work/out" 2>"$work/err" &
    pid=$!
    set +m
    within 60 begun "$work/removals" || fail "$case: no removal seen: $(cat "$work/err")"
    for signal in "$@"; do
        kill -s "$signal" "$pid"
    done
    wait "$pid"
    status=$?
    codes=$(for signal in "$@"; do echo $((128 + $(kill -l "$signal"))); done)
    grep -qx "$status" <<<"$codes" || fail "$case: status $status: $(cat "$work/err")"
    left=$(find "$work/run" -name '.tarsel-*')
    [ -z "$left" ] || fail "$case: the scratch folder was left: $left"
done

exit $((failures > 0))
