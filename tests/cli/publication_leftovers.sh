#!/usr/bin/env bash
# What a run killed outright leaves (its outputs' temporaries, its scratch
# folder, its journal) goes with the next run that publishes into any
# of its folders, whichever tool; what a live run uses is never touched.
# Runs are held at their publication's lock (the preload's HOLD_LOCK_FLOCK:
# their temporaries written, nothing moved, no record), then stopped or
# killed there. Then: a run into folders that share one lock file never
# waits on itself, output paths through a link and ".." publish into the
# folder they lead to, and a folder with a name kept for runs is refused
# in every tool.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
source "$libdir/publication.bash"

# nothing_of_runs WHAT FOLDERS...: no temporary, scratch folder, registry,
# record or lock file in the folders.
nothing_of_runs() {
    local what=$1 left
    shift
    left=$(find "$@" -name '*.tmp.*' -o -name '*.tarsel-earlier.*' -o -name '.tarsel*' | tr '\n' ' ')
    [ -z "$left" ] || fail "$what: left $left"
}
# held_at N ARGS...: tarsel ARGS in the background, held at the N-th lock
# of a lock file it takes; $pid once it is held there.
held_at() {
    local n=$1
    shift
    rm -f "$work/go" "$work/go.reached"
    LD_PRELOAD="$LOCK_FAULTS" HOLD_LOCK_FLOCK="$n" HOLD_LOCK_UNTIL="$work/go" \
        "$TARSEL" "$@" >"$work/out" 2>"$work/err" &
    pid=$!
    within 60 test -e "$work/go.reached" || fail "$*: not held at lock $n: $(cat "$work/err")"
}
# gone PID LABEL: ends PID by SIGKILL and waits for it; fails unless that
# ended it (status 137), as a run that ended first did not stop where meant.
gone() {
    local status
    kill -s KILL "$1"
    wait "$1" 2>/dev/null
    status=$?
    [ "$status" -eq 137 ] || fail "$2: the run meant to be killed while held ended $status: $(cat "$work/err")"
}

# --- killed while computing, before any record: the scratch folder (classify,
# in its output folder; settled at lock 1, published at lock 2) and the
# temporaries in one folder, or in each of two (filter writes beside the
# table and beside the isoforms: settled at locks 1 and 2, published from
# lock 3); then a run of another tool into one folder, named by the table
cases=(
    "classify|2|out|out|report t/run_classification.txt out/sat.txt"
    "filter two folders, then a run into the table's|3|t i|t i|report t/run_classification.txt t/sat.txt"
    "filter two folders, then a run into the isoforms'|3|t i|t i|sort i/run.gtf -o i/sorted.gtf"
)
for case in "${cases[@]}"; do
    IFS='|' read -r label lock folders checked next <<<"$case"
    fresh
    mkdir -p out t i
    cp "$flt"/run_classification.txt "$flt"/run_junctions.txt t/ && cp "$flt"/run.gtf i/
    if [ "${label%% *}" = classify ]; then
        held_at "$lock" $(args classify b)
        [ -n "$(find out -maxdepth 1 -name '.tarsel-??????' -type d)" ] || fail "$label: no scratch folder"
    else
        held_at "$lock" filter t/run_classification.txt -i i/run.gtf
        for folder in t i; do
            [ -n "$(find $folder -name '*.tmp.*')" ] || fail "$label: no temporary in $folder"
        done
    fi
    for folder in $folders; do
        [ -n "$(find $folder -maxdepth 1 -name '.tarsel-run.*')" ] || fail "$label: no registry in $folder"
    done
    gone "$pid" "$label"
    run $next
    [ "$status" -eq 0 ] || fail "$label: next run: status $status: $(cat "$work/err")"
    rm -f out/sat.txt t/sat.txt i/sorted.gtf
    nothing_of_runs "$label" $checked
done

