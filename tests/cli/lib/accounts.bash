# Shared by the scripts that run commands as the account nobody beside
# root's (sourced after harness.bash, from its $libdir; not run on its own).
# The build and the test data may lie in a folder other accounts cannot
# enter (a clone in root's home, the usual place in a container), where
# nobody could run neither tarsel nor a preloaded library: what nobody runs
# or reads is copied to a place it can reach.

# as_nobody COMMAND...: COMMAND as nobody, with nobody's group alone.
as_nobody() { setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups "$@"; }

# nobody_ready WHAT NAME...: true when commands can run as nobody here: the
# script runs as root, and setpriv and an account nobody are present. The
# files or folders that the variables NAME... name (tarsel, preloaded
# libraries, test data) are then copied into a fresh folder under /tmp that
# every account may pass through but not list (0711, what is in it readable
# and, where it is a program or a folder, searchable), removed on exit, and
# the variables name the copies; so is the leak checker's suppressions file
# that LSAN_OPTIONS names, which a sanitized tarsel reads as it ends. Else,
# or where nobody still cannot reach them or the scratch folder, says that
# WHAT is skipped and why, and is false.
nobody_ready() {
    local what=$1 name copy unreached= options
    shift
    if [ "$(id -u)" -ne 0 ]; then
        echo "SKIP: $what (runs as $(id -un), not as root, which alone may run commands as nobody)" >&2
        return 1
    elif ! command -v setpriv >/dev/null; then
        echo "SKIP: $what (no setpriv here to run commands as nobody)" >&2
        return 1
    elif ! id nobody >/dev/null 2>&1; then
        echo "SKIP: $what (no account nobody here)" >&2
        return 1
    fi
    if [ -z "${reachable-}" ]; then
        reachable=$(mktemp -d /tmp/tarsel-reachable.XXXXXX) && chmod 0711 "$reachable" || {
            fail "$what: no folder under /tmp for the copies nobody runs"
            return 1
        }
        removed_on_exit+=("$reachable")
        local option supp=
        IFS=: read -ra options <<<"${LSAN_OPTIONS-}"
        for option in "${options[@]}"; do
            [[ $option == suppressions=* ]] && supp=${option#suppressions=}
        done
        if [ -n "$supp" ]; then
            mkdir -m 0755 "$reachable/lsan" && cp "$supp" "$reachable/lsan/" &&
                chmod 0644 "$reachable/lsan/$(basename "$supp")" || {
                fail "$what: the leak checker's suppressions '$supp' could not be copied for nobody"
                return 1
            }
            export LSAN_OPTIONS=${LSAN_OPTIONS/"suppressions=$supp"/"suppressions=$reachable/lsan/$(basename "$supp")"}
        fi
    fi
    for name; do
        # Named by an earlier call: copied then.
        [[ ${!name} == "$reachable"/* ]] && continue
        copy="$reachable/$name"
        mkdir -m 0755 "$copy" && cp -R "${!name}" "$copy/" && chmod -R a+rX,go-w "$copy" || {
            fail "$what: '${!name}' could not be copied for nobody"
            return 1
        }
        printf -v "$name" '%s' "$copy/$(basename "${!name}")"
        as_nobody test -r "${!name}" -a \( -f "${!name}" -o -x "${!name}" \) || unreached+=" ${!name}"
    done
    as_nobody test -x "$(dirname "$work")" || unreached+=" $(dirname "$work") (holding the scratch folder)"
    if [ -n "$unreached" ]; then
        echo "SKIP: $what (nobody cannot reach the copies made for it:$unreached)" >&2
        return 1
    fi
}
