# Shared by the black-box scripts (sourced, not run on its own): a scratch
# folder that is also the working directory, failure counting, and `run`,
# which calls the built tarsel with both streams captured.
set -u
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# run ARGS...: runs tarsel, stdout to $work/out, stderr to $work/err; sets $status.
run() {
    "$TARSEL" "$@" >"$work/out" 2>"$work/err"
    status=$?
}
