#!/usr/bin/env bash
# A move that fails part-way through a run's publication is undone: every
# earlier output stands again byte for byte, no new output stays where
# nothing stood, nothing temporary is left, and the run ends 1 naming the
# output whose move failed and why. With a signal held back during the
# moves, the failure is still told, and then the signal ends the run. An
# output that is a plain file under /dev (a tmpfs at /dev/shm) goes through
# a temporary like any other, and a failed write names the output.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
source "$libdir/publication.bash"

# moved TOOL: the targets of the moves of run b after run a, in order (run
# in a folder of its own); the folder it leaves listed in listing.b.
moved() {
    fresh
    inputs "$1" a
    run $(args "$1" a)
    inputs "$1" b
    rm -f "$work/moves"
    (LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_LOG="$work/moves" SLOW_RENAME_MS=0 \
        "$TARSEL" $(args "$1" b) >"$work/out" 2>"$work/err") ||
        fail "$1 moves: $(cat "$work/err")"
    listing --all >"$work/listing.b"
    cut -d ' ' -f 2- "$work/moves" | sed "s|^$work/run/||"
}
# failing VAR=VALUE... ARGS...: tarsel with the preloaded rename, the
# settings given in front.
failing() {
    local settings=()
    while [[ $1 == *=* ]]; do settings+=("$1"); shift; done
    env LD_PRELOAD="$SLOW_RENAME" "${settings[@]}" "$TARSEL" "$@" >"$work/out" 2>"$work/err"
    status=$?
}
# undone LABEL BEFORE TARGET REASON: the run ended 1 with the folder as it
# was and the message naming TARGET and REASON.
undone() {
    local label=$1 before=$2 target=$3 reason=$4 after
    [ "$status" -eq 1 ] || fail "$label: status $status: $(head -c 600 "$work/err")"
    after=$(listing --all)
    [ "$after" = "$before" ] || fail "$label: files changed: $(diff <(echo "$before") <(echo "$after") | head -8)"
    grep -qF "could not publish output: could not move temporary file $target.tmp." "$work/err" &&
        grep -qxF "  file: $target" "$work/err" &&
        grep -qxF "  reason: $reason" "$work/err" ||
        fail "$label: message: $(cat "$work/err")"
    ! grep -q "not restored" "$work/err" || fail "$label: not restored: $(cat "$work/err")"
}

for tool in classify filter prepare; do
    mapfile -t targets < <(moved "$tool")
    [ "${#targets[@]}" -ge 3 ] || fail "$tool: moves: ${targets[*]}"
    last=${targets[-1]}
    middle=${targets[1]}

    # --- every earlier output stands: the last move fails, the moves before
    # it are undone, by a kept link or, where no link can be made (vfat,
    # sshfs, a file of another account's), by moving each earlier output
    # aside first, also where the file system refuses renames that must
    # not replace anything; there each output's move fails in turn
    for how in link aside "aside, no RENAME_NOREPLACE"; do
        fresh
        inputs "$tool" a
        run $(args "$tool" a)
        [ "$status" -eq 0 ] || fail "$tool earlier run: status $status: $(cat "$work/err")"
        inputs "$tool" b
        before=$(listing --all)
        case $how in
            link) settings=() refused=("$last") ;;
            aside) settings=(SLOW_RENAME_NOLINK=1) refused=("${targets[@]}") ;;
            *) settings=(SLOW_RENAME_NOLINK=1 SLOW_RENAME_NONOREPLACE=1) refused=("${targets[@]}") ;;
        esac
        for target in "${refused[@]}"; do
            failing "${settings[@]}" SLOW_RENAME_FAIL="${target##*/}" SLOW_RENAME_ERRNO=EBUSY $(args "$tool" b)
            undone "$tool, move onto $target refused ($how)" "$before" "$target" "Device or resource busy"
        done
    done

    # --- where no link can be made, the moves that go through move the
    # earlier file aside, which then goes
    want=$(cat "$work/listing.b")
    for settings in SLOW_RENAME_NOLINK=1 "SLOW_RENAME_NOLINK=1 SLOW_RENAME_NONOREPLACE=1"; do
        fresh
        inputs "$tool" a
        run $(args "$tool" a)
        inputs "$tool" b
        failing $settings $(args "$tool" b)
        [ "$status" -eq 0 ] || fail "$tool with $settings: status $status: $(cat "$work/err")"
        got=$(listing --all)
        [ "$got" = "$want" ] || fail "$tool with $settings: $(diff <(echo "$want") <(echo "$got") | head -6)"
    done

    # --- no earlier output, or only some: the new ones where nothing stood
    # are removed again
    fresh
    inputs "$tool" a
    run $(args "$tool" a)
    inputs "$tool" b
    rm -f "${targets[0]}" "$last"
    before=$(listing --all)
    failing SLOW_RENAME_FAIL="${last##*/}" SLOW_RENAME_ERRNO=EPERM $(args "$tool" b)
    undone "$tool, partly new" "$before" "$last" "Operation not permitted"
    fresh
    inputs "$tool" b
    mkdir out  # classify's output folder: what stood there is the point here
    before=$(listing --all)
    failing SLOW_RENAME_FAIL="${middle##*/}" SLOW_RENAME_ERRNO=EXDEV $(args "$tool" b)
    undone "$tool, all new" "$before" "$middle" "Invalid cross-device link"

    # --- a signal while the slowed moves run: the failure is undone and
    # told, then the signal ends the run
    can_signal TERM "$tool, SIGTERM during failing moves" || continue
    fresh
    inputs "$tool" a
    run $(args "$tool" a)
    inputs "$tool" b
    before=$(listing --all)
    rm -f "$work/moves"
    set -m
    env LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_LOG="$work/moves" SLOW_RENAME_MS=300 \
        SLOW_RENAME_FAIL="${last##*/}" SLOW_RENAME_ERRNO=EBUSY \
        "$TARSEL" $(args "$tool" b) >"$work/out" 2>"$work/err" &
    pid=$!
    set +m
    within 30 moves_begun "$work/moves" 2 || fail "$tool, SIGTERM during failing moves: no second move seen"
    kill -s TERM "$pid"
    wait "$pid"
    status=$?
    [ "$status" -eq 143 ] || fail "$tool, SIGTERM during failing moves: status $status: $(cat "$work/err")"
    status=1
    undone "$tool, SIGTERM during failing moves" "$before" "$last" "Device or resource busy"
