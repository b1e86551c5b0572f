// Preloaded into tarsel by the scripts that signal a run while it removes
// its scratch folder. Every unlink, unlinkat or rmdir of a path inside a
// scratch folder (a path holding ".tarsel-", for unlinkat the folder its
// descriptor leads to included) first appends a line "<process id> <path>"
// to the file SLOW_REMOVAL_LOG names, then waits SLOW_REMOVAL_MS
// milliseconds (300 when unset); other calls, and every call without
// SLOW_REMOVAL_LOG, go through at once. The handler of a signal removes
// through these calls too, so only async-signal-safe calls are made here.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*unlink_fn)(const char*);
typedef int (*unlinkat_fn)(int, const char*, int);

static void append(char* line, size_t* at, size_t room, const char* text)
{
    const size_t length = strlen(text);
    const size_t taken = length < room - *at ? length : room - *at;
    memcpy(line + *at, text, taken);
    *at += taken;
}

// Logs the call and waits, when path (below the folder of fd) is a scratch
// folder's.
static void slow(int fd, const char* path)
{
    const char* log = getenv("SLOW_REMOVAL_LOG");
    if (!log) return;
    char where[4096] = "";
    if (fd != AT_FDCWD && path[0] != '/') {
        char link[64] = "/proc/self/fd/";
        char digits[24];
        int n = 0;
        unsigned value = (unsigned)fd;
        do {
            digits[n++] = (char)('0' + value % 10);
            value /= 10;
        } while (value);
        size_t at = strlen(link);
        while (n > 0)
            link[at++] = digits[--n];
        link[at] = '\0';
        const ssize_t got = readlink(link, where, sizeof where - 2);
        if (got < 0) return;
        where[got] = '/';
        where[got + 1] = '\0';
    }
    if (!strstr(where, ".tarsel-") && !strstr(path, ".tarsel-")) return;
    char line[8192];
    size_t at = 0;
    char pid[24];
    int n = 0;
    unsigned long value = (unsigned long)getpid();
    do {
        pid[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (n > 0 && at < sizeof line)
        line[at++] = pid[--n];
    append(line, &at, sizeof line, " ");
    append(line, &at, sizeof line, where);
    append(line, &at, sizeof line, path);
    append(line, &at, sizeof line, "\n");
    const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out >= 0) {
        if (write(out, line, at) < 0) {}
        close(out);
    }
    const char* ms = getenv("SLOW_REMOVAL_MS");
    const long wait = ms ? atol(ms) : 300;
    struct timespec pause = {wait / 1000, (wait % 1000) * 1000000L};
    // A signal cuts the pause short; the rest of it is waited out.
    while (nanosleep(&pause, &pause) != 0) {}
}

int unlink(const char* path)
{
    static unlink_fn real;
    if (!real) real = (unlink_fn)dlsym(RTLD_NEXT, "unlink");
    slow(AT_FDCWD, path);
    return real(path);
}

int rmdir(const char* path)
{
    static unlink_fn real;
    if (!real) real = (unlink_fn)dlsym(RTLD_NEXT, "rmdir");
    slow(AT_FDCWD, path);
    return real(path);
}

int unlinkat(int fd, const char* path, int flags)
{
    static unlinkat_fn real;
    if (!real) real = (unlinkat_fn)dlsym(RTLD_NEXT, "unlinkat");
    slow(fd, path);
    return real(fd, path, flags);
}