# --- a run into two folders killed at each step from its records on (the
# first or second record made, each step of its moves), then a run of
# another tool into one of them: nothing of the killed run is left in
# either folder
for kill in RECORD_KILL=1 RECORD_KILL=2 $(seq -f 'SLOW_RENAME_KILL=%g' 1 40); do
    for next in "report t/run_classification.txt t/sat.txt" "sort i/run.gtf -o i/sorted.gtf"; do
        fresh
        mkdir t i
        cp "$flt"/run_classification.txt "$flt"/run_junctions.txt t/ && cp "$flt"/run.gtf i/
        env LD_PRELOAD="$SLOW_RENAME:$RECORD_FAULTS" SLOW_RENAME_STEPS=/dev/null "$kill" \
            "$TARSEL" filter t/run_classification.txt -i i/run.gtf >"$work/out" 2>"$work/err"
        status=$?
        [ "$status" -eq 0 ] && break 2  # no such step: every one was tried
        [ "$status" -eq 137 ] || fail "$kill: status $status: $(cat "$work/err")"
        run $next
        [ "$status" -eq 0 ] || fail "$kill, then $next: status $status: $(cat "$work/err")"
        rm -f t/sat.txt i/sorted.gtf
        nothing_of_runs "$kill, then $next" t i
    done
done

# --- a scratch folder set aside for its removal (".gone") when its run was
# killed, and a run killed while flock works as on NFS (an exclusive lock
# only through a descriptor open for writing): the next run removes all
fresh
inputs classify b
rm -f "$work/removals"
LD_PRELOAD="$SLOW_REMOVAL" SLOW_REMOVAL_LOG="$work/removals" SLOW_REMOVAL_MS=3000 \
    "$TARSEL" $(args classify b) >"$work/out" 2>"$work/err" &
pid=$!
within 60 test -s "$work/removals" || fail ".gone: no removal seen: $(cat "$work/err")"
gone "$pid"
[ -n "$(find out -maxdepth 1 -name '.tarsel-*.gone')" ] || fail ".gone: none made: $(find out)"
run report "$flt/run_classification.txt" out/sat.txt
[ "$status" -eq 0 ] || fail ".gone: next run: status $status: $(cat "$work/err")"
nothing_of_runs ".gone" out
fresh
mkdir out
inputs classify b
FLOCK_NEEDS_WRITE=1 held_at 2 $(args classify b)
gone "$pid"
LD_PRELOAD="$LOCK_FAULTS" FLOCK_NEEDS_WRITE=1 "$TARSEL" report "$flt/run_classification.txt" out/sat.txt \
    >"$work/out" 2>"$work/err"
[ "$?" -eq 0 ] || fail "flock as on NFS: next run: $(cat "$work/err")"
nothing_of_runs "flock as on NFS" out

# --- the folder of an ended run's scratch folder swapped for a link to
# another folder while the next run cleans it: only the folder held is
# cleaned, and the other folder stays as it was but for the next run's
# output, which its name now leads to
fresh
mkdir out victim
inputs classify b
held_at 2 $(args classify b)
scratch=$(find out -maxdepth 1 -name '.tarsel-??????' -type d)
gone "$pid"
mkdir "victim/${scratch#out/}" && echo theirs >"victim/${scratch#out/}/file"
victim=$(cd victim && listing --all)
rm -f "$work/go" "$work/go.reached"
LD_PRELOAD="$LOCK_FAULTS" HOLD_REGISTRY_UNTIL="$work/go" "$TARSEL" report "$flt/run_classification.txt" out/sat.txt \
    >"$work/out" 2>"$work/err" &
pid=$!
within 60 test -e "$work/go.reached" || fail "swapped folder: not held: $(cat "$work/err")"
mv out held && ln -s victim out
touch "$work/go"
wait "$pid"
[ "$?" -eq 0 ] || fail "swapped folder: next run: $(cat "$work/err")"
rm victim/sat.txt
[ "$(cd victim && listing --all)" = "$victim" ] || fail "swapped folder: the other folder changed"
nothing_of_runs "swapped folder" held

