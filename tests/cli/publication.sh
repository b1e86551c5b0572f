#!/usr/bin/env bash
# Outputs appear all together or not at all, in every tool: a destination
# blocked by a folder, a read-only folder, a full disk at several sizes and
# a refused run each end 1 and leave the folder exactly as it was; a link
# planted at a temporary name is never written through; outputs that name
# an input are refused; classify writes pipes and devices in place.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
cls="$TESTDATA/classify"
tools="$TESTDATA/tools"
flt="$TESTDATA/filter"
seu="$TESTDATA/seurat"
filtered=run_classification.filtered_lite_classification.txt
classify_args=("$cls/isoforms.gtf" "$cls/annotation.gtf" "$cls/genome.fa" -j 1)

# snapshot: every name below the working folder with its kind and content.
snapshot() {
    find . -mindepth 1 | LC_ALL=C sort | while read -r f; do
        if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"
        elif [ -d "$f" ]; then echo "$f/"
        elif [ -p "$f" ]; then echo "$f |"
        else echo "$f $(cksum <"$f")"; fi
    done
}
fresh() {  # fresh KIND: an empty folder with the inputs of one tool
    rm -rf "$work/run" && mkdir "$work/run" && cd "$work/run" || exit 1
    case $1 in
        classify) mkdir one ;;
        filter) cp "$flt"/run_classification.txt "$flt"/run_junctions.txt "$flt"/run.gtf . ;;
        prepare) cp "$tools/genes.gtf" "$tools/peaks.bed" "$tools/genome.fa" . ;;
        seurat) cp "$seu"/molecules.fa "$seu"/groups.txt "$seu"/$filtered . && mkdir -p out/isoforms_seurat out/genes_seurat ;;
        report) cp "$flt"/run_classification.txt . ;;
    esac
}
tool_run() {  # tool_run KIND: the tool's ordinary run on the fresh folder
    case $1 in
        classify) run classify "${classify_args[@]}" -d one -o ex ;;
        filter) run filter run_classification.txt -i run.gtf ;;
        prepare) run prepare genes.gtf peaks.bed genome.fa ;;
        seurat) run make-seurat --dedup molecules.fa -g groups.txt $filtered -d out ;;
        report) run report run_classification.txt sat.txt ;;
    esac
}
# unchanged LABEL BEFORE: the run ended 1 and the folder is as it was.
unchanged() {
    [ "$status" -eq 1 ] || fail "$1: status $status: $(head -c 400 "$work/err")"
    local after
    after=$(snapshot)
    [ "$after" = "$2" ] || fail "$1: files changed: $(diff <(echo "$2") <(echo "$after") | head -8)"
}

# --- a folder at the last output's name: the outputs before it stay unpublished
for blocked in "classify one/ex.summary.txt" "filter run.filtered_lite.gtf" \
               "filter run_classification.filtered.summary.txt" "prepare peaks.sorted.bed.tvi" \
               "prepare genes.sorted.gtf" "seurat out/genes_seurat/matrix.mtx" "report sat.txt"; do
    set -- $blocked
    fresh "$1"
    mkdir "$2"
    before=$(snapshot)
    tool_run "$1"
    unchanged "$1 blocked by folder $2" "$before"
    grep -qF "$2" "$work/err" || fail "$1 blocked by $2: message: $(cat "$work/err")"
done

# --- a read-only folder of the isoforms: filter's GTF cannot be made there
fresh filter
mkdir ro && mv run.gtf ro/ && chmod a-w ro
if [ -w ro ]; then
    echo "SKIP: read-only folder (running as root)" >&2
else
    before=$(snapshot)
    run filter run_classification.txt -i ro/run.gtf
    unchanged "filter with read-only -i folder" "$before"
fi
chmod u+w ro

# --- a link planted at the old temporary name is neither followed nor removed
fresh report
echo keep >keep.txt
ln -s keep.txt sat.txt.tmp
run report run_classification.txt sat.txt
[ "$status" -eq 0 ] || fail "planted link: status $status: $(cat "$work/err")"
[ "$(cat keep.txt)" = keep ] || fail "planted link: keep.txt overwritten"
[ -L sat.txt.tmp ] || fail "planted link: link removed"
[ -s sat.txt ] || fail "planted link: no output"
fresh filter
echo keep >keep.txt
for f in $filtered run_classification.filtered_lite_junctions.txt run_classification.filtered_lite_reasons.txt \
         run.filtered_lite.gtf run_classification.filtered.summary.txt run_classification.filtered.report.json; do
    ln -s keep.txt "$f.tmp"
done
run filter run_classification.txt -i run.gtf
[ "$status" -eq 0 ] || fail "planted links, filter: status $status: $(cat "$work/err")"
[ "$(cat keep.txt)" = keep ] || fail "planted links, filter: keep.txt overwritten"
[ "$(find . -name '*.tmp' -type l | wc -l)" -eq 6 ] || fail "planted links, filter: links changed"
[ -z "$(find . -name '*.tmp.*')" ] || fail "planted links, filter: temporary files left"

