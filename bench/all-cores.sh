#!/bin/bash
# What one core is worth when every core is busy: an integer loop alone,
# then one copy per core side by side. The ratio bounds what any program can
# gain from its threads on this machine.
#   bench/all-cores.sh [copies] [rounds]
set -euo pipefail
copies=${1:-$(nproc)}
rounds=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/loop.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv)
{
    volatile unsigned long sum = 0;
    const unsigned long n = strtoul(argv[1], NULL, 10);
    for (unsigned long i = 0; i < n; i++) sum += (i * i) ^ (sum >> 3);
    printf("%lu\n", sum);
    return 0;
}
C
cc -O2 "$work/loop.c" -o "$work/loop"
run() { # COPIES -> milliseconds for all of them
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < $1; i++)); do "$work/loop" 400000000 >/dev/null & done
    wait
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}
for ((r = 1; r <= rounds; r++)); do
    alone=$(run 1)
    together=$(run "$copies")
    echo "round $r: alone ${alone} ms, ${copies} side by side ${together} ms, one core's speed when all are busy $(awk -v a="$alone" -v t="$together" 'BEGIN{printf "%.2f", a / t}')"
done
