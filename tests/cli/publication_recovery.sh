#!/usr/bin/env bash
# A run stopped in the middle of its moves (SIGKILL before any step: a
# link, a rename or a removal) is finished by the next run into any of its
# folders, whichever tool that is: the stopped run's earlier set or its new
# one stands whole, in every folder it wrote into, and nothing of it is
# left. Finishing stopped in turn is finished by the run after. A record
# that cannot be finished changes nothing and names every leftover; files
# the record does not name, or that changed since, stay.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
source "$libdir/publication.bash"

# What finishing the earlier way says it did: earlier outputs put back, new
# ones removed where nothing stood, or nothing moved yet.
put_back="was finished: (its earlier outputs were put back|its new outputs were removed: nothing stood|none of its new outputs had been moved there)"
stand="was finished: its new outputs stand"

# steps SETTINGS... -- ARGS...: how many steps tarsel ARGS takes in its moves
# here (a stopped run's record names this folder: a copy would finish the
# folder itself, so the caller puts the folder back).
steps() {
    local settings=()
    while [ "$1" != -- ]; do settings+=("$1"); shift; done
    shift
    rm -f "$work/steps"
    env "${settings[@]}" LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_STEPS="$work/steps" \
        "$TARSEL" "$@" >/dev/null 2>&1 && wc -l <"$work/steps"
}
# finished LABEL WANT_EARLIER WANT_NEW [FOLDER...]: the run after the
# stopped one ended 0, said once per FOLDER ("." when none) which set it
# left, and the folder holds WANT_EARLIER or WANT_NEW as it said (the set the
# stopped run stood over, or its new one; its own output sat.txt aside) with
# nothing of the stopped run left; $said is "earlier" or "new".
finished() {
    local label=$1 earlier=$2 new=$3 folder count got want
    shift 3
    [ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
    said=
    for folder in "${@:-.}"; do
        count=$(grep -cF "| WARN | a run stopped during its moves into '$folder' was finished: " "$work/err")
        [ "$count" -eq 1 ] || fail "$label: said $count times that the run into '$folder' was finished: $(cat "$work/err")"
    done
    if grep -qE "$put_back" "$work/err"; then said=earlier want=$earlier
    elif grep -qF "$stand" "$work/err"; then said=new want=$new
    else fail "$label: not said which set stands: $(cat "$work/err")"; return; fi
    ! { grep -qE "$put_back" "$work/err" && grep -qF "$stand" "$work/err"; } ||
        fail "$label: said both sets: $(cat "$work/err")"
    got=$(listing | grep -v '/sat\.txt ')
    [ "$got" = "$want" ] || fail "$label, $said set: $(diff <(echo "$want") <(echo "$got") | head -6)"
    nothing_left "$label"
}
# journal LABEL: the one journal of a run left here, holding the record of
# its moves, named in $record.
journal() {
    local found=()
    mapfile -t found < <(compgen -G '.tarsel-run.????????????')
    record=${found[0]:-}
    [ "${#found[@]}" -eq 1 ] && grep -q '^outcome' "$record" ||
        { fail "$1: not one journal holding a record left: $(ls -A | tr '\n' ' ')"; return 1; }
}

want_b=$(reference filter b)
fresh
inputs filter a
run $(args filter a)
rm -rf "$work/whole" && cp -a "$work/run" "$work/whole"
# earlier SET: the working folder holding the earlier set whole, absent, or
# two of its six outputs.
earlier() {
    rm -rf "$work/run" && cp -a "$work/whole" "$work/run" && cd "$work/run" || exit 1
    case $1 in
        absent) rm -f run_classification.filtered* run.filtered* ;;
        partial) rm -f run_classification.filtered.report.json run_classification.filtered_lite_reasons.txt \
                      run_classification.filtered_lite_junctions.txt run.filtered_lite.gtf ;;
    esac
}

