# Shared by the scripts that watch runs publish their outputs or clean up
# after themselves (sourced after harness.bash, from its $libdir; not run on
# its own): the test data, two runs of each tool whose outputs differ in
# every file, the folders they leave listed, and tarsel with its moves
# slowed.
cls="$TESTDATA/classify"
tools="$TESTDATA/tools"
flt="$TESTDATA/filter"
# The preloaded libraries come before the sanitizer's runtime.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# Two runs of each tool whose outputs differ in every file.
grep -v 'transcript_id "PB.1.1"' "$cls/isoforms.gtf" >"$work/isoforms_a.gtf"
{ echo "##run: a"; cat "$tools/genes.gtf"; } >"$work/genes_a.gtf"
{ echo "##run: b, with a longer header"; cat "$tools/genes.gtf"; } >"$work/genes_b.gtf"
args() {  # args TOOL RUN: the command line of run a or b
    case $1.$2 in
        classify.a) echo classify "$work/isoforms_a.gtf" "$cls/annotation.gtf" "$cls/genome.fa" -j 1 -d out -o ex ;;
        classify.b) echo classify "$cls/isoforms.gtf" "$cls/annotation.gtf" "$cls/genome.fa" -j 1 -d out -o ex ;;
        filter.a) echo filter run_classification.txt -i run.gtf ;;
        filter.b) echo filter run_classification.txt -i run.gtf --mono-exon ;;
        prepare.*) echo prepare genes.gtf peaks.bed genome.fa ;;
    esac
}
inputs() {  # inputs TOOL RUN: the inputs in the working folder
    case $1 in
        filter) cp "$flt"/run_classification.txt "$flt"/run_junctions.txt "$flt"/run.gtf . ;;
        prepare) cp "$work/genes_$2.gtf" genes.gtf && cp "$tools/peaks.bed" "$tools/genome.fa" . ;;
    esac
}
fresh() {  # fresh: an empty working folder
    rm -rf "$work/run" && mkdir "$work/run" && cd "$work/run" || exit 1
}

# listing [--all]: every file below the folder with its content, the
# report's uuid masked (it differs from run to run); with --all every name,
# folders and links too, with its kind, for the checks that a folder stands
# as it was.
listing() {
    local f
    if [ "${1-}" = --all ]; then find . -mindepth 1; else find . -type f; fi | LC_ALL=C sort |
        while read -r f; do
            if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"
            elif [ -d "$f" ]; then echo "$f/"
            else echo "$f $(sed 's/"uuid": "[^"]*"/"uuid": "UUID"/' "$f" | cksum)"; fi
        done
}
# reference TOOL RUN: the folder a plain run leaves, listed.
reference() {
    rm -rf "$work/ref" && mkdir "$work/ref" && cd "$work/ref" || exit 1
    inputs "$1" "$2"
    run $(args "$1" "$2")
    [ "$status" -eq 0 ] || fail "$1 run $2: status $status: $(cat "$work/err")"
    listing
}

# slowed LOG ARGS...: tarsel with every move of an output held 400 ms (or
# SLOWED_MS), the targets written to LOG as each move begins. Started in the
# background, so that exec makes the job tarsel itself, which the signals
# then reach.
slowed() {
    local log=$1
    shift
    LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_LOG="$log" SLOW_RENAME_MS="${SLOWED_MS:-400}" exec "$TARSEL" "$@"
}
# within SECONDS COMMAND...: true once COMMAND succeeds, polled for up to
# SECONDS.
within() {
    local i limit=$(($1 * 100))
    shift
    for ((i = 0; i < limit; i++)); do
        "$@" && return 0
        sleep 0.01
    done
    return 1
}
moves_begun() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }  # moves_begun LOG N

# abort_at_third_move MS ARGS...: tarsel with every move of an output held
# MS ms (the targets logged to $work/moves), ended by SIGABRT, which nothing
# defers, once its third move has begun; fails unless it ended by that
# signal (status 134). False, starting nothing, where SIGABRT cannot end a
# run here (said).
abort_at_third_move() {
    local ms=$1 pid
    shift
    can_signal ABRT "SIGABRT during the moves" || return 1
    rm -f "$work/moves"
    set -m
    LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_LOG="$work/moves" SLOW_RENAME_MS="$ms" \
        "$TARSEL" "$@" >"$work/out" 2>"$work/err" &
    pid=$!
    set +m
    within 30 moves_begun "$work/moves" 3 || fail "SIGABRT: no third move seen"
    kill -s ABRT "$pid"
    wait "$pid"
    status=$?
    [ "$status" -eq 134 ] || fail "SIGABRT: status $status: $(cat "$work/err")"
}

# nothing_left LABEL [FOLDER]: no temporary, kept name, scratch folder,
# lock file or record.
nothing_left() {
    local left
    left=$(find "${2:-.}" -name '*.tmp.*' -o -name '*.tarsel-earlier.*' -o -name '.tarsel*' | tr '\n' ' ')
    [ -z "$left" ] || fail "$1: left $left"
}
# killed LABEL STEP [SETTINGS...] -- ARGS...: tarsel ARGS ended by SIGKILL
# before step STEP of its moves.
killed() {
    local label=$1 step=$2 settings=()
    shift 2
    while [ "$1" != -- ]; do settings+=("$1"); shift; done
    shift
    env "${settings[@]}" LD_PRELOAD="$SLOW_RENAME" SLOW_RENAME_STEPS=/dev/null SLOW_RENAME_KILL="$step" \
        "$TARSEL" "$@" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 137 ] || fail "$label: status $status: $(cat "$work/err")"
}
