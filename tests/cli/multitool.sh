#!/usr/bin/env bash
# The program-level dispatch: overview help, version banner, unknown tools.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

# No argument: the overview help on standard output (no terminal: width 79).
run
[ "$status" -eq 0 ] || fail "no argument: status $status"
cmp -s "$work/out" "$TESTDATA/cli/tarsel_help.txt" || fail "no argument: help differs"
[ -s "$work/err" ] && fail "no argument: unexpected stderr"
tools=$(sed -n '/^Tools:$/,/^$/p' "$work/out" | awk 'NF {print $1}' | tail -n +2 | tr '\n' ' ')
[ "$tools" = "sort index prepare classify filter report make-seurat " ] || fail "tool order: $tools"

for word in -h --help; do
    run "$word"
    [ "$status" -eq 0 ] && cmp -s "$work/out" "$TESTDATA/cli/tarsel_help.txt" || fail "$word"
done
run --show-all-help
[ "$status" -eq 0 ] && grep -q '^  make-seurat Generate' "$work/out" || fail "--show-all-help"

# The version banner: eight lines, the libraries this build uses.
run --version
[ "$status" -eq 0 ] || fail "--version: status $status"
[ "$(wc -l <"$work/out")" -eq 8 ] || fail "--version: not 8 lines"
expected_head=$'tarsel 1.3.0 (commit -v1.3.0)\n\nUsing:\n  hxbam     : 2.7.0 (commit v2.7.0)\n  hxcopper  : 2.6.0 (commit v2.6.0)'
[ "$(head -n 5 "$work/out")" = "$expected_head" ] || fail "--version: first five lines"
grep -Eq '^  boost     : [0-9]+\.[0-9]+$' "$work/out" || fail "--version: boost line"
if command -v pkg-config >/dev/null; then
    grep -qx "  htslib    : $(pkg-config --modversion htslib)" "$work/out" || fail "--version: htslib line"
    grep -qx "  zlib      : $(pkg-config --modversion zlib)" "$work/out" || fail "--version: zlib line"
fi
boost_header=/usr/include/boost/version.hpp
if [ -r "$boost_header" ]; then
    boost=$(sed -n 's/^#define BOOST_LIB_VERSION "\(.*\)"/\1/p' "$boost_header" | tr _ .)
    grep -qx "  boost     : $boost" "$work/out" || fail "--version: boost $boost"
fi

# A help or version request further on is answered when the first word is
# no tool; the first one wins.
run nope --version -h
[ "$status" -eq 0 ] && [ "$(head -n 1 "$work/out")" = "tarsel 1.3.0 (commit -v1.3.0)" ] || fail "nope --version"
run nope -h --version
[ "$status" -eq 0 ] && cmp -s "$work/out" "$TESTDATA/cli/tarsel_help.txt" || fail "nope -h"

# Unknown tools: exactly one error line, nothing on standard output.
for word in Sort sor sorts nope; do
    run "$word" a b
    [ "$status" -eq 1 ] || fail "unknown $word: status $status"
    [ -s "$work/out" ] && fail "unknown $word: stdout not empty"
    [ "$(cat "$work/err")" = "tarsel ERROR: [hxcopper] command line ERROR: unknown tool '$word' requested" ] \
        || fail "unknown $word: $(cat "$work/err")"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "unknown $word: not one line"
done

# A tool name's control bytes are shown escaped, never sent to the terminal.
run $'sort\e[2J\r' a
[ "$status" -eq 1 ] && [ "$(cat "$work/err")" = "tarsel ERROR: [hxcopper] command line ERROR: unknown tool 'sort\\x1b[2J\\r' requested" ] \
    || fail "unknown tool with control bytes: $(cat -v "$work/err")"

[ "$failures" -eq 0 ] || exit 1
echo "multitool: all checks passed"
