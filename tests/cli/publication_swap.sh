#!/usr/bin/env bash
# A run that finishes a stopped one acts only through the folder it holds
# locked: the output folder swapped for a symbolic link to another folder
# while the finishing runs (before its first act, at its first rename, its
# first removal, the removal of the stopped run's scratch folder), or the
# scratch folder, or a folder in it, swapped so, leads none of its acts
# there. The other folder, holding a file at every name the stopped run's
# record names, stays as it was, byte for byte; the stopped run is finished
# in the folder moved away, its earlier set or its new one whole, nothing of
# it left. The finishing run's own output, made after the swap, goes where
# its name then leads.
#
# In the real threat the swap is made by another account that owns the
# output folder's parent, during a run of root's, and the link leads to a
# third account's folder. Run as root with the account nobody at hand, the
# script does so: the parent is nobody's, which makes the swap, and the
# other folder belongs to uid 61234. Else the script's own account makes
# the swap, which the run cannot tell apart. A swap inside the output
# folder (the scratch folder, a folder in it) needs its owner: the script's
# own account makes it always.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
source "$libdir/publication.bash"
source "$libdir/accounts.bash"

third=61234
if nobody_ready "the swap made by another account (nobody) that owns the output folder's parent"; then
    # nobody passes through the scratch folder to its parent folder.
    chmod 755 "$work"
    by_nobody=yes
else
    by_nobody=
fi
# swapper COMMAND...: COMMAND as the account that swaps the output folder.
swapper() { if [ -n "$by_nobody" ]; then as_nobody "$@"; else "$@"; fi; }

# The stopped run's earlier set and its new one, as its folder holds them.
reference classify a >/dev/null
want_a=$(cd out && listing --all)
reference classify b >/dev/null
want_b=$(cd out && listing --all)

# Its steps: a kept name made for each of n outputs (all stood), n moves, n
# kept names removed. Stopped before its move n/2+1, the earlier set is put
# back (kept names moved back, kept names removed, temporaries removed);
# stopped before its second kept name's removal, the new set stands (the
# kept names left removed).
fresh
run $(args classify a)
rm -f "$work/steps"
LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_STEPS="$work/steps" "$TARSEL" $(args classify b) >/dev/null 2>&1 ||
    fail "steps: classify b"
count=$(wc -l <"$work/steps")
n=$((count / 3))
((count == 3 * n && n >= 2)) || fail "steps: $count steps, not three for each output: $(cat "$work/steps")"
mid=$((n + n / 2 + 1))
last=$((2 * n + 2))

# snapshot: every name below the other folder with its kind, mode, inode,
# size, link target, and each file's sha256.
snapshot() {
    (
        cd "$work/victim" || exit 1
        find . -mindepth 1 -printf '%y %m %i %s %p -> %l\n' | LC_ALL=C sort
        find . -type f -exec sha256sum {} + | LC_ALL=C sort -k 2
    )
}

