#!/usr/bin/env bash
# Runs publishing into one folder take turns through its lock file,
# `.tarsel.lock`, that every run locks whatever its rights on the folder,
# opened for writing where it may, and that no run leaves behind. A run
# that finds the lock held says so once and waits, also behind a run that
# was stopped (Ctrl-Z) during its moves, even of another account in a drop
# folder (0733), and a signal still ends it while it waits, or while it
# makes the lock file. A folder whose lock file cannot be locked (no locks,
# something else at its name, a lock file that cannot be opened) is
# published into with a warning naming it, the folder named as given; a run
# whose lock fails removes no lock file another run holds, and a wait that
# fails on a lock file since removed starts again. The lock file's name, in
# any letter case, is refused for an output, the log file and an output
# folder, and for a link the log file or an output folder leads through.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
source "$libdir/publication.bash"
source "$libdir/accounts.bash"
# Read by nobody further down, as are tarsel, the preloads and the data,
# which every run here takes from where nobody reaches them, so that the
# runs of both accounts read the same files.
chmod 644 "$work/isoforms_a.gtf"
nobody_ready "runs of nobody beside root's" TARSEL SLOW_RENAME LOCK_FAULTS cls && by_nobody=yes || by_nobody=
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
# warned_unlocked WHAT WHY [unrecorded]: the one warning in $work/err says
# that the runs publishing into out are not kept apart, and WHY. The moves
# are recorded all the same, beside the run's registry, which tells later
# runs whether it still works; where no file can be locked (no registry
# either), they are said, once, not to be recorded. No record is left.
warned_unlocked() {
    local warnings=1
    logged "$work/err" "WARN | concurrent runs publishing into 'out' are not kept apart: $2" ||
        fail "$1: no warning: $(cat "$work/err")"
    if [ "${3:-}" = unrecorded ]; then
        warnings=2
        logged "$work/err" "WARN | the moves into 'out' are not recorded (its lock is not held): should the run stop during them, the next run cannot finish them" ||
            fail "$1: not said to be unrecorded: $(cat "$work/err")"
    fi
    [ "$(grep -c WARN "$work/err")" -eq "$warnings" ] || fail "$1: warnings: $(cat "$work/err")"
    [ -z "$(find . -name '.tarsel-run.*' -exec grep -l '^outcome' {} +)" ] ||
        fail "$1: a record was left: $(find . -name '.tarsel*')"
}

# --- a second run behind a run stopped during its moves: it says that it
# waits, and waits until the first is done; then its own set stands whole.
# Stopped by a signal while it waits, it ends at once, and the first run's
# set stands whole.
second_runs="waits INT TERM"
under_tsan && second_runs=waits
for second_run in $second_runs; do
    [ "$second_run" = waits ] || can_signal "$second_run" "SIG$second_run while a run waits for the lock" || continue
    fresh
    folder=out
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
        # Not ended by it, the run would wait for ever behind the stopped one.
        within 10 ended "$second" || { fail "SIG$second_run did not end a waiting run"; kill -s KILL "$second"; }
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
# it and its lock file; the lock file it made is left, empty, as another run
# may hold it by then.
fresh
LD_PRELOAD="$LOCK_FAULTS" FAIL_FLOCK=1 "$TARSEL" $(args classify b) >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "no locks: status $status: $(cat "$work/err")"
warned_unlocked "no locks" "its lock file 'out/.tarsel.lock' cannot be locked (No locks available)" unrecorded
[ "$(listing | grep -v '^\./out/\.tarsel\.lock ')" = "$want_b" ] || fail "no locks: outputs differ"
[ -f out/.tarsel.lock ] && [ ! -s out/.tarsel.lock ] || fail "no locks: the empty lock file is not left"
[ "$(find . -name '.tarsel*')" = ./out/.tarsel.lock ] || fail "no locks: leftovers: $(find . -name '.tarsel*')"

