#!/usr/bin/env bash
# Runs publishing into one folder take turns through a lock on it. A run
# that finds the lock held says so once and waits, also behind a run that
# was stopped (Ctrl-Z) during its moves, and a signal still ends it while it
# waits. A folder the run may write into but not read is locked through a
# file in it that no run leaves behind; a folder that cannot be locked at
# all is published into with a warning naming it.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
source "$libdir/publication.bash"
# Read by nobody further down.
chmod 644 "$work/isoforms_a.gtf"
want_a=$(reference classify a)
want_b=$(reference classify b)

ended() { ! kill -0 "$1" 2>/dev/null || [ "$(cut -d ' ' -f 3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }
# finished PID: waits for the job to end and gives its status; with job
# control on, wait also returns (128+SIGSTOP) for a job that stopped, even
# once it has been continued.
finished() {
    local status
    while :; do
        wait "$1"
        status=$?
        [ "$status" -ne $((128 + $(kill -l STOP))) ] && ended "$1" && return $status
    done
}
# logged ERR LINE: ERR holds LINE ("LEVEL | text"), its time stamp aside.
logged() { sed 's/^| [^|]* | //' "$1" | grep -qxF "$2"; }
waiting() {  # waiting ERR FOLDER: the wait for FOLDER's lock said in ERR
    logged "$1" "WARN | waiting for another run publishing into '$2'"
}
said_once() {  # said_once ERR FOLDER
    [ "$(grep -cF "waiting for another run publishing into '$2'" "$1")" -eq 1 ]
}

# --- a second run behind a run stopped during its moves: it says that it
# waits, and waits until the first is done; then its own set stands whole.
# Stopped by a signal while it waits, it ends at once, and the first run's
# set stands whole.
second_runs="waits INT TERM"
under_tsan && second_runs=waits
for second_run in $second_runs; do
    fresh
    folder="$(pwd -P)/out"
    rm -f "$work/moves"
    slowed "$work/moves" $(args classify a) >"$work/out.a" 2>"$work/err.a" &
    first=$!
    within 30 moves_begun "$work/moves" 1 || fail "$second_run: the first run moved nothing"
    kill -STOP "$first"
    set -m
    "$TARSEL" $(args classify b) >"$work/out.b" 2>"$work/err.b" &
    second=$!
    set +m
    within 30 waiting "$work/err.b" "$folder" ||
        fail "$second_run: the second run did not say that it waits: $(cat "$work/err.b")"
    sleep 0.3
    ended "$second" && fail "$second_run: the second run did not wait: $(cat "$work/err.b")"
    if [ "$second_run" != waits ]; then
        kill -s "$second_run" "$second"
        within 10 ended "$second" || fail "SIG$second_run did not end a waiting run"
        finished "$second"
        status=$?
        [ "$status" -eq $((128 + $(kill -l "$second_run"))) ] ||
            fail "SIG$second_run while waiting: status $status: $(cat "$work/err.b")"
    fi
    kill -CONT "$first"
    finished "$first"
    status=$?
    [ "$status" -eq 0 ] || fail "$second_run: the first run: status $status: $(cat "$work/err.a")"
    want=$want_a
    if [ "$second_run" = waits ]; then
        finished "$second" || fail "the second run: $(cat "$work/err.b")"
        said_once "$work/err.b" "$folder" || fail "the wait said more than once: $(cat "$work/err.b")"
        want=$want_b
    fi
    got=$(listing)
    [ "$got" = "$want" ] ||
        fail "$second_run: a run behind a stopped one: $(diff <(echo "$want") <(echo "$got") | head -6)"
    [ -z "$(find . -name '*.tmp.*' -o -name '.tarsel*')" ] || fail "$second_run: leftovers"
done

# --- a folder that cannot be locked: published into, with a warning naming
# it; a lock file made in vain is not left.
for case in "flock:" "flock_unreadable:out"; do
    fresh
    folder="$(pwd -P)/out"
    unreadable=
    [ "${case#*:}" = out ] && unreadable=$folder
    LD_PRELOAD="$LOCK_FAULTS" FAIL_FLOCK=1 FAIL_OPEN_FOLDER="$unreadable" \
        "$TARSEL" $(args classify b) >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 0 ] || fail "$case: status $status: $(cat "$work/err")"
    logged "$work/err" "WARN | concurrent runs publishing into '$folder' are not kept apart: the folder cannot be locked (No locks available)" ||
        fail "$case: no warning: $(cat "$work/err")"
    [ "$(grep -c WARN "$work/err")" -eq 1 ] || fail "$case: warnings: $(cat "$work/err")"
    [ "$(listing)" = "$want_b" ] || fail "$case: outputs differ"
done

# --- two runs into a folder they may write into but not read, started
# together: their moves do not interleave, and nothing of the lock is left.
# Mode bits bind users other than root: the runs are made as nobody where
# that can be done; as root, a folder that refuses to be opened stands in.
# moves_apart LOG WHAT: waits for runs a and b ($pid_a, $pid_b), whose
# moves LOG lists: one run's moves after the other's, the folder holding the
# set of the run that moved last, nothing left beside it.
moves_apart() {
    wait "$pid_a" || fail "$2: run a: $(cat "$work/err.a")"
    wait "$pid_b" || fail "$2: run b: $(cat "$work/err.b")"
    local order want
    order=$(cut -d ' ' -f 1 "$1" | uniq)
    [ "$(echo "$order" | wc -l)" -eq 2 ] ||
        fail "$2: the moves of two runs interleaved: $(tr '\n' ' ' <"$1")"
    want=$want_b
    [ "$(echo "$order" | tail -1)" = "$pid_a" ] && want=$want_a
    local got
    got=$(listing)
    [ "$got" = "$want" ] ||
        fail "$2: two runs left a mixed set: $(diff <(echo "$want") <(echo "$got") | head -6); moves: $(tr '\n' ' ' <"$1")"
    [ -z "$(find . -name '*.tmp.*' -o -name '.tarsel*')" ] || fail "$2: leftovers: $(find . -name '.*')"
    ! grep -q "not kept apart" "$work/err.a" "$work/err.b" || fail "$2: not locked: $(cat "$work/err.a" "$work/err.b")"
}
fresh
mkdir out
rm -f "$work/moves"
for r in a b; do
    LD_PRELOAD="$SLOW_RENAME:$LOCK_FAULTS" FAIL_OPEN_FOLDER="$(pwd -P)/out" SLOW_RENAME_LOG="$work/moves" \
        SLOW_RENAME_MS=400 "$TARSEL" $(args classify $r) >"$work/out.$r" 2>"$work/err.$r" &
    eval "pid_$r=\$!"
done
moves_apart "$work/moves" "a folder that cannot be opened"

as_nobody() { setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups "$@"; }
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
    echo "skipped: a folder of mode 0333 written by nobody (needs root, setpriv and a user nobody)" >&2
elif ! as_nobody test -x "$TARSEL" -a -r "$cls/genome.fa" -a -r "$SLOW_RENAME"; then
    echo "skipped: a folder of mode 0333 written by nobody (nobody cannot reach tarsel or the data)" >&2
else
    chmod 755 "$work"
    rm -rf "$work/run" && mkdir -m 755 "$work/run" && cd "$work/run" || exit 1
    mkdir -m 0333 out
    mkdir -m 0777 "$work/logs"
    for r in a b; do
        # Not through the function: the job's process id must be tarsel's,
        # which setpriv and env become.
        setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
            env LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_LOG="$work/logs/moves" SLOW_RENAME_MS=400 \
            "$TARSEL" $(args classify $r) >"$work/out.$r" 2>"$work/err.$r" &
        eval "pid_$r=\$!"
    done
    moves_apart "$work/logs/moves" "a folder of mode 0333 written by nobody"
fi

exit $((failures > 0))
