#!/usr/bin/env bash
# A run's outputs move into place as one unit. With every move slowed (a
# preloaded rename that waits), a signal that arrives between two moves
# takes effect after the last one: the run ends by the signal with all of
# its outputs new, none of the earlier run's left among them, and nothing
# temporary left. A second run publishing into the same folder meanwhile
# waits for the first, so its own set stands whole. A run ended by SIGKILL
# or an abort in the middle leaves the earlier outputs under names of their
# own, which the README's recipe puts back.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
source "$libdir/publication.bash"

# --- a signal between two moves: every output of the stopped run is in place
# (the last case on a file system without links)
for case in "prepare INT" "filter XFSZ" "classify TERM" "filter HUP" "classify QUIT" "filter PIPE" \
            "classify INT SLOW_RENAME_NOLINK=1"; do
    set -- $case
    tool=$1 signal=$2
    shift 2
    can_signal "$signal" "$tool stopped by SIG$signal" || continue
    want=$(reference "$tool" b)
    fresh
    inputs "$tool" a
    run $(args "$tool" a)
    [ "$status" -eq 0 ] || fail "$tool earlier run: status $status: $(cat "$work/err")"
    inputs "$tool" b
    rm -f "$work/moves"
    set -m
    (for setting in "$@"; do export "$setting"; done
     slowed "$work/moves" $(args "$tool" b)) >"$work/out" 2>"$work/err" &
    pid=$!
    set +m
    within 30 moves_begun "$work/moves" 2 || fail "$tool: no second move seen"
    kill -s "$signal" "$pid"
    wait "$pid"
    status=$?
    [ "$status" -eq $((128 + $(kill -l "$signal"))) ] ||
        fail "$tool stopped by SIG$signal: status $status: $(cat "$work/err")"
    got=$(listing)
    [ "$got" = "$want" ] ||
        fail "$tool stopped by SIG$signal during its moves: $(diff <(echo "$want") <(echo "$got") | head -6)"
    [ -z "$(find . -name '*.tmp.*' -o -name '.tarsel-*' -o -name '*.tarsel-earlier.*')" ] ||
        fail "$tool stopped by SIG$signal: leftovers"
done

# put_back: the README's recipe after a run ended in the middle of its
# moves: while a temporary is left, every kept name goes back onto its
# output (where mv answers that both are the same file, the kept name
# goes) and the temporaries go; once none is left, the kept names go. The
# lock file, the record of the moves and the scratch folder go either way. Prints "earlier"
# or "new": the set it leaves.
put_back() {
    local file
    if [ -n "$(find . -name '*.tmp.*')" ]; then
        find . -name '*.tarsel-earlier.*' | while read -r file; do
            mv "$file" "${file%.tarsel-earlier.*}" 2>/dev/null || rm "$file"
        done
        find . -name '*.tmp.*' -delete
        echo earlier
    else
        find . -name '*.tarsel-earlier.*' -delete
        echo new
    fi
    rm -rf ./.tarsel-* ./.tarsel.lock
}
# is_output LISTING FILE INFIX: FILE, named as an output with INFIX and a
# suffix added, holds that output's bytes in LISTING.
is_output() {
    local line="${2%"$3"*} $(sed 's/"uuid": "[^"]*"/"uuid": "UUID"/' "$2" | cksum)"
    grep -qxF "$line" <<<"$1"
}
# leftovers LABEL: every kept name left holds an earlier output and every
# temporary a new one, byte for byte.
leftovers() {
    local file
    for file in $(find . -name '*.tarsel-earlier.*'); do
        is_output "$want_a" "$file" .tarsel-earlier. || fail "$1: $file is no earlier output"
    done
    for file in $(find . -name '*.tmp.*'); do
        is_output "$want_b" "$file" .tmp. || fail "$1: $file is no new output"
    done
}

# --- SIGKILL before each step of the moves (a link, a rename or a removal
# of a temporary or kept name), with hard links, where the file system
# refuses links, and where it refuses renames that must not replace
# anything too: the leftovers are
# told apart by their names, and the recipe gives the earlier set or the
# new one, whole, byte for byte
want_a=$(reference filter a)
want_b=$(reference filter b)
fresh
inputs filter a
run $(args filter a)
inputs filter b
rm -rf "$work/earlier" && cp -a "$work/run" "$work/earlier"
for settings in "" SLOW_RENAME_NOLINK=1 "SLOW_RENAME_NOLINK=1 SLOW_RENAME_NONOREPLACE=1"; do
    rm -rf "$work/run" && cp -a "$work/earlier" "$work/run" && cd "$work/run" || exit 1
    rm -f "$work/steps"
    env $settings LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_STEPS="$work/steps" \
        "$TARSEL" $(args filter b) >"$work/out" 2>"$work/err" ||
        fail "steps ($settings): $(cat "$work/err")"
    steps=$(wc -l <"$work/steps")
    [ "$steps" -ge 12 ] || fail "steps ($settings): $(cat "$work/steps")"
    for ((step = 1; step <= steps; step++)); do
        label="SIGKILL before step $step of $steps ($settings)"
        rm -rf "$work/run" && cp -a "$work/earlier" "$work/run" && cd "$work/run" || exit 1
        env $settings LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_STEPS=/dev/null SLOW_RENAME_KILL=$step \
            "$TARSEL" $(args filter b) >"$work/out" 2>"$work/err"
        status=$?
        [ "$status" -eq 137 ] || fail "$label: status $status: $(cat "$work/err")"
        leftovers "$label"
        case $(put_back) in
            earlier) want=$want_a ;;
            new) want=$want_b ;;
            *) fail "$label: the lock file is not empty" ;;
        esac
        got=$(listing)
        [ "$got" = "$want" ] || fail "$label, put back: $(diff <(echo "$want") <(echo "$got") | head -6)"
    done
done

# --- an abort during the moves, after the second one (which nothing
# defers): the earlier outputs already replaced stay under their kept
# names, and the recipe gives the earlier set whole
fresh
inputs filter a
run $(args filter a)
inputs filter b
if abort_at_third_move 400 $(args filter b); then
    [ "$(find . -name '*.tarsel-earlier.*' | wc -l)" -ge 2 ] || fail "SIGABRT: kept names gone: $(ls -a)"
    leftovers SIGABRT
    [ "$(put_back)" = earlier ] || fail "SIGABRT: no temporary left to tell the moves stopped: $(ls -a)"
    got=$(listing)
    [ "$got" = "$want_a" ] || fail "SIGABRT, put back: $(diff <(echo "$want_a") <(echo "$got") | head -6)"
fi

# --- two runs into one folder started together, so that the second reaches
# its moves while the first is moving: their moves must not interleave, and
# the set of the run that moved last stands whole
for tool in classify filter; do
    want_a=$(reference "$tool" a)
    want_b=$(reference "$tool" b)
    fresh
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