# --- a run whose lock fails (ENOLCK, as where a network file system's lock
# service does not answer on one machine) after another run took the lock
# file it made: it publishes with the warning, and leaves the holder's lock
# file, for which a third run still waits.
fresh
rm -f "$work/go" "$work/moves"
LD_PRELOAD="$LOCK_FAULTS" HOLD_FLOCK_UNTIL="$work/go" FAIL_FLOCK=1 \
    "$TARSEL" $(args classify a) >"$work/out.f" 2>"$work/err.f" &
failing=$!
within 60 test -e out/.tarsel.lock || fail "ENOLCK: no lock file was made"
slowed "$work/moves" $(args classify a) >"$work/out.a" 2>"$work/err.a" &
holder=$!
within 60 moves_begun "$work/moves" 1 || fail "ENOLCK: the holder moved nothing: $(cat "$work/err.a")"
kill -STOP "$holder"
held=$(stat -c %i out/.tarsel.lock)
touch "$work/go"
wait "$failing" || fail "ENOLCK: the failing run: $(cat "$work/err.f")"
logged "$work/err.f" "WARN | concurrent runs publishing into 'out' are not kept apart: its lock file 'out/.tarsel.lock' cannot be locked (No locks available)" ||
    fail "ENOLCK: no warning: $(cat "$work/err.f")"
[ "$(stat -c %i out/.tarsel.lock 2>/dev/null)" = "$held" ] ||
    fail "ENOLCK: the holder's lock file was removed by a run that did not hold it"
set -m
"$TARSEL" $(args classify b) >"$work/out.b" 2>"$work/err.b" &
third=$!
set +m
within 30 waiting "$work/err.b" out || fail "ENOLCK: the third run did not say that it waits: $(cat "$work/err.b")"
sleep 0.3
ended "$third" && fail "ENOLCK: the third run did not wait for the holder: $(cat "$work/err.b")"
kill -CONT "$holder"
finished "$holder" || fail "ENOLCK: the holder: $(cat "$work/err.a")"
finished "$third" || fail "ENOLCK: the third run: $(cat "$work/err.b")"
got=$(listing)
[ "$got" = "$want_b" ] || fail "ENOLCK: $(diff <(echo "$want_b") <(echo "$got") | head -6)"
[ -z "$(find . -name '*.tmp.*' -o -name '.tarsel*')" ] || fail "ENOLCK: leftovers: $(find . -name '.*')"

# --- a signal while the lock file is being made (and locked): the run ends
# by it, and leaves nothing, the lock file neither.
if under_tsan; then
    echo "skipped: signals while the lock file is made (ThreadSanitizer holds them past flock)" >&2
else
    for signal in TERM INT HUP; do
        can_signal "$signal" "SIG$signal while the lock file is made" || continue
        fresh
        rm -f "$work/go"
        # A job of its own: a shell without job control starts background
        # commands with SIGINT ignored.
        set -m
        LD_PRELOAD="$LOCK_FAULTS" HOLD_FLOCK_UNTIL="$work/go" \
            "$TARSEL" $(args classify b) >"$work/out" 2>"$work/err" &
        pid=$!
        set +m
        within 60 test -e out/.tarsel.lock || fail "SIG$signal: no lock file was made"
        kill -s "$signal" "$pid"
        touch "$work/go"
        wait "$pid"
        status=$?
        [ "$status" -eq $((128 + $(kill -l "$signal"))) ] ||
            fail "SIG$signal while the lock file is made: status $status: $(cat "$work/err")"
        [ -z "$(find . -mindepth 1)" ] || fail "SIG$signal while the lock file is made: left $(find . -mindepth 1)"
    done
fi