# --- a registry of an ended run that lists a name cut at a NUL (damaged:
# nothing is removed, and the registry is named and left), or one without
# its identity (what stands there is left, the registry goes)
for case in 'f keep\0x\n|yes' 'f keep\n|no'; do
    IFS='|' read -r line damaged <<<"$case"
    fresh
    mkdir out && echo mine >out/keep
    printf "$line" >out/.tarsel-run.AAAAAAAAAAAA && chmod 600 out/.tarsel-run.AAAAAAAAAAAA
    before=$(listing --all)
    run report "$flt/run_classification.txt" out/sat.txt
    [ "$status" -eq 0 ] || fail "registry '$line': status $status: $(cat "$work/err")"
    rm -f out/sat.txt
    if [ "$damaged" = yes ]; then
        [ "$(listing --all)" = "$before" ] || fail "registry '$line': changed $(find out)"
        grep -qF "the journal 'out/.tarsel-run.AAAAAAAAAAAA' of a run that has ended is damaged (line 1 holds a NUL): nothing it lists was removed" "$work/err" ||
            fail "registry '$line': message: $(cat "$work/err")"
    else
        [ "$(listing --all)" = "$(grep -v tarsel-run <<<"$before")" ] || fail "registry '$line': left $(find out)"
    fi
done

# --- a live run, stopped while it computes: a run publishing into its
# folder meanwhile leaves its temporaries, scratch folder and registry, and
# the stopped run then publishes its set whole
want=$(reference classify b)
fresh
inputs classify b
mkdir out
held_at 2 $(args classify b)
kill -s STOP "$pid"
touch "$work/go"
before=$(find out -name '.tarsel*' -o -name '*.tmp.*' | sort)
cp "$flt/run_classification.txt" .
run report run_classification.txt out/sat.txt
[ "$status" -eq 0 ] || fail "live run: the run beside it: status $status: $(cat "$work/err")"
rm out/sat.txt
after=$(find out -name '.tarsel*' -o -name '*.tmp.*' | grep -v '/\.tarsel\.lock$' | sort)
[ "$after" = "$(grep -v '/\.tarsel\.lock$' <<<"$before")" ] ||
    fail "live run: what it uses changed: $(diff <(echo "$before") <(echo "$after"))"
kill -s CONT "$pid"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "live run: status $status: $(cat "$work/err")"
rm run_classification.txt
got=$(listing)
[ "$got" = "$want" ] || fail "live run: $(diff <(echo "$want") <(echo "$got") | head -6)"
nothing_of_runs "live run" .

# --- make-seurat's matrix folders made by a run killed before it published:
# the next run into its output folder removes them while empty
# (settled at locks 1 to 3, one for each folder; published from lock 4)
seu="$TESTDATA/seurat"
filtered=run_classification.filtered_lite_classification.txt
fresh
cp "$seu"/molecules.fa "$seu"/groups.txt "$seu"/$filtered .
mkdir out
held_at 4 make-seurat --dedup molecules.fa -g groups.txt $filtered -d out
[ "$(find out -mindepth 1 -type d | wc -l)" -ge 2 ] || fail "make-seurat: no matrix folder made"
gone "$pid" "make-seurat killed"
run report "$flt/run_classification.txt" out/sat.txt
[ "$status" -eq 0 ] || fail "make-seurat killed: next run: status $status: $(cat "$work/err")"
rm out/sat.txt
[ -z "$(find out -mindepth 1)" ] || fail "make-seurat killed: left $(find out -mindepth 1 | tr '\n' ' ')"

# --- folders that share one lock file (a copy made with cp -al while a
# lock file stood) are locked once: a run into the copy and the original at
# once ends, within a timeout, as does a run into each while the other runs
fresh
mkdir orig
cp "$flt"/run_classification.txt "$flt"/run_junctions.txt orig/ && cp "$flt"/run.gtf orig/
: >orig/.tarsel.lock
cp -al orig copy
timeout 60 "$TARSEL" filter orig/run_classification.txt -i copy/run.gtf >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "copy and original in one run: status $status: $(cat "$work/err")"
: >orig/.tarsel.lock
ln -f orig/.tarsel.lock copy/.tarsel.lock
timeout 60 "$TARSEL" report orig/run_classification.txt orig/sat.txt >/dev/null 2>&1 &
first=$!
timeout 60 "$TARSEL" report copy/run_classification.txt copy/sat.txt >"$work/out" 2>"$work/err"
status=$?
wait "$first"
[ "$?" -eq 0 ] || fail "copy and original at once: the run into the original"
[ "$status" -eq 0 ] || fail "copy and original at once: status $status: $(cat "$work/err")"
nothing_of_runs "cp -al" orig copy