done

# every_leftover_named LABEL: the failed run's error names every file and
# folder it left: the new and kept files, the lock file and the scratch
# folder, and nothing else; its warning, the record of its moves, kept for
# the next run while they are left.
every_leftover_named() {
    local named left
    named=$(sed -nE 's/^  not removed: (.*): [^:]*$/\1/p; s/.*its earlier file is kept as (.*)\)$/\1/p
            s/.*\| WARN \| the record '"'"'(.*)'"'"' stays while files it names are left: .*/\1/p' "$work/err" |
        sed 's|^\./||' | LC_ALL=C sort)
    left=$(find . -name '*.tmp.*' -o -name '*.tarsel-earlier.*' -o -name '.tarsel*' -prune |
        sed 's|^\./||' | LC_ALL=C sort)
    [ "$named" = "$left" ] || fail "$1: left unnamed: $(diff <(echo "$named") <(echo "$left"))"
}

# --- an undo that fails itself, as when the folder turns read-only after
# the first move: the error names each output it could not put back and
# why, where that output's earlier file is kept when it is, and every new
# or kept file it leaves behind; the kept earlier file is whole
c=run_classification
rest_tmp="  not removed: $c.filtered.summary.txt.tmp.XXXXXX: Read-only file system
  not removed: $c.filtered_lite_reasons.txt.tmp.XXXXXX: Read-only file system
  not removed: $c.filtered_lite_junctions.txt.tmp.XXXXXX: Read-only file system
  not removed: run.filtered_lite.gtf.tmp.XXXXXX: Read-only file system"
failed_head="tarsel filter ERROR: could not publish output: could not move temporary file $c.filtered.report.json.tmp.XXXXXX onto it
  file: $c.filtered.report.json
  reason: Read-only file system"
kept_first="  not restored: $c.filtered_lite_classification.txt: Read-only file system (its earlier file is kept as $c.filtered_lite_classification.txt.tarsel-earlier.XXXXXX)"
report_tmp="  not removed: $c.filtered.report.json.tmp.XXXXXX: Read-only file system"
report_left="$report_tmp
  not removed: $c.filtered.report.json.tarsel-earlier.XXXXXX: Read-only file system"
lock_left="  not removed: ./.tarsel.lock: Read-only file system"
for case in links aside new; do
    fresh
    inputs filter a
    run $(args filter a)
    inputs filter b
    settings=(SLOW_RENAME_FREEZE=1)
    case $case in
        links)
            want="$failed_head
