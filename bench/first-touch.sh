#!/bin/bash
# What fresh memory costs on this machine: 96 MiB of anonymous memory
# written for the first time, by one thread and by one per core, on small
# pages and on transparent huge pages, then the same memory written again.
# A classify run touches its peak memory once (it keeps what it frees), so
# on a machine where the first column is large, its peak memory is its
# time.
#   bench/first-touch.sh [rounds]
set -euo pipefail
rounds=${1:-3}
threads=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/touch.c" <<'C'
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

static const size_t kBytes = (size_t)96 << 20;
static const size_t kHuge = (size_t)2 << 20;

struct part { char* at; size_t size; };

static void* Touch(void* arg)
{
    struct part* p = arg;
    memset(p->at, 1, p->size);
    return NULL;
}

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Milliseconds to write the block in `threads` parts at once.
static double Write(char* block, int threads)
{
    pthread_t ids[256];
    struct part parts[256];
    const double start = Now();
    for (int t = 0; t < threads; t++) {
        parts[t].at = block + kBytes / threads * t;
        parts[t].size = kBytes / threads;
        pthread_create(&ids[t], NULL, Touch, &parts[t]);
    }
    for (int t = 0; t < threads; t++) pthread_join(ids[t], NULL);
    return Now() - start;
}

int main(int argc, char** argv)
{
    const int threads = atoi(argv[1]);
    const int huge = atoi(argv[2]);
    char* raw = mmap(NULL, kBytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (raw == MAP_FAILED) return 1;
    char* block = (char*)(((uintptr_t)raw + kHuge - 1) & ~(uintptr_t)(kHuge - 1));
    madvise(block, kBytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    const double first = Write(block, threads);
    const double again = Write(block, threads);
    printf("%s pages, %d thread(s): first write %.0f ms (%.2f ms per MiB), again %.0f ms\n",
           huge ? "huge " : "small", threads, first, first / 96, again);
    return 0;
}
C
cc -O2 -pthread "$work/touch.c" -o "$work/touch"
for ((r = 1; r <= rounds; r++)); do
    echo "round $r"
    for huge in 0 1; do
        for t in 1 "$threads"; do
            "$work/touch" "$t" "$huge"
            sleep 1
        done
    done
done
