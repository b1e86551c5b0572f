#!/usr/bin/env bash
# Every tool's run frame: help, version, parse errors, set-up errors and a
# failing runner with an alarms file.
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

for tool in sort index prepare classify filter report make-seurat; do
    run "$tool" -h
    [ "$status" -eq 0 ] || fail "$tool -h: status $status"
    [ -s "$work/err" ] && fail "$tool -h: stderr not empty"
    head -n 1 "$work/out" | grep -q "^tarsel $tool - " || fail "$tool -h: title line"
    grep -q "^  tarsel $tool \[options\]" "$work/out" || fail "$tool -h: usage line"
    # Without a terminal the rows are wrapped to 79 columns; only a single
    # overlong word may run past it (footers are free text, left unchecked).
    if awk '/^  --log-file/ {exit} length > 79 && NF > 1' "$work/out" | grep -q .; then
        fail "$tool -h: line wider than 79"
    fi
    grep -q -- '--alarms' "$work/out" && fail "$tool -h: hidden option shown"

    run "$tool" --show-all-help
    [ "$status" -eq 0 ] && grep -q -- '--alarms' "$work/out" || fail "$tool --show-all-help"

    # The tool's banner is the program's with the tool's name in front.
    run "$tool" --version
    [ "$status" -eq 0 ] || fail "$tool --version: status $status"
    [ "$(head -n 1 "$work/out")" = "tarsel $tool 1.3.0 (commit -v1.3.0)" ] || fail "$tool --version: first line"
    [ "$(tail -n +2 "$work/out")" = "$("$TARSEL" --version | tail -n +2)" ] || fail "$tool --version: library lines"

    # A parse error: the interface name and the parser's text, then an
    # empty line; the runner does not run and no log file appears.
    run "$tool" --log-file parse.log --bogus
    [ "$status" -eq 1 ] || fail "$tool parse error: status $status"
    [ -s "$work/out" ] && fail "$tool parse error: stdout not empty"
    printf 'tarsel %s ERROR: [hxcopper] command line parser ERROR: unknown option %s\n\n' "$tool" "'bogus'" >"$work/expected"
    cmp -s "$work/err" "$work/expected" || fail "$tool parse error: $(cat "$work/err")"
    [ -e parse.log ] && fail "$tool parse error: log file created"

    # A lower-case level is no level name: the set-up fails before logging.
    run "$tool" --log-level warn --log-file level.log x
    [ "$status" -eq 1 ] || fail "$tool --log-level warn: status $status"
    [ "$(cat "$work/err")" = "tarsel ERROR: [hxcopper] logging ERROR: invalid log level 'warn' (choices: TRACE, DEBUG, INFO, WARN, FATAL, in upper case)" ] \
        || fail "$tool --log-level warn: $(cat "$work/err")"
    [ -e level.log ] && fail "$tool --log-level warn: log file created"
done

# A tool with a required positional argument shows its help when called by
# name alone.
for tool in sort classify; do
    "$TARSEL" "$tool" -h >"$work/help" 2>/dev/null
    run "$tool"
    [ "$status" -eq 0 ] && cmp -s "$work/out" "$work/help" || fail "$tool alone: no help"
done

# A runner that fails: one FATAL record on standard error and, with
# --alarms, a JSON array of exactly one alarm owned by the tool.
check_alarm() {
    python3 - "$1" <<'PY' || fail "alarm file: $(cat "$1")"
import json, re, sys
text = open(sys.argv[1], encoding="utf-8").read()
alarms = json.loads(text)
assert isinstance(alarms, list) and len(alarms) == 1, alarms
alarm = alarms[0]
assert list(alarm) == ["exception", "id", "message", "name", "owner", "severity"], list(alarm)
assert alarm["owner"] == "tarsel index" and alarm["severity"] == "FATAL", alarm
assert alarm["message"], alarm
assert re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", alarm["id"]), alarm
assert text == json.dumps(alarms, indent=4, ensure_ascii=False) + "\n", text
print(alarm["id"])
PY
}
run index --alarms alarms.json missing.gtf
[ "$status" -eq 1 ] || fail "failing runner: status $status"
[ "$(grep -c ' | FATAL | ' "$work/err")" -eq 1 ] || fail "failing runner: FATAL records: $(cat "$work/err")"
grep -Eq '^\| [0-9]{8} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} \| FATAL \| tarsel index ERROR: ' "$work/err" \
    || fail "failing runner: record layout: $(cat "$work/err")"
first_id=$(check_alarm alarms.json)
# A second failure rewrites the file with its own alarm.
run index --alarms alarms.json missing.gtf
second_id=$(check_alarm alarms.json)
[ -n "$first_id" ] && [ "$first_id" != "$second_id" ] || fail "alarm file not rewritten"

# An alarms file that cannot be written adds a second FATAL record.
run index --alarms no/such/dir/alarms.json missing.gtf
[ "$status" -eq 1 ] || fail "unwritable alarms: status $status"
grep -q ' | FATAL | Could not rewrite alarms JSON to "no/such/dir/alarms.json"$' "$work/err" \
    || fail "unwritable alarms: $(cat "$work/err")"

# A log file that cannot be written (a full disk): named once on standard
# error with the reason, and the run, whose outputs are whole, ends as it
# would have.
cp "$TESTDATA/filter/run_classification.txt" .
run report run_classification.txt report.txt --log-level INFO --log-file /dev/full
[ "$status" -eq 0 ] || fail "log file /dev/full: status $status: $(cat "$work/err")"
[ "$(cat "$work/err")" = "could not write log file '/dev/full': No space left on device; its later lines are lost" ] ||
    fail "log file /dev/full: $(cat "$work/err")"
[ -s report.txt ] || fail "log file /dev/full: no report"

# Where /proc is not mounted (a preload hides it), every run stops at start,
# naming /proc and what reads it.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" LD_PRELOAD="$NO_PROC" \
    "$TARSEL" report run_classification.txt no-proc.txt >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "no /proc: status $status"
[ "$(cat "$work/err")" = "tarsel ERROR: [hxcopper] process monitor ERROR: could not parse /proc/meminfo file: it cannot be opened (No such file or directory); every run reads the memory and processor use it logs from /proc: is /proc mounted?" ] ||
    fail "no /proc: $(cat "$work/err")"
[ ! -e no-proc.txt ] || fail "no /proc: a report was written"

[ "$failures" -eq 0 ] || exit 1
echo "toolframe: all checks passed"