# Each case: the act held, the step the stopped run was killed before,
# what is swapped (out, the scratch folder, a folder in it), the set that
# then stands, and the act the hold is to reach.
cases=(
    "record|$mid|out|earlier|openat .tarsel-run.????????????"
    "rename|$mid|out|earlier|renameat *.tarsel-earlier.*"
    "unlink|$mid|out|earlier|unlinkat *.tarsel-earlier.*"
    "scratch|$mid|out|earlier|openat .tarsel-??????"
    "unlink|$last|out|new|unlinkat *.tarsel-earlier.*"
    "scratch|$mid|scratch|refused|openat .tarsel-??????"
    "scratch|$mid|inner|earlier|openat .tarsel-??????"
)
for case in "${cases[@]}"; do
    IFS='|' read -r at step swapped set act <<<"$case"
    label="swapped $swapped at the finishing's $at, the run killed before step $step of $count"
    fresh
    run $(args classify a)
    killed "$label" "$step" -- $(args classify b)
    scratch=$(cd out && compgen -G '.tarsel-??????')
    journal=$(cd out && compgen -G '.tarsel-run.????????????')
    [ -n "$scratch" ] && [ -n "$journal" ] && [ "$(wc -l <<<"$journal")" -eq 1 ] &&
        grep -q '^outcome' "out/$journal" ||
        { fail "$label: no scratch folder or not one journal holding a record left: $(ls -A out)"; continue; }
    # What a stopped run leaves in its scratch folder, removed with it.
    mkdir "out/$scratch/inner" && echo partial >"out/$scratch/inner/part" && echo partial >"out/$scratch/part"
    # The other folder: a file at every name the record names (contents of
    # their own), the scratch folder with what is in it.
    rm -rf "$work/victim" && mkdir "$work/victim" || exit 1
    (cd out && find . -mindepth 1 ! -name '.tarsel.*' ! -name '.tarsel-run.*' | LC_ALL=C sort) |
        while read -r name; do
            if [ -d "out/$name" ]; then mkdir "$work/victim/$name"
            else echo "the other folder's ${name#./}" >"$work/victim/$name"; fi
        done
    [ -z "$by_nobody" ] || { chown "$third" "$work/victim" && chown nobody "$work/run"; } ||
        fail "$label: could not give the folders to other accounts"
    victim=$(snapshot)
    rm -f "$work/go" "$work/go.reached"
    LD_PRELOAD="$SWAP_HOLD" SWAP_AT="$at" SWAP_UNTIL="$work/go" \
        "$TARSEL" report "$flt/run_classification.txt" out/sat.txt >"$work/out" 2>"$work/err" &
    pid=$!
    if within 60 test -s "$work/go.reached"; then
        [[ $(cat "$work/go.reached") == $act ]] || fail "$label: held at $(cat "$work/go.reached"), not at $act"
        case $swapped in
            out) swapper mv "$work/run/out" "$work/run/out.moved" &&
                swapper ln -s "$work/victim" "$work/run/out" ;;
            scratch) mv "out/$scratch" "$work/run/scratch.moved" && ln -s "$work/victim/$scratch" "out/$scratch" ;;
            inner) mv "out/$scratch/inner" "out/$scratch/inner.moved" &&
                ln -s "$work/victim/$scratch/inner" "out/$scratch/inner" ;;
        esac || fail "$label: could not swap"
    else
        fail "$label: the finishing never reached its $at: $(cat "$work/err")"
    fi
    touch "$work/go"
    wait "$pid"
    status=$?
    # The finishing run's own output goes where its name leads after the
    # swap: into the other folder, out of which it is taken for the check.
    [ "$swapped" != out ] || [ "$set" = refused ] || rm -f "$work/victim/sat.txt"
    [ "$(snapshot)" = "$victim" ] || fail "$label: the other folder changed: $(diff <(echo "$victim") <(snapshot) | head -8)"
    [ "$swapped" = out ] && held=out.moved || held=out
    [ "$(ls -A "$work/run" | tr '\n' ' ')" = "$(
        case $swapped in out) echo "out out.moved " ;; scratch) echo "out scratch.moved " ;; *) echo "out " ;; esac
    )" ] || fail "$label: the working folder holds $(ls -A "$work/run")"
    if [ "$set" = refused ]; then
        # The scratch folder is never entered through the link: the run
        # fails naming it, and the record stays for the next run.
        error_is "$label" "tarsel report ERROR: could not finish a run stopped during its moves into 'out'
  file: out/$scratch
  reason: Not a directory
  left: out/$journal (the record)
  a tarsel run by $(id -un) into the folder finishes the stopped run, once it may change these files"
        [ -L "out/$scratch" ] && grep -q '^outcome' "out/$journal" ||
            fail "$label: the link or the record went: $(ls -A out)"
        rm "out/$scratch" && mv "$work/run/scratch.moved" "out/$scratch"
        run report "$flt/run_classification.txt" out/sat.txt
        [ "$status" -eq 0 ] || fail "$label, the link taken away, then report: status $status: $(cat "$work/err")"
        set=earlier
        rm -f out/sat.txt
    else
        [ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
        [ "$swapped" = out ] || rm -f out/sat.txt
    fi
    case $set in
        earlier) want=$want_a said="its earlier outputs were put back" ;;
        new) want=$want_b said="its new outputs stand" ;;
    esac
    grep -qF "| WARN | a run stopped during its moves into 'out' was finished: $said" "$work/err" ||
        fail "$label: not said that $said: $(cat "$work/err")"
    got=$(cd "$work/run/$held" && listing --all)
    [ "$got" = "$want" ] || fail "$label, $set set: $(diff <(echo "$want") <(echo "$got") | head -8)"
    nothing_left "$label" "$work/run/$held"
done

exit $((failures > 0))
