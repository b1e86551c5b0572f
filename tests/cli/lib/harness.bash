# Shared by the black-box scripts (sourced, not run on its own): a scratch
# folder that is also the working directory, failure counting, and `run`,
# which calls the built tarsel with both streams captured.
set -u
# Signals the process that started this script left ignored, read before
# anything else: a shell keeps such a signal ignored for good, and so do the
# commands it starts (tarsel leaves an ignored signal ignored), so a case
# that ends a run by one of them cannot run here (see can_signal).
ignored_signals=" $(trap -p | sed -n "s/^trap -- '' SIG\([A-Z0-9]*\)$/\1/p" | tr '\n' ' ')"
# The folder of this file, found before the cd below, for the shared pieces
# a script sources after this one; the Python helpers there serve the
# scripts' generators.
libdir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export PYTHONPATH="$libdir${PYTHONPATH:+:$PYTHONPATH}"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
work=$(mktemp -d)
# Removed on exit: the scratch folder, and what the shared pieces add.
removed_on_exit=("$work")
trap 'rm -rf "${removed_on_exit[@]}"' EXIT
cd "$work" || exit 1

# under_tsan: true when the built tarsel is a ThreadSanitizer build. Its
# runtime runs a signal's handler only once the thread leaves a call it does
# not know to block (flock among them), so scripts that time signals against
# such calls leave those cases to the other builds.
under_tsan() { ldd "$TARSEL" 2>/dev/null | grep -q libtsan; }

# can_signal SIGNAL WHAT: true when SIGNAL (INT, PIPE, ...) can end a run
# started here; else says that WHAT is skipped, and why. A pipe whose
# reader has gone ends a run by SIGPIPE, a file grown past its limit by
# SIGXFSZ: cases that rely on those ask too.
can_signal() {
    case $ignored_signals in
        *" ${1#SIG} "*)
            echo "SKIP: $2 (SIG${1#SIG} was ignored by the process that started this script; it stays ignored for every command the script starts, so it cannot end a run)" >&2
            return 1
            ;;
    esac
}

# error_is WHAT MESSAGE: status 1 and the whole of standard error, the log
# prefix of its first line taken off, equal to MESSAGE.
error_is() {
    [ "$status" -eq 1 ] || fail "$1: status $status"
    local text
    text=$(sed '1s/^| [0-9]\{8\} [0-9:.]* | FATAL | //' "$work/err")
    [ "$text" = "$2" ] || fail "$1: got
$(cat "$work/err")
expected
$2"
}

# run ARGS...: runs tarsel, stdout to $work/out, stderr to $work/err; sets $status.
run() {
    "$TARSEL" "$@" >"$work/out" 2>"$work/err"
    status=$?
}

# interrupt SIGNAL PATTERN ARGS...: starts tarsel ARGS in the background,
# waits until a path matching PATTERN exists (a scratch folder holding a
# file), sends SIGNAL (INT, TERM, ...) and sets $status to the exit status
# (128+n for a process ended by signal n). Job control is on for the start:
# without it a script's background job ignores SIGINT. $status is "ended"
# when the run finished before anything matched.
interrupt() {
    local signal=$1 pattern=$2 pid state seen=
    shift 2
    set -m
    "$TARSEL" "$@" >"$work/out" 2>"$work/err" &
    pid=$!
    set +m
    while state=$(cut -d ' ' -f 3 "/proc/$pid/stat" 2>/dev/null) && [ "$state" != Z ]; do
        if compgen -G "$pattern" >/dev/null; then
            seen=1
            kill -s "$signal" "$pid"
            break
        fi
        sleep 0.01
    done
    wait "$pid"
    status=$?
    [ -n "$seen" ] || status=ended
}