$kept_first
$report_left
  not removed: $c.filtered.summary.txt.tmp.XXXXXX: Read-only file system
  not removed: $c.filtered.summary.txt.tarsel-earlier.XXXXXX: Read-only file system
  not removed: $c.filtered_lite_reasons.txt.tmp.XXXXXX: Read-only file system
  not removed: $c.filtered_lite_reasons.txt.tarsel-earlier.XXXXXX: Read-only file system
  not removed: $c.filtered_lite_junctions.txt.tmp.XXXXXX: Read-only file system
  not removed: $c.filtered_lite_junctions.txt.tarsel-earlier.XXXXXX: Read-only file system
  not removed: run.filtered_lite.gtf.tmp.XXXXXX: Read-only file system
  not removed: run.filtered_lite.gtf.tarsel-earlier.XXXXXX: Read-only file system
$lock_left" ;;
        aside)
            settings+=(SLOW_RENAME_NOLINK=1)
            want="$failed_head
$kept_first
$report_tmp
$rest_tmp
$lock_left" ;;
        new)
            settings+=(SLOW_RENAME_NOLINK=1)
            rm $c.filtered_lite_classification.txt
            want="$failed_head
  not restored: $c.filtered_lite_classification.txt: Read-only file system
$report_tmp
$rest_tmp
$lock_left" ;;
    esac
    before=$(listing)
    failing "${settings[@]}" $(args filter b)
    [ "$status" -eq 1 ] || fail "undo in a read-only folder ($case): status $status: $(cat "$work/err")"
    got=$(sed -n '/FATAL/,$p' "$work/err" | sed -E 's/^\| [0-9]{8} [0-9:.]+ \| FATAL \| //; s/\.(tmp|tarsel-earlier)\.[A-Za-z0-9]{6}/.\1.XXXXXX/g; s/\.tarsel-run\.[A-Za-z0-9]{12}/.tarsel-run.XXXXXXXXXXXX/')
    [ "$got" = "$want" ] || fail "undo in a read-only folder ($case): message: $(diff <(echo "$want") <(echo "$got"))"
    # Every file left is named, and the kept earlier file holds the earlier bytes.
    every_leftover_named "undo in a read-only folder ($case)"
    if [ "$case" != new ]; then
        kept=$(compgen -G "$c.filtered_lite_classification.txt.tarsel-earlier.*")
        [ "$(cksum <"$kept")" = "$(echo "$before" | grep -F "./$c.filtered_lite_classification.txt " | cut -d ' ' -f 2-)" ] ||
            fail "undo in a read-only folder ($case): the kept earlier file differs"
    fi
done

# --- the same where the run has a scratch folder beside its outputs: that
# folder and the lock file are named too
for settings in "" SLOW_RENAME_NOLINK=1; do
    fresh
    run $(args classify a)
    failing SLOW_RENAME_FREEZE=1 $settings $(args classify b)
    [ "$status" -eq 1 ] || fail "classify undo in a read-only folder ($settings): status $status: $(cat "$work/err")"
    grep -qE '^  not removed: out/\.tarsel-[A-Za-z0-9]{6}: Read-only file system$' "$work/err" &&
        grep -qxF '  not removed: out/.tarsel.lock: Read-only file system' "$work/err" ||
        fail "classify undo in a read-only folder ($settings): message: $(cat "$work/err")"
    every_leftover_named "classify undo in a read-only folder ($settings)"
done

# --- a kept earlier file that cannot be removed once every move is done
# is told by name, and the run still succeeds
for settings in "" SLOW_RENAME_NOLINK=1; do
    fresh
    cp "$flt"/run_classification.txt .
    run report run_classification.txt sat.txt
    failing SLOW_RENAME_FREEZE=1 $settings report run_classification.txt sat.txt
    [ "$status" -eq 0 ] || fail "kept file left ($settings): status $status: $(cat "$work/err")"
    kept=$(compgen -G 'sat.txt.tarsel-earlier.*')
    grep -qF "| WARN | could not remove '$kept' beside 'sat.txt': Read-only file system" "$work/err" ||
        fail "kept file left ($settings): message: $(cat "$work/err")"
done

# --- a real immutable output and a real bind-mounted one (root alone may
# make them, and a container may refuse either)
mapfile -t targets < <(moved filter)
last=${targets[-1]}
fresh
inputs filter a
run $(args filter a)
inputs filter b
if chattr +i "$last" 2>/dev/null; then
    before=$(listing --all)
    run $(args filter b)
    undone "filter onto an immutable output" "$before" "$last" "Operation not permitted"
    chattr -i "$last"
else
    echo "SKIP: immutable output (chattr +i refused here)" >&2
fi
echo "mounted" >"$work/volume"
if mount --bind "$work/volume" "$last" 2>/dev/null; then
    before=$(listing --all)
    run $(args filter b)
    undone "filter onto a bind-mounted output" "$before" "$last" "Device or resource busy"
    umount "$last"