# --- SIGKILL before each step of the moves, with hard links, without, and
# without links or renames that never replace anything (where nothing
# stood before, no earlier file is kept: one row), then the same command
# again (its set stands) or another tool's run into the folder (the stopped
# run's earlier or new set stands)
no_links="SLOW_RENAME_NOLINK=1"
no_noreplace="SLOW_RENAME_NOLINK=1 SLOW_RENAME_NONOREPLACE=1"
for case in "whole" "whole $no_noreplace" "partial" "partial $no_links" "absent"; do
    set -- $case
    set=$1
    shift
    earlier "$set"
    before=$(listing)
    count=$(steps "$@" -- $(args filter b)) || { fail "$case: steps: $count"; continue; }
    for ((step = 1; step <= count; step++)); do
        label="$set set, SIGKILL before step $step of $count${*:+ ($*)}"
        earlier "$set"
        killed "$label" "$step" "$@" -- $(args filter b)
        if ((step % 2)); then
            # Its own set stands whichever set it found.
            run $(args filter b)
            finished "$label, then the same command" "$want_b" "$want_b"
        else
            run report run_classification.txt sat.txt
            finished "$label, then report" "$before" "$want_b"
        fi
        # Where nothing stood, nothing is said to be put back.
        [ "$set" != absent ] || ! grep -qF "earlier outputs were put back" "$work/err" ||
            fail "$label: said to put back what never stood: $(cat "$work/err")"
    done
done

