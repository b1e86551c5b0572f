#!/usr/bin/env bash
# What a run stopped by a signal leaves: nothing of its own. A signal, or
# three at once, while the run removes its scratch folder (slowed by a
# preloaded rmdir and unlink that wait) ends the run by the signal once the
# folder is gone, saying once meanwhile why it has not ended yet; a run stopped before it publishes takes back the output
# folders it made (classify's -d, make-seurat's matrix folders), and leaves
# a folder that holds someone else's file. A log piped into a reader that
# stops early leaves nothing either.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
source "$libdir/publication.bash"
seurat="$TESTDATA/seurat"

begun() { [ -s "$1" ]; }

# --- signals during the removal of the scratch folder
for case in "classify TERM" "classify INT HUP TERM" "prepare HUP" "prepare TERM INT HUP QUIT"; do
    set -- $case
    tool=$1
    shift
    usable=yes
    for signal in "$@"; do
        can_signal "$signal" "$case" || usable=
    done
    [ -n "$usable" ] || continue
    fresh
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
    said=$(grep -cxF "tarsel: stopping once the scratch folder is removed" "$work/err")
    [ "$said" -eq 1 ] || fail "$case: said $said times that it stops once the folder is removed: $(cat "$work/err")"
done

# --- the log piped into a reader that stops at its first line (`2>&1 |
# head -1`): the run ends by the pipe's SIGPIPE, or runs on to its end
# where its last line came first; either way nothing of its own is left
# and its outputs are absent or whole
want=$(reference classify b)
can_signal PIPE "the log piped into head -1" && tries="1 2 3" || tries=
for try in $tries; do
    fresh
    "$TARSEL" $(args classify b) --log-level DEBUG 2>&1 | head -1 >/dev/null
    status=${PIPESTATUS[0]}
    [ "$status" -eq 141 ] || [ "$status" -eq 0 ] || fail "log into head -1 ($try): status $status"
    got=$(listing)
    [ -z "$(find . -mindepth 1)" ] || [ "$got" = "$want" ] ||
        fail "log into head -1 ($try), status $status: $(diff <(echo "$want") <(echo "$got") | head -6)"
    [ -z "$(find . -name '*.tmp.*' -o -name '.tarsel-*' -o -name '*.tarsel-earlier.*')" ] ||
        fail "log into head -1 ($try), status $status: left $(find . -mindepth 1 | tr '\n' ' ')"
done

# --- a run stopped before it publishes: the output folders it made go.
# The run is held at its lock on an output folder (the folder's lock file
# locked here, by flock), which it takes after everything is written and
# before the first move; a preloaded mkdir holds the run until the lock is
# taken.
# held_at FOLDER ARGS...: starts tarsel ARGS, locks FOLDER's lock file
# (through the descriptor $lock of this shell) once the run has made the
# folder, and waits until the run says it waits for that lock; sets $pid,
# or fails.
held_at() {
    local folder=$1
    shift
    rm -f "$work/go"
    set -m
    LD_PRELOAD="$LOCK_FAULTS" HOLD_MKDIR="$folder" HOLD_MKDIR_UNTIL="$work/go" \
        "$TARSEL" "$@" >"$work/out" 2>"$work/err" &
    pid=$!
    set +m
    within 60 test -d "$folder" || return 1
    exec {lock}<>"$folder/.tarsel.lock" && flock -x "$lock" || return 1
    touch "$work/go"
    within 60 grep -qF "waiting for another run publishing into '$folder'" "$work/err"
}
cp "$seurat"/molecules.fa "$seurat"/groups.txt "$seurat"/run_classification.txt "$work/"
# A run held in flock never sees its signal under ThreadSanitizer.
held_cases=("classify out TERM" "classify out INT" "make-seurat out/genes_seurat HUP" "make-seurat out/isoforms_seurat TERM")
under_tsan && held_cases=()
for case in "${held_cases[@]}"; do
    set -- $case
    tool=$1 held=$2 signal=$3
    can_signal "$signal" "$case" || continue
    for occupied in no yes; do
        fresh
        case $tool in
            classify) command=(classify "$cls/isoforms.gtf" "$cls/annotation.gtf" "$cls/genome.fa" -j 1 -d out) ;;
            make-seurat) command=(make-seurat --dedup "$work/molecules.fa" -g "$work/groups.txt" "$work/run_classification.txt" -d out) ;;
        esac
        lock=
        if ! held_at "$held" "${command[@]}"; then
            fail "$case: the run was not held at its lock: $(cat "$work/err")"
            [ -n "$lock" ] && exec {lock}<&-
            kill "$pid" 2>/dev/null
            wait "$pid"
            continue
        fi
        # Removed while still held, as a run holding it does: it is not the
        # waiting run's to remove.
        rm -f "$held/.tarsel.lock"
        # Someone else's file in the folder the run made keeps it.
        [ $occupied = yes ] && echo theirs >out/theirs.txt
        kill -s "$signal" "$pid"
        wait "$pid"
        status=$?
        exec {lock}<&-
        [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "$case: status $status: $(cat "$work/err")"
        if [ $occupied = no ]; then
            [ -z "$(ls -A)" ] || fail "$case: left $(find . | tr '\n' ' ')"
        else
            got=$(find . | LC_ALL=C sort | tr '\n' ' ')
            [ "$got" = ". ./out ./out/theirs.txt " ] || fail "$case, a file of someone else's in out: left $got"
        fi
    done
done

# --- SIGABRT, which nothing defers, as a run into several folders makes
# the record of its moves in its second or third folder: the records made
# so far go with the rest of the run, the matrix folders make-seurat made
# included, and the next run into any one of its folders succeeds
for case in "make-seurat 2" "make-seurat 3" "prepare 2" "prepare 3"; do
    set -- $case
    fresh
    case $1 in
        make-seurat) command=(make-seurat --dedup "$work/molecules.fa" -g "$work/groups.txt" "$work/run_classification.txt" -d out) ;;
        prepare)
            mkdir a b c && cp "$tools/genes.gtf" a/ && cp "$tools/peaks.bed" b/ && cp "$tools/genome.fa" c/
            command=(prepare a/genes.gtf b/peaks.bed c/genome.fa)
            ;;
    esac
    before=$(listing --all)
    LD_PRELOAD="$RECORD_FAULTS" RECORD_KILL=$2 RECORD_SIGNAL=6 "$TARSEL" "${command[@]}" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 134 ] || fail "SIGABRT at record $2 of $1: status $status: $(cat "$work/err")"
    [ "$(listing --all)" = "$before" ] ||
        fail "SIGABRT at record $2 of $1: $(diff <(echo "$before") <(listing --all) | tr '\n' ' ')"
    run "${command[@]}"
    [ "$status" -eq 0 ] || fail "SIGABRT at record $2 of $1: next run: status $status: $(cat "$work/err")"
done

exit $((failures > 0))