else
    echo "SKIP: bind-mounted output (mount --bind refused here)" >&2
fi

# --- a failed write names the output the user asked for, not the
# temporary it was written to (stderr through a pipe, which the limit
# spares)
fresh
cp "$flt"/run_classification.txt .
(ulimit -f 0; trap '' XFSZ; exec "$TARSEL" report run_classification.txt sat.txt) \
    2> >(cat >"$work/err") >/dev/null
status=$?
wait
[ "$status" -eq 1 ] || fail "report at 0 KiB: status $status"
got=$(sed -E 's/^\| [0-9]{8} [0-9:.]+ \| FATAL \| //' "$work/err")
want="tarsel report ERROR: [hxbam] text file writer ERROR: could not close file:
  file: sat.txt
  reason: File too large"
[ "$got" = "$want" ] || fail "report at 0 KiB: message: $got"

# --- a move failing (refused, or the folder turned read-only so that the
# undo fails in turn), the run killed before each of its steps, those of
# its undo included,
# then another tool's run into the folder: the earlier set stands whole, no
# earlier file is lost, nothing of the stopped run is left
fresh
inputs filter a
run $(args filter a)
want_a=$(listing)
rm -rf "$work/undo_a" && cp -a "$work/run" "$work/undo_a"
mapfile -t targets < <(moved filter)
for fault in "SLOW_RENAME_FAIL=${targets[1]##*/}" "SLOW_RENAME_FAIL=${targets[-1]##*/}" SLOW_RENAME_FREEZE=1; do
    rm -rf "$work/run" && cp -a "$work/undo_a" "$work/run" && cd "$work/run" || exit 1
    inputs filter b
    rm -f "$work/steps"
    env LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_STEPS="$work/steps" SLOW_RENAME_ERRNO=EBUSY "$fault" \
        "$TARSEL" $(args filter b) >/dev/null 2>&1
    count=$(wc -l <"$work/steps")
    for ((step = 1; step <= count; step++)); do
        label="$fault, SIGKILL before step $step of $count"
        rm -rf "$work/run" && cp -a "$work/undo_a" "$work/run" && cd "$work/run" || exit 1
        inputs filter b
        killed "$label" "$step" SLOW_RENAME_ERRNO=EBUSY "$fault" -- $(args filter b)
        run report run_classification.txt sat.txt
        [ "$status" -eq 0 ] || { fail "$label, then report: status $status: $(cat "$work/err")"; continue; }
        grep -qF "was finished: its earlier outputs were put back" "$work/err" ||
            fail "$label: not said that the earlier set stands: $(cat "$work/err")"
        got=$(listing | grep -v '/sat\.txt ')
        [ "$got" = "$want_a" ] || fail "$label: $(diff <(echo "$want_a") <(echo "$got") | head -6)"
        nothing_left "$label"
    done
done

# --- a plain file under /dev/shm is written through a temporary: a failed
# run leaves it as it was, a finished one replaces it whole
if [ -d /dev/shm ] && shm=$(mktemp -d /dev/shm/tarsel-test.XXXXXX); then
    trap 'rm -rf "$work" "$shm"' EXIT
    cp "$flt"/run_classification.txt "$shm"/
    echo old >"$shm/sat.txt"
    # stderr through a pipe, which the limit spares.
    (ulimit -f 0; trap '' XFSZ; exec "$TARSEL" report "$shm/run_classification.txt" "$shm/sat.txt") \
        2> >(cat >"$work/err") >/dev/null
    status=$?
    wait
    [ "$status" -eq 1 ] || fail "/dev/shm output, failed run: status $status: $(cat "$work/err")"
    [ "$(cat "$shm/sat.txt")" = old ] || fail "/dev/shm output, failed run: $(head -c 200 "$shm/sat.txt")"
    [ "$(ls "$shm")" = "$(printf 'run_classification.txt\nsat.txt')" ] ||
        fail "/dev/shm output, failed run: left $(ls "$shm")"
    "$TARSEL" report "$shm/run_classification.txt" "$shm/sat.txt" >"$work/out" 2>"$work/err" ||
        fail "/dev/shm output: $(cat "$work/err")"
    [ -f "$shm/sat.txt" ] && [ "$(head -c 3 "$shm/sat.txt")" != old ] ||
        fail "/dev/shm output: not replaced"
    [ "$(ls "$shm" | wc -l)" -eq 2 ] || fail "/dev/shm output: left $(ls "$shm")"
else
    echo "SKIP: /dev/shm output (no /dev/shm here)" >&2
fi

exit $((failures > 0))