# --- an output that names an input is refused before anything is written
refused() {  # refused LABEL OUTPUT INPUT ARGS...
    local label=$1 output=$2 input=$3
    shift 3
    local before
    before=$(snapshot)
    run "$@"
    unchanged "$label" "$before"
    grep -qF "output file '$output' would overwrite input file '$input'" "$work/err" ||
        fail "$label: message: $(cat "$work/err")"
}
fresh prepare
cp peaks.bed peaks.sorted.bed
refused "prepare onto its second input" peaks.sorted.bed peaks.sorted.bed prepare peaks.bed peaks.sorted.bed
fresh report
refused "report onto its table" run_classification.txt run_classification.txt report run_classification.txt run_classification.txt
fresh prepare
refused "sort onto its input" ./peaks.bed peaks.bed sort peaks.bed -o ./peaks.bed
fresh prepare
ln -s peaks.bed peaks.bed.tvi
refused "index onto a link to its input" peaks.bed.tvi peaks.bed index peaks.bed
fresh classify
ln -s "$cls/isoforms.gtf" one/ex_junctions.txt
refused "classify onto a link to its isoforms" one/ex_junctions.txt "$cls/isoforms.gtf" classify "${classify_args[@]}" -d one -o ex
fresh seurat
cp molecules.fa out/ex.info.csv
refused "make-seurat onto its dedup file" ./out/ex.info.csv out/ex.info.csv \
    make-seurat --dedup out/ex.info.csv -g groups.txt $filtered -d ./out -o ex

# --- classify writes pipes and devices in place, like every tool
fresh classify
run classify "${classify_args[@]}" -d ref -o ex
[ "$status" -eq 0 ] || fail "classify reference run: status $status: $(cat "$work/err")"
mkfifo one/ex_classification.txt
cat one/ex_classification.txt >received &
reader=$!
run classify "${classify_args[@]}" -d one -o ex
wait "$reader"
[ "$status" -eq 0 ] || fail "classify into a pipe: status $status: $(cat "$work/err")"
[ -p one/ex_classification.txt ] || fail "classify into a pipe: the pipe was replaced"
sed 's/novelGene_[0-9]*/novelGene/g' received >got
sed 's/novelGene_[0-9]*/novelGene/g' ref/ex_classification.txt >want
cmp -s got want || fail "classify into a pipe: reader got: $(diff got want | head -5)"
cmp -s one/ex_junctions.txt ref/ex_junctions.txt || fail "classify into a pipe: junctions differ"

# --- /dev/stdout, /dev/fd/N redirected to a file: written through the
# shell's descriptor, so ">>" appends and what the shell wrote before and
# after stays (a reopen would truncate the file)
fresh report
run report run_classification.txt sat.txt
[ "$status" -eq 0 ] || fail "report reference run: status $status: $(cat "$work/err")"
cp "$tools/peaks.bed" .
run sort peaks.bed -o sorted.bed
[ "$status" -eq 0 ] || fail "sort reference run: status $status: $(cat "$work/err")"
echo before >log.txt
"$TARSEL" report run_classification.txt /dev/stdout >>log.txt 2>"$work/err" || fail "report >>: $(cat "$work/err")"
{ echo before; cat sat.txt; } | cmp -s - log.txt || fail "report >> log.txt: $(head -3 log.txt)"
(echo before; "$TARSEL" report run_classification.txt /dev/stdout; echo after) >log.txt 2>"$work/err"
{ echo before; cat sat.txt; echo after; } | cmp -s - log.txt || fail "report between echos: $(head -3 log.txt)"
(echo before >&3; "$TARSEL" sort peaks.bed -o /dev/fd/3; echo after >&3) 3>log.txt 2>"$work/err"
{ echo before; cat sorted.bed; echo after; } | cmp -s - log.txt || fail "sort to /dev/fd/3: $(head -3 log.txt)"

if [ -e /dev/full ]; then
    fresh classify
    ln -s /dev/full one/ex_classification.txt
    before=$(snapshot)
    run classify "${classify_args[@]}" -d one -o ex
    unchanged "classify into /dev/full" "$before"
    [ "$(readlink one/ex_classification.txt)" = /dev/full ] || fail "classify into /dev/full: link replaced"
    grep -q "No space left on device" "$work/err" || fail "classify into /dev/full: $(cat "$work/err")"
fi

# --- a full disk at several sizes: either every output or none
for kind in classify filter prepare seurat report; do
    for blocks in 0 1 2 4 8; do
        fresh "$kind"
        before=$(snapshot)
        (ulimit -f "$blocks"; trap '' XFSZ; tool_run "$kind"; exit "$status")
        status=$?
        if [ "$status" -eq 0 ]; then
            # Finished: nothing but outputs was added, no temporary left.
            [ -z "$(find . -name '*.tmp.*' -o -name '.tarsel-*')" ] ||
                fail "$kind at $blocks KiB: leftovers $(find . -name '*.tmp.*')"
        else
            unchanged "$kind at $blocks KiB" "$before"
        fi
        [ "$blocks" -eq 0 ] && [ "$status" -eq 0 ] && fail "$kind at 0 KiB: no failure"
    done
done

exit $((failures > 0))