# --- a run into two folders (filter writes beside the table and beside the
# isoforms), finished by a run into one of them: all of its outputs earlier,
# or all new, in both
fresh
mkdir t i
cp "$flt"/run_classification.txt "$flt"/run_junctions.txt t/ && cp "$flt"/run.gtf i/
"$TARSEL" filter t/run_classification.txt -i i/run.gtf --mono-exon >/dev/null 2>&1 || fail "two folders: run b"
two_b=$(listing)
rm -f t/*filtered* i/*filtered*
"$TARSEL" filter t/run_classification.txt -i i/run.gtf >/dev/null 2>&1 || fail "two folders: run a"
rm -rf "$work/two" && cp -a "$work/run" "$work/two"
two_a=$(listing)
count=$(steps -- filter t/run_classification.txt -i i/run.gtf --mono-exon)
for step in 1 5 7 9 $((count / 2 + 3)) $((count / 2 + 4)) "$count"; do
    label="two folders, SIGKILL before step $step of $count"
    rm -rf "$work/run" && cp -a "$work/two" "$work/run" && cd "$work/run" || exit 1
    killed "$label" "$step" -- filter t/run_classification.txt -i i/run.gtf --mono-exon
    run report t/run_classification.txt t/sat.txt
    # The folder the finishing run was not given is named as the record
    # names it.
    finished "$label, then report into one of them" "$two_a" "$two_b" t "$(pwd -P)/i"
done

# --- the finishing run killed at each of its steps, then a third run: a
# run stopped part-way where names stand empty (no links), and one stopped
# after its last move (each stopped anew: a record names files by their
# device and inode, which a copy does not keep). The finishing run's own
# output, which it had not begun to move when killed, is a run's stopped
# while computing: not the record's.
for case in "9 $no_noreplace" "13"; do
    set -- $case
    first=$1
    shift
    earlier whole
    before=$(listing)
    killed "stopped at step $first" "$first" "$@" -- $(args filter b)
    # Its steps: the stopped run's to finish, then its own move.
    count=$(steps "$@" -- report run_classification.txt sat.txt)
    [ "$count" -ge 3 ] || fail "stopped at step $first: finishing takes $count steps"
    for ((step = 1; step < count; step++)); do
        label="stopped at step $first${*:+ ($*)}, the finishing run killed before its step $step of $count"
        earlier whole
        killed "$label" "$first" "$@" -- $(args filter b)
        killed "$label" "$step" "$@" -- report run_classification.txt sat.txt
        run report run_classification.txt sat.txt
        [ "$status" -eq 0 ] || fail "$label, then report: status $status: $(cat "$work/err")"
        rm -f sat.txt.tmp.*
        got=$(listing | grep -v '/sat\.txt ')
        [ "$got" = "$before" ] || [ "$got" = "$want_b" ] ||
            fail "$label, then report: $(diff <(echo "$before") <(echo "$got") | head -6)"
        nothing_left "$label, then report"
    done
done

# --- an abort during the moves (which nothing defers) leaves the record
# too: the next run finishes the stopped one
earlier whole
before=$(listing)
if abort_at_third_move 150 $(args filter b); then
    journal "SIGABRT"
    run report run_classification.txt sat.txt
    finished "SIGABRT, then report" "$before" "$want_b"
    [ "$said" = earlier ] || fail "SIGABRT: the new set stands"
fi

# --- a run with a scratch folder beside its outputs (classify's, in its
# output folder): finishing removes it too
want_classify=$(reference classify b)
fresh
killed "classify" 4 -- $(args classify b)
[ -n "$(find out -name '.tarsel-*')" ] || fail "classify: no scratch folder left to finish"
run $(args classify b)
finished "classify, then the same command" "$want_classify" "$want_classify" out

# --- files the record does not name stay: a temporary of a run still
# computing, and a recorded temporary replaced by another file since
earlier whole
killed "foreign temporaries" 9 -- $(args filter b)
echo computing >run_classification.filtered.summary.txt.tmp.Zz9Zz9
replaced=$(compgen -G 'run.filtered_lite.gtf.tmp.*')
echo replaced >"$work/replaced" && mv "$work/replaced" "$replaced"
run $(args filter b)
[ "$status" -eq 0 ] || fail "foreign temporaries: status $status: $(cat "$work/err")"
[ "$(cat run_classification.filtered.summary.txt.tmp.Zz9Zz9)" = computing ] ||
    fail "foreign temporaries: the temporary of a run still computing went"
[ "$(cat "$replaced")" = replaced ] || fail "foreign temporaries: a temporary replaced since went"
rm -f run_classification.filtered.summary.txt.tmp.Zz9Zz9 "$replaced"
[ "$(listing)" = "$want_b" ] || fail "foreign temporaries: $(listing)"
nothing_left "foreign temporaries"

# --- a record that others may write is warned of and left, outputs
# untouched; under every umask a run records its moves in a journal of its
# own (mode 0600) and a kill at any of a few steps is finished whole
earlier whole
killed "others may write" 9 -- $(args filter b)
journal "others may write" && chmod g+w "$record"
before=$(listing --all)
run report run_classification.txt sat.txt
[ "$status" -eq 0 ] || fail "others may write: status $status: $(cat "$work/err")"
grep -qF "| WARN | the record './$record' is not followed: accounts other than its owner may write it (mode 0620)" "$work/err" ||
    fail "others may write: not warned: $(cat "$work/err")"
# The lock file, empty, goes with the run's lock.
[ "$(listing --all | grep -v '/sat\.txt \|/\.tarsel\.lock ')" = "$(echo "$before" | grep -v '/sat\.txt \|/\.tarsel\.lock ')" ] ||
    fail "others may write: the record was followed"
rm -f "$record"
umask_was=$(umask)
for mask in 002 022 077; do
    for step in 1 6 12; do
        label="umask $mask, SIGKILL before step $step"
        earlier whole
        before=$(cd "$work/whole" && listing)
        umask "$mask"
        killed "$label" "$step" -- $(args filter b)
        umask "$umask_was"
        journal "$label" && { [ "$(stat -c %a "$record")" = 600 ] || fail "$label: record: $(ls -l "$record" 2>&1)"; }
        umask "$mask"
        run report run_classification.txt sat.txt
        umask "$umask_was"
        finished "$label, then report" "$before" "$want_b"
    done
done

# --- a run whose moves succeed but that cannot remove what it made (the
# folder turned read-only after the move) names every leftover, and still
# succeeds
fresh
cp "$flt"/run_classification.txt .
run report run_classification.txt sat.txt
for settings in "" "SLOW_RENAME_NOLINK=1"; do
    env $settings LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_FREEZE=1 \
        "$TARSEL" report run_classification.txt sat.txt >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 0 ] || fail "leftovers named ($settings): status $status: $(cat "$work/err")"
    # The record kept: once the folder may be written again, the next run
    # removes what is left.
    journal "leftovers named ($settings)"
    kept=$(compgen -G 'sat.txt.tarsel-earlier.*')
    grep -qF "| WARN | could not remove '$kept' beside 'sat.txt': Read-only file system" "$work/err" &&
        grep -qF "| WARN | the run could not remove what it made:" "$work/err" &&
        grep -qxF "  not removed: ./.tarsel.lock: Read-only file system" "$work/err" &&
        grep -qF "| WARN | the record './$record' stays while files it names are left: the next run into '.' removes them" "$work/err" ||
        fail "leftovers named ($settings): message: $(cat "$work/err")"
    run report run_classification.txt sat.txt
    [ "$status" -eq 0 ] || fail "leftovers named ($settings), then report: status $status: $(cat "$work/err")"
    grep -qF "| WARN | a run stopped during its moves into '.' $stand" "$work/err" ||
        fail "leftovers named ($settings), then report: $(cat "$work/err")"
    nothing_left "leftovers named ($settings)"
done

exit $((failures > 0))
