#!/usr/bin/env bash
# A run's outputs move into place as one unit. With every move slowed (a
# preloaded rename that waits), a signal that arrives between two moves
# takes effect after the last one: the run ends by the signal with all of
# its outputs new, none of the earlier run's left among them, and nothing
# temporary left. A second run publishing into the same folder meanwhile
# waits for the first, so its own set stands whole. A run ended by SIGKILL
# in the middle leaves the earlier outputs under names of their own.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
source "$libdir/publication.bash"

# --- a signal between two moves: every output of the stopped run is in place
# (the last case on a file system with neither links nor an exchange)
for case in "prepare INT" "filter XFSZ" "classify TERM" "filter HUP" "classify QUIT" "filter PIPE" \
            "classify INT SLOW_RENAME_NOLINK=1 SLOW_RENAME_NOEXCHANGE=1"; do
    set -- $case
    tool=$1 signal=$2
    shift 2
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

# --- SIGKILL during the moves, which nothing defers: every earlier output
# left beside its name is told apart from the new files by its name and
# is whole, and putting them back by hand as the README says (the
# temporaries deleted) gives the earlier set again; kept as second links,
# or, with neither links nor an exchange, moved aside
want=$(reference filter a)
for settings in "" "SLOW_RENAME_NOLINK=1 SLOW_RENAME_NOEXCHANGE=1"; do
    fresh
    inputs filter a
    run $(args filter a)
    inputs filter b
    rm -f "$work/moves"
    set -m
    (for setting in $settings; do export "$setting"; done
     slowed "$work/moves" $(args filter b)) >"$work/out" 2>"$work/err" &
    pid=$!
    set +m
    within 30 moves_begun "$work/moves" 2 || fail "SIGKILL ($settings): no second move seen"
    kill -s KILL "$pid"
    wait "$pid"
    status=$?
    [ "$status" -eq 137 ] || fail "SIGKILL ($settings): status $status: $(cat "$work/err")"
    mapfile -t kept < <(find . -name '*.tarsel-earlier.*' | LC_ALL=C sort)
    [ "${#kept[@]}" -ge 1 ] || fail "SIGKILL ($settings): no kept earlier file: $(ls -a)"
    for file in "${kept[@]}"; do
        line="${file%.tarsel-earlier.*} $(sed 's/"uuid": "[^"]*"/"uuid": "UUID"/' "$file" | cksum)"
        grep -qxF "$line" <<<"$want" || fail "SIGKILL ($settings): $file is no earlier output"
    done
    for file in "${kept[@]}"; do
        mv "$file" "${file%.tarsel-earlier.*}" 2>/dev/null || rm "$file"
    done
    # The killed run's lock file stays too, empty: the next run takes it
    # over, and it may be removed as well.
    [ -f .tarsel.lock ] && [ ! -s .tarsel.lock ] || fail "SIGKILL ($settings): no empty lock file left"
    rm -rf ./*.tmp.* ./.tarsel-* ./.tarsel.lock
    got=$(listing)
    [ "$got" = "$want" ] ||
        fail "SIGKILL ($settings), put back by hand: $(diff <(echo "$want") <(echo "$got") | head -6)"
done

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