# --- a wait that fails (ESTALE, as NFS fails it) on a lock file its holder
# removed as it let go: the waiting run starts again and publishes locked.
fresh
rm -f "$work/moves"
slowed "$work/moves" $(args classify a) >"$work/out.a" 2>"$work/err.a" &
holder=$!
within 60 moves_begun "$work/moves" 1 || fail "ESTALE: the holder moved nothing: $(cat "$work/err.a")"
kill -STOP "$holder"
LD_PRELOAD="$LOCK_FAULTS" FLOCK_STALE=1 "$TARSEL" $(args classify b) >"$work/out.b" 2>"$work/err.b" &
waiter=$!
within 30 waiting "$work/err.b" out || fail "ESTALE: the run did not wait: $(cat "$work/err.b")"
kill -CONT "$holder"
finished "$holder" || fail "ESTALE: the holder: $(cat "$work/err.a")"
wait "$waiter" || fail "ESTALE: the waiting run: $(cat "$work/err.b")"
! grep -q "not kept apart" "$work/err.b" || fail "ESTALE: published unlocked: $(cat "$work/err.b")"
got=$(listing)
[ "$got" = "$want_b" ] || fail "ESTALE: $(diff <(echo "$want_b") <(echo "$got") | head -6)"
[ -z "$(find . -name '*.tmp.*' -o -name '.tarsel*')" ] || fail "ESTALE: leftovers: $(find . -name '.*')"

# --- a FIFO put at the lock file's name as it is opened (between the look
# at it and the open): it is not opened for writing, but named and left.
fresh
mkdir out
touch out/.tarsel.lock
mkfifo "$work/fifo"
rm -f "$work/fifo.opened"
LD_PRELOAD="$LOCK_FAULTS" SWAP_LOCK_FILE="$work/fifo" timeout 120 \
    "$TARSEL" $(args classify b) >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "a FIFO swapped in: status $status: $(cat "$work/err")"
[ ! -e "$work/fifo.opened" ] || fail "a FIFO swapped in was opened for writing"
logged "$work/err" "WARN | concurrent runs publishing into 'out' are not kept apart: 'out/.tarsel.lock' is a FIFO of root, not a lock file; it may be removed" ||
    fail "a FIFO swapped in: no warning: $(cat "$work/err")"
[ -p out/.tarsel.lock ] || fail "a FIFO swapped in: not left"
[ "$(listing)" = "$want_b" ] || fail "a FIFO swapped in: outputs differ"
rm -f "$work/fifo"

# --- the lock file's name, in any letter case, for an output, the log file
# or an output folder, by the name given or through a link (dangling or
# not) the log file or output folder leads through: refused before
# anything is written, as runs publishing into that folder would take it
# for their lock and remove it. Cases: what is made in out first, the
# command, what the message names.
refusals=(
    "|report run_classification.txt out/.tarsel.lock|output file 'out/.tarsel.lock'"
    "|report run_classification.txt out/.TARSEL.LOCK|output file 'out/.TARSEL.LOCK'"
    "|report run_classification.txt out/r.txt --log-file out/.tarsel.lock|log file 'out/.tarsel.lock'"
    "|report run_classification.txt out/r.txt --log-file out/log.txt,out/.Tarsel.Lock|log file 'out/.Tarsel.Lock'"
    "ln -s .tarsel.lock out/run.log|report run_classification.txt out/r.txt --log-file out/run.log|log file 'out/run.log'"
    "ln -s .Tarsel.Lock out/a.log; ln -s a.log out/run.log|report run_classification.txt out/r.txt --log-file out/run.log|log file 'out/run.log'"
    "|classify $cls/isoforms.gtf $cls/annotation.gtf $cls/genome.fa -d out/.tarsel.lock|output folder 'out/.tarsel.lock'"
    "|classify $cls/isoforms.gtf $cls/annotation.gtf $cls/genome.fa -d out/.TARSEL.lock/|output folder 'out/.TARSEL.lock/'"
    "mkdir out/.tarsel.lock; ln -s .tarsel.lock out/res|classify $cls/isoforms.gtf $cls/annotation.gtf $cls/genome.fa -d out/res|output folder 'out/res'"
    "ln -s .tarsel.lock out/res|classify $cls/isoforms.gtf $cls/annotation.gtf $cls/genome.fa -d out/res/|output folder 'out/res/'"
)
for case in "${refusals[@]}"; do
    IFS='|' read -r made command named <<<"$case"
    fresh
    cp "$flt/run_classification.txt" .
    mkdir out
    eval "$made"
    before=$(ls -A out)
    run $command
    [ "$status" -eq 1 ] || fail "$named: status $status: $(cat "$work/err")"
    grep -qF "$named has the name of the lock file of runs publishing into its folder" "$work/err" ||
        fail "$named: message: $(cat "$work/err")"
    [ "$(ls -A out)" = "$before" ] || fail "$named: left $(ls -A out)"
    [ -z "$(find out -mindepth 2)" ] || fail "$named: left $(find out -mindepth 2)"
