#!/usr/bin/env bash
# The record of a run's moves (appended to the run's journal,
# ".tarsel-run.XXXXXXXXXXXX" beside the lock file) is trusted only as far as
# it deserves: followed only by its own account, where it was made, whole
# and unchanged; files named by an identity that a rewrite changes; written
# under every umask and lock-file owner, and never into the lock file; kept
# while anything it names is left.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
source "$libdir/publication.bash"
source "$libdir/accounts.bash"

# journal [FOLDER]: the name of the one journal in FOLDER (.) that holds a
# record, as a stopped run leaves it; empty where none does.
journal() {
    local file found=
    for file in "${1:-.}"/.tarsel-run.????????????; do
        grep -qa '^run'$'\t' "$file" 2>/dev/null && found+="${file##*/} "
    done
    [ "$(wc -w <<<"$found")" -le 1 ] || fail "more than one journal with a record in ${1:-.}: $found"
    echo "${found% }"
}
# at FILE: where the record starts in the journal FILE.
at() { grep -ba -m1 '^#' "$1" | cut -d: -f1; }

# said LABEL TEXT: the last run warned TEXT.
said() { grep -qF "| WARN | $2" "$work/err" || fail "$1: not said '$2': $(cat "$work/err")"; }
# identity FILE: its identity as a record writes it.
identity() { stat -c '%d:%i:%s:%.9Y:%.9W' "$1"; }
# seal: the record body on standard input (its run, folder and output
# lines), made whole (end line, open outcome), as a run would write it.
seal() {
    python3 -c '
import sys
def fnv(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h
body = sys.stdin.buffer.read()
checksum = fnv(body)
body += b"end\t%d\t%s\n" % (len(body), checksum.encode())
word = "open   "
body += b"outcome\t%s\t%s\n" % (word.encode(), fnv((checksum + "\t" + word).encode()).encode())
sys.stdout.buffer.write(body)'
}
# reseal FILE: the record in the journal FILE, edited, made whole again,
# what the journal lists before it as it was.
reseal() {
    { sed -n '/^#/q; p' "$1" && sed -n '/^#/,$p' "$1" | sed -n '/^end\t/q; p' | seal; } >"$1.new" &&
        cat "$1.new" >"$1" && rm "$1.new"
}

want_b=$(reference filter b)
fresh
inputs filter a
run $(args filter a)
rm -rf "$work/whole" && cp -a "$work/run" "$work/whole"
earlier() { rm -rf "$work/run" && cp -a "$work/whole" "$work/run" && cd "$work/run" || exit 1; }
before_whole=$(cd "$work/whole" && listing)

# --- a file written at an output's or a kept name after a kill, in place
# (its inode kept) or anew (removed first), also where nothing stood
# before: it is not the stopped run's, and stays; the message tells what
# was left. Also the last output written
# over after every move: the new set stands, that file as written.
for case in "place output" "anew output" "place kept" "anew kept" "place last" "anew new"; do
    set -- $case
    label="a file written $1 at an $2's name"
    earlier
    if [ "$2" = new ]; then
        # Where nothing stood before: the run's first two moves made.
        fresh
        inputs filter b
        killed "$label" 3 -- $(args filter b)
        record=$(journal)
        file=$(awk -F '\t' '$1 == "output" { print $3; exit }' "$record")
    elif [ "$2" = last ]; then
        killed "$label" 13 -- $(args filter b)
        record=$(journal)
        file=$(awk -F '\t' '$1 == "output" { name = $3 } END { print name }' "$record")
    else
        killed "$label" 9 -- $(args filter b)
        record=$(journal)
        line=$(awk -F '\t' '$1 == "output" { print; exit }' "$record")
        if [ "$2" = output ]; then file=$(cut -f 3 <<<"$line"); else file=$(cut -f 4 <<<"$line"); fi
    fi
    [ -e "$file" ] || { fail "$label: no $file"; continue; }
    sleep 0.01
    if [ "$1" = place ]; then echo "the user's" >"$file"; else rm "$file" && echo "the user's" >"$file"; fi
    run report run_classification.txt sat.txt
    [ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
    [ "$(cat "$file")" = "the user's" ] || fail "$label: the file written there went"
    if [ "$2" = last ]; then
        said "$label" "a run stopped during its moves into '.' was finished: its new outputs stand"
    else
        said "$label" "a run stopped during its moves into '.' was finished in part: its earlier set stands but for the files changed since"
        ! grep -qF "its earlier outputs were put back" "$work/err" || fail "$label: a whole set claimed"
    fi
    [ ! -e "$record" ] || fail "$label: record left"
done

# --- under a umask of 002, in a sticky folder whose lock file another
# account left behind: the run records its moves in a file of its own and a
# kill is finished whole; a run that can write no record (a full disk) says
# so before its moves
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    earlier
    chmod 755 "$work" && chmod 1777 "$work/run"
    touch .tarsel.lock && chown nobody .tarsel.lock && chmod 644 .tarsel.lock
    killed "another account's lock file" 9 -- $(args filter b)
    record=$(journal)
    [ "$(stat -c %U:%a "$record")" = root:600 ] || fail "another account's lock file: no record: $(ls -la)"
    run report run_classification.txt sat.txt
    [ "$status" -eq 0 ] || fail "another account's lock file: status $status: $(cat "$work/err")"
    said "another account's lock file" "a run stopped during its moves into '.' was finished: its earlier outputs were put back"
    [ "$(listing | grep -v '/sat\.txt ')" = "$before_whole" ] || fail "another account's lock file: not put back"
    nothing_left "another account's lock file"
    chmod 700 "$work"
else
    echo "SKIP: another account's lock file (not root, or no setpriv or nobody)" >&2
fi
# --- a FIFO at the lock file's name, so that no run can lock the folder:
# the moves are recorded all the same, in the run's journal. Killed
# during them, the run leaves its record; a later run that cannot lock the
# folder either names what it holds and goes on, and once the folder can be
# locked the next run finishes the stopped one.
earlier
mkfifo .tarsel.lock
killed "no lock" 9 -- $(args filter b)
record=$(journal)
[ -n "$record" ] && [ -f "$record" ] || fail "no lock: no record: $(ls -A)"
run report run_classification.txt sat.txt
[ "$status" -eq 0 ] || fail "no lock: status $status: $(cat "$work/err")"
said "no lock" "a run stopped during its moves into '.', whose lock it did not hold either: its record './$record' stays until a run that holds the lock of '.' finishes it; it names $(pwd -P)/"
[ "$(grep -c 'whose lock it did not hold either' "$work/err")" -eq 1 ] || fail "no lock: said again: $(cat "$work/err")"
[ -f "$record" ] || fail "no lock: the record went without the lock"
rm .tarsel.lock
run report run_classification.txt sat.txt
[ "$status" -eq 0 ] || fail "no lock, then the lock: status $status: $(cat "$work/err")"
said "no lock, then the lock" "a run stopped during its moves into '.' was finished: its earlier outputs were put back"
[ "$(listing | grep -v '/sat\.txt ')" = "$before_whole" ] || fail "no lock, then the lock: not put back"
nothing_left "no lock, then the lock"

earlier
LD_PRELOAD="$RECORD_FAULTS" RECORD_FAULT=write "$TARSEL" $(args filter b) >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "full disk: status $status: $(cat "$work/err")"
[ "$(grep -c 'are not recorded' "$work/err")" -eq 1 ] &&
    said "full disk" "the moves into '.' are not recorded (No space left on device): should the run stop during them, the next run cannot finish them" ||
    fail "full disk: $(cat "$work/err")"
[ "$(listing)" = "$want_b" ] || fail "full disk: not published"
nothing_left "full disk"

# --- a run into two folders killed between its two record writes: no move
# was made; a run into the folder without a record, then one into the
# folder with it, leave nothing of it in either
fresh
mkdir t i
cp "$flt"/run_classification.txt "$flt"/run_junctions.txt t/ && cp "$flt"/run.gtf i/
LD_PRELOAD="$RECORD_FAULTS" RECORD_KILL=2 "$TARSEL" filter t/run_classification.txt -i i/run.gtf >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 137 ] || fail "between record writes: status $status: $(cat "$work/err")"
if [ -n "$(journal t)" ]; then with=t without=i; else with=i without=t; fi
[ -n "$(journal "$with")" ] && [ -z "$(journal "$without")" ] &&
    [ -n "$(compgen -G "$without/.tarsel-run.*")" ] || fail "between record writes: journals: $(ls -a t i)"
# The run into the folder without a record finds the stopped run's
# journal there, which names the other folder: it finishes the record
# there, so the run after has nothing left to say.
run report t/run_classification.txt "$without/sat.txt"
[ "$status" -eq 0 ] || fail "between record writes, run into '$without': status $status: $(cat "$work/err")"
grep -qF "| WARN | a run stopped before its moves into " "$work/err" || fail "between record writes: $(cat "$work/err")"
run report t/run_classification.txt "$with/sat2.txt"
[ "$status" -eq 0 ] || fail "between record writes, run into '$with': status $status: $(cat "$work/err")"
[ -z "$(find . -name '*filtered*')" ] || fail "between record writes: outputs published: $(find . -name '*filtered*')"
nothing_left "between record writes"

# --- a record cut at a sample of points, the run stopped before its first
# step: the earlier set stands, and nothing of the stopped run is left (the
# temporaries the record names go by it, the others by the run's journal).
# Cut only after what the journal lists: the record is written last, in one
# write.
earlier
killed "cut" 1 -- $(args filter b)
record=$(journal)
size=$(($(stat -c %s "$record") - $(at "$record")))
for cut in 0 40 $((size / 3)) $((size / 2)) $((size - 60)) $((size - 40)) $((size - 10)); do
    label="record cut at byte $cut of $size"
    earlier
    killed "$label" 1 -- $(args filter b)
    record=$(journal)
    truncate -s $(($(at "$record") + cut)) "$record"
    before=$(listing --all | grep -v '/\.tarsel')
    run report run_classification.txt sat.txt
    [ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
    want=$(echo "$before" | grep -v '\.tmp\.')
    got=$(listing --all | grep -v '/\.tarsel\|/sat\.txt ')
    [ "$got" = "$want" ] || fail "$label: $(diff <(echo "$want") <(echo "$got") | head -6)"
    [ ! -e "$record" ] || fail "$label: record left"
done

# --- a record cut after some of its moves (its kept names stand, outputs
# hold new files) is damage, not a record cut while written: refused like
# any edit below
earlier
killed "cut after moves" 9 -- $(args filter b)
record=$(journal)
size=$(($(stat -c %s "$record") - $(at "$record")))
for cut in $((size / 2)) $((size - 60)); do
    label="record cut after moves at byte $cut of $size"
    earlier
    killed "$label" 9 -- $(args filter b)
    record=$(journal)
    truncate -s $(($(at "$record") + cut)) "$record"
    before=$(listing --all | grep -v '/\.tarsel\.lock')
    run $(args filter a)
    [ "$status" -eq 1 ] || fail "$label: status $status: $(cat "$work/err")"
    grep -qF "  reason: the record is damaged (it lacks its end line, yet what it names shows moves made)" "$work/err" &&
        grep -qF "  left: ./run_classification.filtered_lite_classification.txt.tarsel-earlier." "$work/err" ||
        fail "$label: message: $(cat "$work/err")"
    [ "$(listing --all | grep -v '/\.tarsel\.lock')" = "$before" ] || fail "$label: files changed"
done

# --- an edited record is not followed: nothing changes, a run into the
# outputs it names ends 1 naming the record, what is wrong and how to
# mend; a run into other names of the folder is warned, and goes on
for edit in checksum crlf nul name outcome overflow folder twice; do
    label="record edited ($edit)"
    earlier
    killed "$label" 9 -- $(args filter b)
    record=$(journal)
    case $edit in
        checksum) sed -i 's/^\(end\t[0-9]*\t\).\{16\}/\10123456789abcdef/' "$record" ;;
        crlf) sed -i 's/$/\r/' "$record" ;;
        nul) printf '\0' | dd of="$record" bs=1 seek=$(($(at "$record") + 300)) conv=notrunc status=none ;;
        name) sed -i '0,/^output/s/^\(output\t1\t\)/\1..\//' "$record" && reseal "$record" ;;
        outcome) sed -i 's/^outcome\topen   /outcome\tnew    /' "$record" ;;
        overflow) sed -i 's/^\(folder\t1\t[^\t]*\t\)[0-9]*:/\118446744073709551616:/' "$record" && reseal "$record" ;;
        folder) sed -i '0,/^output/s/^output\t1\t/output\t5\t/' "$record" && reseal "$record" ;;
        twice) sed -i '0,/^output/{/^output/p}' "$record" && reseal "$record" ;;
    esac
    before=$(listing --all)
    run report run_classification.txt sat.txt
    [ "$status" -eq 0 ] || fail "$label, another output: status $status: $(cat "$work/err")"
    [ "$(grep -cF "| WARN | the record './$record' is not followed: it is damaged (" "$work/err")" -eq 1 ] ||
        fail "$label, another output: warning: $(cat "$work/err")"
    rm -f sat.txt
    [ "$(listing --all | grep -v '/\.tarsel\.lock')" = "$(echo "$before" | grep -v '/\.tarsel\.lock')" ] ||
        fail "$label, another output: files changed"
    run $(args filter a)
    [ "$status" -eq 1 ] || fail "$label: status $status: $(cat "$work/err")"
    grep -qF "could not finish a run stopped during its moves into '.'" "$work/err" &&
        grep -qxF "  file: ./$record" "$work/err" &&
        grep -qF "  reason: the record is damaged (" "$work/err" &&
        grep -qF "  to mend: look at the files it names" "$work/err" ||
        fail "$label: message: $(cat "$work/err")"
    [ "$(listing --all | grep -v '/\.tarsel\.lock')" = "$(echo "$before" | grep -v '/\.tarsel\.lock')" ] ||
        fail "$label: files changed"
done

# --- a record in a folder moved or copied since: not followed there, said
# so, the original untouched
for how in mv cp; do
    label="folder ${how}'d after a kill"
    earlier
    killed "$label" 9 -- $(args filter b)
    cd "$work" || exit 1
    rm -rf moved
    if [ "$how" = mv ]; then mv run moved; else cp -a run moved; fi
    original=$(cd run 2>/dev/null && listing --all)
    cd moved || exit 1
    before=$(listing --all)
    run report run_classification.txt sat.txt
    [ "$status" -eq 1 ] || fail "$label: status $status: $(cat "$work/err")"
    grep -qF "  reason: the record was made for '$work/run' and was copied or moved here; it is not followed here" "$work/err" ||
        fail "$label: message: $(cat "$work/err")"
    [ "$(listing --all | grep -v '/\.tarsel\.lock')" = "$(echo "$before" | grep -v '/\.tarsel\.lock')" ] ||
        fail "$label: files changed"
    [ "$how" = mv ] || [ "$(cd "$work/run" && listing --all)" = "$original" ] || fail "$label: the original changed"
    cd "$work" && rm -rf moved
done

# --- a record with a second link (a snapshot made with `cp -al`): not
# followed, said with the command that gives it a name of its own; that
# command, run as shown, lets the next run finish the stopped one
earlier
killed "second link" 9 -- $(args filter b)
record=$(journal)
ln "$record" "$work/snapshot.record"
run report run_classification.txt sat.txt
[ "$status" -eq 0 ] || fail "second link: status $status: $(cat "$work/err")"
said "second link" "the record './$record' is not followed: it has 2 links, where a record has one"
advice=$(grep -o '`cp -p [^`]*`' "$work/err" | head -1 | tr -d '`')
[ "$advice" = "cp -p -- ./$record ./$record.copy && mv -- ./$record.copy ./$record" ] ||
    fail "second link: advice '$advice': $(cat "$work/err")"
eval "$advice"
run report run_classification.txt sat.txt
said "second link, then a name of its own" "a run stopped during its moves into '.' was finished: its earlier outputs were put back"
nothing_left "second link"
rm -f "$work/snapshot.record" sat.txt

# --- a folder reached through a link and "..": the record names the folder
# the kernel reaches (a/t), not the text tidied (t), which stays untouched
fresh
mkdir -p a/b a/t t
ln -s a/b sym
cp "$flt"/run_classification.txt .
run report run_classification.txt a/t/sat.txt
echo "not the run's" >t/sat.txt
before=$(listing)
killed "link and .." 2 -- report run_classification.txt sym/../t/sat.txt
record=$(journal a/t)
[ -n "$record" ] && grep -qF "$(cd a/t && pwd -P)" "a/t/$record" || fail "link and ..: record: $(cat "a/t/$record" 2>&1)"
run report run_classification.txt a/t/sat2.txt
[ "$status" -eq 0 ] || fail "link and ..: status $status: $(cat "$work/err")"
said "link and .." "a run stopped during its moves into 'a/t' was finished: its earlier outputs were put back"
[ "$(listing | grep -v '/sat2\.txt ')" = "$before" ] || fail "link and ..: $(listing)"
nothing_left "link and .."

# --- a lock file that is a hard link of another file: that file is never
# written nor emptied
earlier
echo "another file" >"$work/other"
ln "$work/other" .tarsel.lock
killed "hard-linked lock file" 9 -- $(args filter b)
run report run_classification.txt sat.txt
[ "$status" -eq 0 ] || fail "hard-linked lock file: status $status: $(cat "$work/err")"
[ "$(cat "$work/other")" = "another file" ] || fail "hard-linked lock file: the other file changed"
rm -f "$work/other" .tarsel.lock

# --- the outcome cannot be written (a full disk): said, the record stays,
# and the next run of another tool, once the last output was gzipped,
# keeps the other outputs
fresh
inputs filter b
LD_PRELOAD="$RECORD_FAULTS" RECORD_FAULT=outcome "$TARSEL" $(args filter b) >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "outcome not written: status $status: $(cat "$work/err")"
record=$(journal)
said "outcome not written" "the outcome of the moves into '.' could not be written into their record './$record' (No space left on device): the record stays"
last=$(awk -F '\t' '$1 == "output" { name = $3 } END { print name }' "$record")
gzip "$last"
run report run_classification.txt sat.txt
[ "$status" -eq 0 ] || fail "outcome not written, then report: status $status: $(cat "$work/err")"
said "outcome not written, then report" "a run stopped during its moves into '.' was finished: its new outputs stand"
[ "$(find . -name '*filtered*' | wc -l)" -eq 6 ] || fail "outcome not written: outputs gone: $(ls)"
nothing_left "outcome not written"

# --- a kept name made immutable: the record cannot be finished; every
# leftover named, "immutable" said, the record kept; once it may be
# changed again, the next run finishes it
earlier
killed "immutable" 13 -- $(args filter b)
record=$(journal)
kept=$(compgen -G '*.tarsel-earlier.*' | head -1)
if chattr +i "$kept" 2>/dev/null; then
    run report run_classification.txt sat.txt
    [ "$status" -eq 1 ] || fail "immutable: status $status: $(cat "$work/err")"
    grep -qxF "  file: ./$kept" "$work/err" && grep -qxF "  reason: it is immutable (\`chattr -i\` on it mends it)" "$work/err" &&
        grep -qxF "  left: ./$record (the record)" "$work/err" ||
        fail "immutable: message: $(cat "$work/err")"
    named=$(sed -n 's|^  left: \./\([^ ]*\).*|\1|p' "$work/err" | LC_ALL=C sort)
    left=$(find . -name '*.tmp.*' -o -name '*.tarsel-earlier.*' -o -name '.tarsel-run.*' | sed 's|^\./||' | LC_ALL=C sort)
    [ "$named" = "$left" ] || fail "immutable: left unnamed: $(diff <(echo "$named") <(echo "$left"))"
    chattr -i "$kept"
    run report run_classification.txt sat.txt
    [ "$status" -eq 0 ] || fail "immutable, then writable: status $status: $(cat "$work/err")"
    said "immutable, then writable" "a run stopped during its moves into '.' was finished: its new outputs stand"
    nothing_left "immutable, then writable"
else
    echo "SKIP: an immutable kept name (chattr +i not allowed here)" >&2
fi

# --- a folder made immutable during the last move: the run names every
# leftover and keeps the record; once the folder may be written again, the
# next run finishes it
fresh
cp "$flt"/run_classification.txt .
run report run_classification.txt sat.txt
before=$(listing)
if chattr +i . 2>/dev/null && chattr -i .; then
    rm -f "$work/moves"
    set -m
    # The folder must turn immutable while the moves still run: each held
    # long enough that a busy machine's polling and chattr fit in it.
    SLOWED_MS=3000 slowed "$work/moves" report run_classification.txt sat.txt >"$work/out" 2>"$work/err" &
    pid=$!
    set +m
    within 30 moves_begun "$work/moves" 1 || fail "immutable folder: no move seen"
    chattr +i .
    wait "$pid"
    status=$?
    chattr -i .
    [ "$status" -eq 1 ] || fail "immutable folder: status $status: $(cat "$work/err")"
    record=$(journal)
    said "immutable folder" "the record './$record' stays while files it names are left: the next run into '.' removes them"
    named=$(sed -nE 's/^  not removed: \.?\/?(.*): [^:]*$/\1/p
        s/.*\| WARN \| the record '"'"'\.\/(.*)'"'"' stays while files it names are left: .*/\1/p' "$work/err" | LC_ALL=C sort)
    left=$(find . -name '*.tmp.*' -o -name '*.tarsel-earlier.*' -o -name '.tarsel.lock' -o -name '.tarsel-run.*' |
        sed 's|^\./||' | LC_ALL=C sort)
    [ "$named" = "$left" ] || fail "immutable folder: left unnamed: $(diff <(echo "$named") <(echo "$left"))"
    [ -s "$record" ] || fail "immutable folder: no record kept"
    run report run_classification.txt sat.txt
    [ "$status" -eq 0 ] || fail "immutable folder, then writable: status $status: $(cat "$work/err")"
    said "immutable folder, then writable" "a run stopped during its moves into '.' was finished: its earlier outputs were put back"
    nothing_left "immutable folder, then writable"
else
    echo "SKIP: an immutable folder (chattr +i not allowed here)" >&2
fi

# --- a run into one folder that finishes a two-folder run lets go of the
# other folder before its own moves: killed in them, its record names its
# own folder only, and the next run into the other folder finds nothing
two_stopped() {  # two_stopped: a filter run into t and i killed in its moves
    fresh
    mkdir t i
    cp "$flt"/run_classification.txt "$flt"/run_junctions.txt t/ && cp "$flt"/run.gtf i/
    "$TARSEL" filter t/run_classification.txt -i i/run.gtf >/dev/null 2>&1 || fail "own folders: run a"
    killed "own folders" 9 -- filter t/run_classification.txt -i i/run.gtf --mono-exon
}
# The finishing run's steps: the stopped run's, then its own move, last.
two_stopped
rm -f "$work/steps"
LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_STEPS="$work/steps" "$TARSEL" report t/run_classification.txt t/sat.txt >/dev/null 2>&1 ||
    fail "own folders: steps"
count=$(wc -l <"$work/steps")
two_stopped
killed "own folders, the finishing run" "$count" -- report t/run_classification.txt t/sat.txt
record=$(journal t)
[ -n "$record" ] && [ -z "$(compgen -G 'i/.tarsel-run.*')" ] || fail "own folders: journals: $(ls -a t i)"
[ "$(grep -c '^folder'$'\t' "t/$record")" -eq 1 ] && grep -qF "$(cd t && pwd -P)" "t/$record" ||
    fail "own folders: record: $(cat "t/$record")"
run report t/run_classification.txt i/sat.txt
[ "$status" -eq 0 ] || fail "own folders, then a run into i: status $status: $(cat "$work/err")"
! grep -qF "stopped" "$work/err" || fail "own folders, then a run into i: $(cat "$work/err")"
nothing_left "own folders, then a run into i" i

# --- root follows no record of another account's: a forged journal in a
# sticky folder changes nothing of a third account's files; the writer's
# own run may not change them either
if nobody_ready "records of other accounts" TARSEL SLOW_RENAME; then
    as() { local uid=$1; shift; setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"; }
    # made STATUS STEP: fails naming the set-up step STEP unless its
    # STATUS is 0.
    made() { [ "$1" -eq 0 ] || fail "$label: could not $2 (status $1)"; }
    name=.tarsel-run.AbCdEf012345
    label="forged journal"
    fresh
    chmod 755 "$work" && chmod 1777 "$work/run"
    cp "$flt"/run_classification.txt . && chmod 644 run_classification.txt
    as 61234 sh -c 'echo "the third account'"'"'s" >victim.txt'
    made $? "write victim.txt as uid 61234"
    as 61234 sh -c 'echo "its earlier file" >victim.txt.tarsel-earlier.AAAAAA'
    made $? "write victim.txt.tarsel-earlier.AAAAAA as uid 61234"
    victim=$(identity victim.txt)
    kept=$(identity victim.txt.tarsel-earlier.AAAAAA)
    printf 'run\tAbCdEf012345\nfolder\t1\t%s\t%s\noutput\t1\tvictim.txt\t-\t-\tvictim.txt.tmp.AAAAAA\t%s\noutput\t1\tvictim.txt\tvictim.txt.tarsel-earlier.AAAAAA\t%s\tvictim.txt.tmp.BBBBBB\t%s\n' \
        "$(pwd -P)" "$(stat -c %d:%i .)" "$victim" "$kept" "$victim" |
        seal | as 65534 sh -c "cat >$name && chmod 600 $name"
    made $? "write the journal $name as nobody"
    before=$(listing --all | grep -v "/\.tarsel")
    run report run_classification.txt sat.txt
    [ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
    [ "$(listing --all | grep -v "/\.tarsel\|/sat\.txt ")" = "$before" ] || fail "$label: files changed"
    # Said once, however often the run settles the folder.
    [ "$(grep -c "| WARN | a run of nobody stopped" "$work/err")" -eq 1 ] ||
        fail "$label: not said once: $(cat "$work/err")"
    said "$label" "a run of nobody stopped during its moves into '.'; a tarsel run by nobody there finishes it"
    ! grep -q "given back" "$work/err" || fail "$label: adoption advised: $(cat "$work/err")"
    [ -f "$name" ] || fail "$label: nobody's journal went"
    as 65534 "$TARSEL" report run_classification.txt sat2.txt >"$work/out" 2>"$work/err"
    status=$?
    # It names victim.txt twice: damage, and not an output of this run's,
    # so warned of and left.
    [ "$status" -eq 0 ] || fail "$label, nobody's run: status $status: $(cat "$work/err")"
    said "$label, nobody's run" "the record './$name' is not followed: it is damaged (line 4 names 'victim.txt' again)"
    rm -f sat2.txt
    [ "$(listing --all | grep -v "/\.tarsel\|/sat\.txt ")" = "$before" ] || fail "$label, nobody's run: files changed"
    chmod 700 "$work"

    # What stands at a journal's name that is no journal of the running
    # account's (a FIFO, a folder, a link, a file of a third account's) is
    # left as it is, and told as no stopped run.
    for kind in fifo folder link third; do
        label="$kind at a journal's name"
        fresh
        case $kind in
            fifo) mkfifo "$name" ;;
            folder) mkdir "$name" ;;
            link) ln -s /etc/passwd "$name" ;;
            third) echo x >"$name" && chown 61234 "$name" ;;
        esac
        standing=$(stat -c '%F %U %s' "$name")
        cp "$flt"/run_classification.txt .
        run report run_classification.txt sat.txt
        [ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
        [ "$(stat -c '%F %U %s' "$name")" = "$standing" ] || fail "$label: changed: $(ls -la)"
        ! grep -qF "stopped" "$work/err" || fail "$label: told as a stopped run: $(cat "$work/err")"
    done

    # A journal its owner made read-only: the mode named, and the fix; one
    # given to another account: left to that account, nothing changed; given
    # back, it is finished.
    fresh
    chmod 755 "$work" && chmod 777 "$work/run"
    inputs filter a
    chmod 644 *
    label="read-only record"
    as 65534 "$TARSEL" $(args filter a) >"$work/out" 2>"$work/err"
    made $? "run filter as nobody: $(cat "$work/err")"
    as 65534 env LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_STEPS=/dev/null SLOW_RENAME_KILL=9 \
        "$TARSEL" $(args filter b) >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 137 ] || fail "$label: nobody's run b, meant to be killed before step 9, ended $status: $(cat "$work/err")"
    record=$(journal)
    chmod 444 "$record"
    before=$(listing --all | grep -v '/\.tarsel\.lock')
    as 65534 "$TARSEL" report run_classification.txt sat.txt >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 1 ] || fail "read-only record: status $status: $(cat "$work/err")"
    grep -qxF "  reason: its mode is 0444: its owner may not write it" "$work/err" &&
        grep -qxF "  \`chmod 600 ./$record\` lets the next run of nobody finish the stopped run" "$work/err" ||
        fail "read-only record: message: $(cat "$work/err")"
    [ "$(listing --all | grep -v '/\.tarsel\.lock')" = "$before" ] || fail "read-only record: files changed"
    chmod 600 "$record" && chown 61234 "$record"
    before=$(listing --all | grep -v '/\.tarsel\.lock\|/sat\.txt ')
    as 65534 "$TARSEL" report run_classification.txt sat.txt >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 0 ] || fail "record given away: status $status: $(cat "$work/err")"
    [ "$(listing --all | grep -v '/\.tarsel\.lock\|/sat\.txt ')" = "$before" ] ||
        fail "record given away: files changed"
    ! grep -qF "stopped" "$work/err" || fail "record given away: $(cat "$work/err")"
    chown 65534 "$record"
    as 65534 "$TARSEL" report run_classification.txt sat.txt >"$work/out" 2>"$work/err"
    said "record given back" "a run stopped during its moves into '.' was finished: its earlier outputs were put back"
    nothing_left "record given back"
    chmod 700 "$work"
fi

exit $((failures > 0))
