#!/usr/bin/env bash
# The seven tools' command lines through the built program: each help, as
# printed without a terminal, equals its golden text (called with -h, with
# no argument at all, and in full with --show-all-help), and num-threads is
# offered by exactly the tools that use threads.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

expect_output() {
    local what=$1 golden=$2
    [ "$status" -eq 0 ] || fail "$what: status $status"
    [ -s "$work/err" ] && fail "$what: stderr: $(cat "$work/err")"
    cmp -s "$work/out" "$golden" || fail "$what: differs from $(basename "$golden"):
$(diff "$golden" "$work/out" | head -n 20)"
}

for tool in sort index prepare classify filter report make-seurat; do
    run "$tool" -h
    expect_output "$tool -h" "$TESTDATA/help/$tool.txt"
    # Every tool has a required positional argument, so a bare call helps.
    run "$tool"
    expect_output "$tool (no argument)" "$TESTDATA/help/$tool.txt"
    run "$tool" --show-all-help
    expect_output "$tool --show-all-help" "$TESTDATA/help/$tool.all.txt"
done

# sort, index and prepare work on the main thread alone: a thread count is
# refused as an unknown option rather than silently ignored.
for tool in sort index prepare; do
    for name in -j --num-threads; do
        run "$tool" "$name" 2 --version
        [ "$status" -eq 1 ] || fail "$tool $name: status $status"
        name_only=${name#-}
        name_only=${name_only#-}
        printf 'tarsel %s ERROR: [hxcopper] command line parser ERROR: unknown option %s\n\n' \
            "$tool" "'$name_only'" >"$work/expected"
        cmp -s "$work/err" "$work/expected" || fail "$tool $name: $(cat "$work/err")"
    done
done
for tool in classify filter report make-seurat; do
    for name in -j --num-threads; do
        run "$tool" "$name" 2 --version
        [ "$status" -eq 0 ] || fail "$tool $name: status $status: $(cat "$work/err")"
        [ "$(head -n 1 "$work/out")" = "tarsel $tool 1.3.0 (commit -v1.3.0)" ] \
            || fail "$tool $name: $(head -n 1 "$work/out")"
    done
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
exit 0