done

# --- two runs into one folder started together: their moves do not
# interleave, and nothing of the lock is left; so too where, as on NFS, a
# lock needs the file open for writing.
# Mode bits bind users other than root: the runs into a folder they may
# write into but not read (0333) are made as nobody where that can be done.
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
for setting in "FLOCK_NEEDS_WRITE=1"; do
    fresh
    mkdir out
    rm -f "$work/moves"
    for r in a b; do
        env LD_PRELOAD="$SLOW_RENAME:$LOCK_FAULTS" "$setting" SLOW_RENAME_LOG="$work/moves" \
            SLOW_RENAME_MS=400 "$TARSEL" $(args classify $r) >"$work/out.$r" 2>"$work/err.$r" &
        eval "pid_$r=\$!"
    done
    moves_apart "$work/moves" "${setting%%=*}"
done

# as ACCOUNT COMMAND...: COMMAND as root or as nobody. Started with & in a
# subshell, the job's process id becomes the command's, which setpriv and
# env become.
as() {
    local account=$1
    shift
    if [ "$account" = nobody ]; then
        exec setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups env "$@"
    fi
    exec env "$@"
}
# drop_folder MODE: a fresh working folder that nobody may enter, holding a
# folder out of MODE (0733: anyone may write into it, root alone read it).
drop_folder() {
    chmod 755 "$work"
    rm -rf "$work/run" && mkdir -m 755 "$work/run" && cd "$work/run" || exit 1
    mkdir -m "$1" out
    rm -rf "$work/logs" && mkdir -m 0777 "$work/logs"
}
if [ -n "$by_nobody" ]; then
    drop_folder 0333
    for r in a b; do
        (as nobody LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_LOG="$work/logs/moves" SLOW_RENAME_MS=400 \
            "$TARSEL" $(args classify $r) >"$work/out.$r" 2>"$work/err.$r") &
        eval "pid_$r=\$!"
    done
    moves_apart "$work/logs/moves" "a folder of mode 0333 written by nobody"

    # --- root and another account into a drop folder, the first stopped
    # during its moves: the second, whichever it is, says that it waits and
    # waits; the set of the run that moved last stands whole.
    for order in "nobody root" "root nobody"; do
        set -- $order
        drop_folder 0733
        (as "$1" LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_LOG="$work/logs/moves" SLOW_RENAME_MS=400 \
            "$TARSEL" $(args classify a) >"$work/out.a" 2>"$work/err.a") &
        first=$!
        within 30 moves_begun "$work/logs/moves" 1 || fail "$order: the first run moved nothing"
        kill -STOP "$first"
        (as "$2" "$TARSEL" $(args classify b) >"$work/out.b" 2>"$work/err.b") &
        second=$!
        within 30 waiting "$work/err.b" out ||
            fail "$order: the second run did not say that it waits: $(cat "$work/err.b")"
        sleep 0.3
        ended "$second" && fail "$order: the second run did not wait: $(cat "$work/err.b")"
        kill -CONT "$first"
        finished "$first" || fail "$order: the first run: $(cat "$work/err.a")"
        finished "$second" || fail "$order: the second run: $(cat "$work/err.b")"
        said_once "$work/err.b" out || fail "$order: the wait said more than once: $(cat "$work/err.b")"
        got=$(listing)
        [ "$got" = "$want_b" ] ||
            fail "$order: a run behind a stopped one: $(diff <(echo "$want_b") <(echo "$got") | head -6)"
        [ -z "$(find . -name '*.tmp.*' -o -name '.tarsel*')" ] || fail "$order: leftovers: $(find . -name '.*')"
    done

    # --- something other than a lock file at its name (anyone may make a
    # FIFO in a drop folder): no run hangs or follows it; each warns naming
    # it, publishes, and leaves it be.
    # In a sticky folder nobody may not remove root's: it is told who may.
    for account in root nobody; do
        for thing in FIFO "symbolic link" folder sticky; do
            advice="it may be removed"
            if [ "$thing" = sticky ]; then
                drop_folder 1733
                thing=FIFO
                [ "$account" = nobody ] && advice="only root or the owner of 'out' may remove it"
            else
                drop_folder 0733
            fi
            case $thing in
                FIFO) mkfifo out/.tarsel.lock ;;
                "symbolic link") ln -s "$work/isoforms_a.gtf" out/.tarsel.lock ;;
                folder) mkdir out/.tarsel.lock ;;
            esac
            (as "$account" timeout 120 "$TARSEL" $(args classify b) >"$work/out" 2>"$work/err")
            status=$?
            [ "$status" -eq 0 ] || fail "$account, a $thing: status $status: $(cat "$work/err")"
            warned_unlocked "$account, a $thing" "'out/.tarsel.lock' is a $thing of root, not a lock file; $advice"
            [ "$(listing)" = "$want_b" ] || fail "$account, a $thing: outputs differ"
            case $thing in
                FIFO) [ -p out/.tarsel.lock ] ;;
                "symbolic link") [ "$(readlink out/.tarsel.lock)" = "$work/isoforms_a.gtf" ] ;;
                folder) [ -d out/.tarsel.lock ] && [ -z "$(ls -A out/.tarsel.lock)" ] ;;
            esac || fail "$account, a $thing: not left as it was"
        done
    done

    # --- a lock file left behind (by a run ended by SIGKILL): taken over and
    # removed by a run that can lock it; one of root's that nobody cannot
    # open, or (on NFS) can open for reading only, is named in a warning and
    # left. Cases: account, mode, setting, warning after "not kept apart: ".
    stale_cases=(
        "root|0600|NONE=1|"
        "nobody|0644|NONE=1|"
        "nobody|0600|NONE=1|its lock file 'out/.tarsel.lock' of root cannot be opened (Permission denied); it may be removed when no run is publishing there"
        "nobody|0644|FLOCK_NEEDS_WRITE=1|its lock file 'out/.tarsel.lock' cannot be locked (Bad file descriptor)"
    )
    for case in "${stale_cases[@]}"; do
        IFS='|' read -r account mode setting warning <<<"$case"
        drop_folder 0733
        touch out/.tarsel.lock
        chmod "$mode" out/.tarsel.lock
        [ "$account" = root ] && chown nobody out/.tarsel.lock
        (as "$account" LD_PRELOAD="$LOCK_FAULTS" "$setting" "$TARSEL" $(args classify b) >"$work/out" 2>"$work/err")
        status=$?
        [ "$status" -eq 0 ] || fail "$case: status $status: $(cat "$work/err")"
        [ "$(listing | grep -v '^\./out/\.tarsel\.lock ')" = "$want_b" ] || fail "$case: outputs differ"
        if [ -z "$warning" ]; then
            [ -z "$(grep WARN "$work/err")" ] || fail "$case: warned: $(cat "$work/err")"
            [ ! -e out/.tarsel.lock ] || fail "$case: the lock file was left"
        else
            warned_unlocked "$case" "$warning"
            [ -f out/.tarsel.lock ] || fail "$case: the lock file was removed"
        fi
    done
fi

exit $((failures > 0))