# --- an output through a link and "..": published into the folder it leads
# to, as given to the kernel, not as the text tidied
fresh
mkdir -p real/t t
ln -s real/t sym
cp "$flt/run_classification.txt" .
run report run_classification.txt sym/../t/sat.txt
[ "$status" -eq 0 ] || fail "sym/../t: status $status: $(cat "$work/err")"
[ -s real/t/sat.txt ] || fail "sym/../t: not published into real/t: $(find . -name sat.txt)"
[ ! -e t/sat.txt ] || fail "sym/../t: published into ./t"
nothing_of_runs "sym/../t" real t

# --- a folder named as the lock file, or as a record or registry, or a link
# to one: refused by every tool before anything is written
refusals=(
    "report run_classification.txt out/.tarsel.lock/r.txt|out/.tarsel.lock"
    "report run_classification.txt out/res/r.txt|out/res"
    "sort run.gtf -o out/.TARSEL.LOCK/s.gtf|out/.TARSEL.LOCK"
    "index out/.tarsel.lock/run.gtf|out/.tarsel.lock"
    "prepare out/.tarsel.record.0/genes.gtf|out/.tarsel.record.0"
    "filter out/.tarsel-run.x/run_classification.txt|out/.tarsel-run.x"
)
for case in "${refusals[@]}"; do
    IFS='|' read -r command named <<<"$case"
    fresh
    cp "$flt/run_classification.txt" "$flt/run.gtf" .
    mkdir -p out/.tarsel.lock out/.TARSEL.LOCK out/.tarsel.record.0 out/.tarsel-run.x
    ln -s .tarsel.lock out/res
    cp run.gtf out/.tarsel.lock/ && cp run.gtf out/.tarsel.record.0/genes.gtf
    cp run_classification.txt "$flt/run_junctions.txt" out/.tarsel-run.x/
    before=$(listing --all)
    run $command
    [ "$status" -eq 1 ] || fail "$command: status $status: $(cat "$work/err")"
    grep -qF "output folder '$named' has " "$work/err" || fail "$command: message: $(cat "$work/err")"
    [ "$(listing --all)" = "$before" ] || fail "$command: changed $(diff <(echo "$before") <(listing --all))"
done

# --- a run killed in the middle of its moves, then the same command: the
# stopped run is finished before the overwrite warnings, which so name
# the outputs that stand (none where the earlier set was absent, all six
# where it stood whole), not those its finishing removes
for case in "absent|0" "whole|6"; do
    IFS='|' read -r earlier warned <<<"$case"
    fresh
    cp "$flt"/run_classification.txt "$flt"/run_junctions.txt "$flt"/run.gtf .
    if [ "$earlier" = whole ]; then
        run filter run_classification.txt -i run.gtf --mono-exon
        [ "$status" -eq 0 ] || fail "$earlier: earlier run: status $status"
    fi
    LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_STEPS=/dev/null SLOW_RENAME_KILL=3 \
        "$TARSEL" filter run_classification.txt -i run.gtf >"$work/out" 2>"$work/err"
    [ "$?" -eq 137 ] || fail "$earlier: not killed at step 3: $(cat "$work/err")"
    run filter run_classification.txt -i run.gtf --log-level INFO
    [ "$status" -eq 0 ] || fail "$earlier: next run: status $status: $(cat "$work/err")"
    grep -q "was finished" "$work/err" || fail "$earlier: no run finished: $(cat "$work/err")"
    got=$(grep -c "already exits. Overwriting!" "$work/err")
    [ "$got" -eq "$warned" ] || fail "$earlier: $got overwrite warnings, not $warned: $(cat "$work/err")"
    # Said after the stopped run is finished.
    [ "$warned" -eq 0 ] || [ "$(grep -n -m1 'was finished' "$work/err" | cut -d: -f1)" -lt \
        "$(grep -n -m1 'already exits' "$work/err" | cut -d: -f1)" ] ||
        fail "$earlier: warned before the stopped run was finished: $(cat "$work/err")"
done

[ "$failures" -eq 0 ]
